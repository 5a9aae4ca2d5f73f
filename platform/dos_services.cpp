#include "platform/dos_services.h"

u16 PendingIoError = 0;

namespace {

// DOS takes paths of at most 127 characters through these calls.
const u8 MaxDosPath = 127;

bool RecordsOpen = false;
u16 RecordsHandle = 0;

void Store(u16 code) {
    if (code != 0) PendingIoError = code;
}

// An ASCIIZ copy of a text for DOS; one buffer, room for any text, serves
// every call, each using it before the next.
char AsciizPath[256];

const char* Asciiz(TextView text) {
    u8 i = 0;
    for (; i < text.Length; ++i) AsciizPath[i] = text.Chars[i];
    AsciizPath[i] = 0;
    return AsciizPath;
}

// A directory path longer than DOS takes is refused rather than cut, which
// would name another directory, and DOS is not called at all.
bool TooLong(TextView path) {
    if (path.Length <= MaxDosPath) return false;
    Store(PathNotFound);
    return true;
}

// A file just opened or created is where the records go.
void Opened(u16 code) {
    RecordsOpen = code == 0;
    Store(code);
}

}  // namespace

bool GetDriveDir(u8 drive, ShortText& dir) {
    // The same text as the drive DriveSpec starts with, so that the program
    // keeps one copy; the letter is replaced.
    SetText(dir, Lit("C:\\"));
    dir.Chars[0] = DriveLetter(drive);
    // DOS writes the directory and a NUL right after "X:\", which leaves
    // more room than the CurrentDirSize bytes it may write.
    static_assert(sizeof dir.Chars - 3 >= CurrentDirSize, "room for the directory");
    if (DosGetCurrentDir(drive, dir.Chars + 3) != 0) return false;
    const char* end = dir.Chars + 3;
    while (*end != 0) ++end;
    dir.Length = static_cast<u8>(end - dir.Chars);
    return true;
}

void ChangeDir(TextView path) {
    if (path.Length == 0 || TooLong(path)) return;
    // Judged on the ASCIIZ copy, whose NUL ends a text of one or two
    // characters.
    Asciiz(path);
    if (AsciizPath[1] == ':') {
        u8 drive = static_cast<u8>(DriveNumber(UpperCase(AsciizPath[0])) - 1);
        DosSelectDrive(drive);
        if (DosCurrentDrive() != drive) {
            Store(InvalidDrive);
            return;
        }
        if (AsciizPath[2] == 0) return;
    }
    Store(DosChangeDir(AsciizPath));
}

void MakeDir(TextView path) {
    if (!TooLong(path)) Store(DosMakeDir(Asciiz(path)));
}

void RemoveDir(TextView path) {
    if (!TooLong(path)) Store(DosRemoveDir(Asciiz(path)));
}

void OpenRecords(const char* name) { Opened(DosOpen(name, 0, RecordsHandle)); }

void CreateTempRecords(char* directory) { Opened(DosCreateTemp(directory, RecordsHandle)); }

namespace {

// Reads (3Fh) or writes (40h) count records in one call; fewer bytes than
// that is a short read or write. Returns the bytes moved.
// The bytes the last read or write moved: a fixed address is fewer bytes
// than a local's on the DOS program's stack.
u16 Moved;

u16 MoveRecords(ShortText* records, u16 count, bool writing) {
    if (!RecordsOpen) {
        Store(RecordsNotOpen);
        return 0;
    }
    u16 size = static_cast<u16>(count * RecordSize);
    u16& done = Moved;
    done = size;
    u16 code = writing ? DosWrite(RecordsHandle, records, done) : DosRead(RecordsHandle, records, done);
    if (code == 0 && done < size) code = static_cast<u16>(ShortRead + writing);
    Store(code);
    return done;
}

}  // namespace

u16 ReadRecords(ShortText* records, u16 count) { return MoveRecords(records, count, false); }

void WriteRecords(const ShortText* records, u16 count) { MoveRecords(const_cast<ShortText*>(records), count, true); }

// A close that fails may leave DOS holding the file open, and DOS writes an
// open file's directory entry when the program ends, over a delete made
// since (FreeDOS brings a deleted fresh file back so): it is asked once
// more, and a handle already closed only fails again.
void CloseRecords() {
    if (!RecordsOpen) return Store(RecordsNotOpen);
    RecordsOpen = false;
    u16 code = DosClose(RecordsHandle);
    if (code != 0) DosClose(RecordsHandle);
    Store(code);
}

// Called, not inlined (noinline): a call is shorter in INSTALL.COM than
// the read, clear and test at every one of its places.
__attribute__((noinline)) u16 TakeIoError() {
    u16 code = PendingIoError;
    PendingIoError = 0;
    return code;
}
