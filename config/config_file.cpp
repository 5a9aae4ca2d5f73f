#include "config/config_file.h"

#include "platform/dos_services.h"

namespace {

// The two records as they go to the disk, and room to read them back with
// one read more.
ShortText Written[2];
ShortText Found[3];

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
    bool ended = TakeIoError() == ShortRead;
    const u8* found = &Found[0].Length;
    const u8* written = &Written[0].Length;
    for (u16 i = 0; i < 2 * RecordSize; ++i)
        if (found[i] != written[i]) return false;
    return ended && read == 2 * RecordSize;
}

}  // namespace

bool ProbeConfig() {
    OpenRecords(ConfigName.Chars);
    ReadRecord(Found[0]);
    CloseRecords();
    return TakeIoError() == 0;
}

bool WriteConfig(const ShortText& savesPath, const ShortText& startDir) {
    Compose(Written[0], savesPath);
    Compose(Written[1], startDir);
    // The records go to a file of a name no other run can have, so that two
    // installers on one drive never write into the same file, and the
    // configuration's name only ever holds a file written whole. DOS appends
    // the name it makes to the directory.
    char temporary[3 + 13] = "C:\\";
    CreateTempRecords(temporary);
    WriteRecords(Written, 2);
    CloseRecords();
    u16 code = TakeIoError();
    if (code == 0 && !ReadBack(temporary)) code = ShortWrite;
    if (code == 0) {
        // DOS renames onto no existing name: the old file goes first.
        code = DosDelete(ConfigName.Chars);
        if (code == FileNotFound) code = 0;  // there was none
        if (code == 0) code = DosRename(temporary, ConfigName.Chars);
    }
    // "C:\" alone when the create failed: deleting it does nothing.
    if (code != 0) DosDelete(temporary);
    PendingIoError = code;
    return code == 0;
}
