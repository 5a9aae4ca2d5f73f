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
const char* Asciiz(TextView text) {
    static char path[256];
    u8 i = 0;
    for (; i < text.Length; ++i) path[i] = text.Chars[i];
    path[i] = 0;
    return path;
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
    while (dir.Chars[dir.Length] != 0) ++dir.Length;
    return true;
}

void ChangeDir(TextView path) {
    if (path.Length == 0 || TooLong(path)) return;
    if (path.Length >= 2 && path.Chars[1] == ':') {
        u8 drive = static_cast<u8>(DriveNumber(UpperCase(path.Chars[0])) - 1);
        DosSelectDrive(drive);
        if (DosCurrentDrive() != drive) {
            Store(InvalidDrive);
            return;
        }
        if (path.Length == 2) return;
    }
    Store(DosChangeDir(Asciiz(path)));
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
u16 MoveRecords(ShortText* records, u16 count, bool writing) {
    u16 done = 0;
    if (!RecordsOpen) {
        Store(RecordsNotOpen);
        return done;
    }
    u16 size = static_cast<u16>(count * RecordSize);
    u16 code = writing ? DosWrite(RecordsHandle, records, size, done) : DosRead(RecordsHandle, records, size, done);
    Store(code != 0 ? code : (done < size ? static_cast<u16>(ShortRead + writing) : 0));
    return done;
}

}  // namespace

u16 ReadRecords(ShortText* records, u16 count) { return MoveRecords(records, count, false); }

void WriteRecords(const ShortText* records, u16 count) { MoveRecords(const_cast<ShortText*>(records), count, true); }

void CloseRecords() {
    if (!RecordsOpen) return Store(RecordsNotOpen);
    RecordsOpen = false;
    Store(DosClose(RecordsHandle));
}

u16 TakeIoError() {
    u16 code = PendingIoError;
    PendingIoError = 0;
    return code;
}
