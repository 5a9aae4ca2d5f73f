#include "platform/dos.h"

u16 PendingIoError = 0;

namespace {

// DOS takes paths of at most 127 characters through these calls.
const u8 MaxDosPath = 127;

bool RecordsOpen = false;
u16 RecordsHandle = 0;

void Store(u16 code) {
    if (code != 0) PendingIoError = code;
}

// An ASCIIZ copy of at most limit characters.
void ToAsciiz(TextView text, char* out, u8 limit) {
    u8 n = text.Length < limit ? text.Length : limit;
    for (u8 i = 0; i < n; ++i) out[i] = text.Chars[i];
    out[n] = 0;
}

// A file just opened or created is where the records go.
void Opened(u16 code) {
    RecordsOpen = code == 0;
    Store(code);
}

u8 DriveOfLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return static_cast<u8>(letter - 'A');
}

}  // namespace

void GetDriveDir(u8 drive, ShortText& dir) {
    char path[CurrentDirSize];
    dir.Length = 0;
    AppendChar(dir, static_cast<char>('A' + drive - 1));
    AppendChar(dir, ':');
    AppendChar(dir, '\\');
    if (DosGetCurrentDir(drive, path) != 0) return;
    for (u8 i = 0; i < CurrentDirSize - 1 && path[i] != 0; ++i) AppendChar(dir, path[i]);
}

void ChangeDir(TextView path) {
    if (path.Length == 0) return;
    if (path.Length >= 2 && path.Chars[1] == ':') {
        u8 drive = DriveOfLetter(path.Chars[0]);
        DosSelectDrive(drive);
        if (DosCurrentDrive() != drive) {
            Store(15);
            return;
        }
        if (path.Length == 2) return;
    }
    char asciiz[MaxDosPath + 1];
    ToAsciiz(path, asciiz, MaxDosPath);
    Store(DosChangeDir(asciiz));
}

void MakeDir(TextView path) {
    char asciiz[MaxDosPath + 1];
    ToAsciiz(path, asciiz, MaxDosPath);
    Store(DosMakeDir(asciiz));
}

void OpenRecords(TextView name) {
    char asciiz[256];
    ToAsciiz(name, asciiz, 255);
    Opened(DosOpen(asciiz, 2, RecordsHandle));
}

void CreateRecords(TextView name) {
    char asciiz[256];
    ToAsciiz(name, asciiz, 255);
    Opened(DosCreate(asciiz, RecordsHandle));
}

void CreateTempRecords(char* directory) { Opened(DosCreateTemp(directory, RecordsHandle)); }

void ReadRecord(ShortText& buffer) {
    if (!RecordsOpen) return Store(103);
    u16 done = 0;
    u16 code = DosRead(RecordsHandle, &buffer, RecordSize, done);
    Store(code != 0 ? code : (done < RecordSize ? 100 : 0));
}

void WriteRecord(const ShortText& text) {
    if (!RecordsOpen) return Store(103);
    // Bytes past the text's length carry no meaning; they are written as
    // zeros so the file never holds leftovers of memory.
    ShortText record;
    for (u16 i = 0; i < 255; ++i) record.Chars[i] = i < text.Length ? text.Chars[i] : 0;
    record.Length = text.Length;
    u16 done = 0;
    u16 code = DosWrite(RecordsHandle, &record, RecordSize, done);
    Store(code != 0 ? code : (done < RecordSize ? 101 : 0));
}

void CloseRecords() {
    if (!RecordsOpen) return Store(103);
    RecordsOpen = false;
    Store(DosClose(RecordsHandle));
}

u16 TakeIoError() {
    u16 code = PendingIoError;
    PendingIoError = 0;
    return code;
}
