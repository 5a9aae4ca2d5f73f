// MS-DOS services (interrupt 21h) used by the installer. The Dos* functions
// are the raw services, one per DOS function, provided by a backend chosen
// when linking; each returns 0 or the DOS error code. The routines below them
// add the installer's error convention, written once for every backend.
#pragma once
#include "platform/text.h"

// ---- raw services (backend) -------------------------------------------------

// 19h: the current drive, 0 for A.
u8 DosCurrentDrive();
// 0Eh: selects a drive (0 for A); an unknown drive leaves the current one.
void DosSelectDrive(u8 drive);
// 36h: drive 1 for A. Sectors per cluster is FFFFh for a drive that does not
// exist or is not ready.
void DosDiskFree(u8 drive, u16& sectorsPerCluster, u16& freeClusters, u16& bytesPerSector);
// 47h: drive 1 for A; the directory without drive and leading backslash
// ("" at the root), into a buffer of CurrentDirSize bytes. MS-DOS gives at
// most 63 characters, DOSBox about 80.
const u16 CurrentDirSize = 128;
u16 DosGetCurrentDir(u8 drive, char* path);
// 3Bh, 39h, 3Dh, 3Ch, 41h with an ASCIIZ path.
u16 DosChangeDir(const char* path);
u16 DosMakeDir(const char* path);
u16 DosOpen(const char* path, u8 accessMode, u16& handle);
u16 DosCreate(const char* path, u16& handle);
u16 DosDelete(const char* path);
// 5Ah: creates a new file with a name no other file has, in the directory
// that path names; path ends in a backslash and has 13 spare bytes, to which
// DOS appends the name it made.
u16 DosCreateTemp(char* path, u16& handle);
// 56h: renames a file; fails (5) when a file of the new name exists.
u16 DosRename(const char* from, const char* to);
// 3Fh, 40h, 3Eh.
u16 DosRead(u16 handle, void* buffer, u16 count, u16& done);
u16 DosWrite(u16 handle, const void* buffer, u16 count, u16& done);
u16 DosClose(u16 handle);

// ---- the installer's services ------------------------------------------------

// The one pending error code of file and directory operations, 0 for none:
// a DOS error code, 15 when a drive cannot be selected, 100 for a short read,
// 101 for a short write, 103 for a record operation on a file that is not open.
extern u16 PendingIoError;

const u16 RecordSize = 256;

// "X:\" followed by the drive's current directory (drive 1 for A).
void GetDriveDir(u8 drive, ShortText& dir);
void ChangeDir(TextView path);
void MakeDir(TextView path);
void OpenRecords(TextView name);
void CreateRecords(TextView name);
// Creates a fresh file in directory (see DosCreateTemp) for the records.
void CreateTempRecords(char* directory);
void ReadRecord(ShortText& buffer);
void WriteRecord(const ShortText& text);
void CloseRecords();
u16 TakeIoError();
