#include "config/config_file.h"

#include "platform/dos_services.h"

namespace {

// The two records as they go to the disk, and room to read them back with
// one read more.
ShortText Written[2];
ShortText Found[3];
// The fresh file's name: "C:\" and the name DOS makes. At a fixed address
// rather than on the stack, which the DOS program reaches in fewer bytes.
char Temporary[3 + 13];

// A record: the length, the characters, and zero filler, so the file never
// holds leftovers of memory.
void Compose(ShortText& record, const ShortText& text) {
    RepeatChar(record, 0, 255);
    SetText(record, text);
}

// True when the file holds the two records and nothing more. A disk can
// report a write as done and keep nothing (DOSBox on a full host disk does,
// and leaves an empty file), so only what can be read back counts.
bool ReadBack(const char* name) {
    OpenRecords(name);
    // Room for three records: the file must end after two.
    u16 read = ReadRecords(Found, 3);
    CloseRecords();
    // The short read stores its code, and nothing after it may fail.
    if (TakeIoError() != ShortRead || read != 2 * RecordSize) return false;
    const u8* found = &Found[0].Length;
    const u8* written = &Written[0].Length;
    for (u16 i = 0; i < 2 * RecordSize; ++i)
        if (found[i] != written[i]) return false;
    return true;
}

}  // namespace

bool ProbeConfig() {
    OpenRecords(ConfigName.Chars);
    ReadRecord(Found[0]);
    CloseRecords();
    return TakeIoError() == 0;
}

u8 WriteConfig(const ShortText& savesPath, const ShortText& startDir) {
    Compose(Written[0], savesPath);
    Compose(Written[1], startDir);
    // The records go to a file of a name no other run can have, so that two
    // installers on one drive never write into the same file, and the
    // configuration's name only ever holds a file written whole. DOS appends
    // the name it makes, and its NUL, to the directory: only "C:\\" and its
    // NUL need setting.
    char (&temporary)[3 + 13] = Temporary;
    __builtin_memcpy(temporary, "C:\\", 4);
    CreateTempRecords(temporary);
    // Written, committed to the disk (past a write-behind cache), closed and
    // read back before its name changes: the name never holds a file whose
    // data a power cut could still take.
    WriteRecords(Written, 2);
    DosDiskReset();
    CloseRecords();
    u8 result = ConfigNotWritten;
    if (TakeIoError() == 0 && ReadBack(temporary)) {
        // No error code decides: DOSes answer a name that is not there with
        // any of 02h, 03h and 05h, and a taken one with 05h or another (Ralf
        // Brown's Interrupt List, INT 21h AH=41h and AH=56h; DOSBox-X answers
        // a delete with the code of the last failed call). The rename comes
        // first; when it fails, a file in the name's place is deleted and
        // the rename tried once more (deleting a name that is not there
        // changes nothing). Then what the name holds says how it went; read
        // a second time when the first read fails, as DOS itself retries a
        // disk: the file may well be in place, and one failed read of it
        // says nothing about what it holds.
        if (DosRename(temporary, ConfigName.Chars) != 0) {
            DosDelete(ConfigName.Chars);
            DosRename(temporary, ConfigName.Chars);
        }
        if (ReadBack(ConfigName.Chars) || ReadBack(ConfigName.Chars)) return ConfigWritten;
        // Unconfirmed: only the fresh file still whole under its own name
        // shows that the configuration's name does not hold it. Anything
        // else (gone, or not readable either) may mean it is in place.
        if (!ReadBack(temporary)) result = ConfigUnconfirmed;
    }
    // "C:\" alone when the create failed: deleting it does nothing.
    DosDelete(temporary);
    return result;
}
