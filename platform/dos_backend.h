// The raw MS-DOS services (interrupt 21h), one function per DOS function,
// provided by a backend chosen when linking: platform/dos/int21.S on DOS,
// platform/host/drive_files.cpp, drive_dirs.cpp and drive_space.cpp on
// folders. Each returns 0 or an error code.
// The installer's own routines over them are in platform/dos_services.h.
#pragma once
#include "platform/text.h"

// Error codes: DOS's own, then those its critical-error handler and the
// record routines (platform/dos_services.h) add.
enum DosErrorCode : u16 {
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidAccess = 12,
    InvalidDrive = 15,  // also: a drive that cannot be selected
    CurrentDirectory = 16,  // a drive's current directory cannot be removed
    NotSameDevice = 17,
    ShortRead = 100,    // fewer bytes than a record
    ShortWrite = 101,   // a disk full
    RecordsNotOpen = 103,
    DriveNotReady = 152,  // 150 + critical error 2, failed at once
};

// Drive numbers as most services take them, 1 for A, and the letters they
// stand for, in upper case. A character that is no upper-case letter gives
// a number above 26.
inline u8 DriveNumber(char letter) { return static_cast<u8>(letter - 'A' + 1); }
inline char DriveLetter(u8 number) { return static_cast<char>('A' + number - 1); }

// 19h: the current drive, 0 for A.
u8 DosCurrentDrive();
// 0Eh: selects a drive (0 for A); an unknown drive leaves the current one.
void DosSelectDrive(u8 drive);
// 36h: drive 1 for A. Sectors per cluster is FFFFh for a drive that does not
// exist or is not ready. The three figures in one record: three references
// would be a fourth argument word, which the DOS program passes on the stack.
struct DiskSpace {
    u16 SectorsPerCluster;
    u16 FreeClusters;
    u16 BytesPerSector;
};
void DosDiskFree(u8 drive, DiskSpace& space);
// 47h: drive 1 for A; the directory without drive and leading backslash
// ("" at the root), into a buffer of CurrentDirSize bytes. MS-DOS gives at
// most 63 characters, DOSBox about 80.
const u16 CurrentDirSize = 128;
u16 DosGetCurrentDir(u8 drive, char* path);
// 3Bh, 39h, 3Ah, 3Dh, 3Ch, 41h with an ASCIIZ path.
u16 DosChangeDir(const char* path);
u16 DosMakeDir(const char* path);
// Fails with AccessDenied for a directory that is not empty, and with
// CurrentDirectory for one that is a drive's current directory or above it.
u16 DosRemoveDir(const char* path);
u16 DosOpen(const char* path, u8 accessMode, u16& handle);
u16 DosCreate(const char* path, u16& handle);
u16 DosDelete(const char* path);
// 5Ah: creates a new file with a name no other file has, in the directory
// that path names; path ends in a backslash and has 13 spare bytes, to which
// DOS appends the name it made.
u16 DosCreateTemp(char* path, u16& handle);
// 56h: renames a file; fails when a file of the new name exists. The
// changed directory is on the disk when it returns (0Dh on DOS, the folder
// synced on the host).
u16 DosRename(const char* from, const char* to);
// 3Fh, 40h: count holds the bytes to move, and on return the bytes moved
// (0 when the call fails). One word for both, so that every argument is in
// a register in the DOS program.
u16 DosRead(u16 handle, void* buffer, u16& count);
u16 DosWrite(u16 handle, const void* buffer, u16& count);
// 3Eh.
u16 DosClose(u16 handle);
// 0Dh: everything written so far goes to the disk, past a write-behind disk
// cache (platform/dos/int21.S says why this call and not 68h); on the host
// every file written and still open is synced.
void DosDiskReset();
