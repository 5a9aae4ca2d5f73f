// The installer's file and directory services over the raw MS-DOS services
// (platform/dos_backend.h): text paths instead of ASCIIZ ones, whole
// 256-byte records, and one pending error code instead of a result per
// call. Written once for every backend.
#pragma once
#include "platform/dos_backend.h"
#include "platform/text.h"

// The one pending error code of file and directory operations, 0 for none:
// a DOS error code, InvalidDrive when a drive cannot be selected, ShortRead,
// ShortWrite, or RecordsNotOpen for a record operation on a file that is not
// open (platform/dos_backend.h). Failures overwrite it, successes leave it.
extern u16 PendingIoError;

const u16 RecordSize = 256;

// The longest directory path MS-DOS can hold, drive included: "X:\" and the
// 63 characters below the root that a drive's current directory keeps.
// Function 47h returns the current directory without drive and leading
// backslash in a 64-byte buffer, and 3Bh and 39h take a path below the
// drive of at most 64 characters: "\" and those 63 (Ralf Brown's Interrupt
// List, INT 21h AH=47h, AH=3Bh and its note at AH=39h; DOS 2.x-3.3 make a
// deeper directory that can then never be made current).
const u8 MaxDirPath = 66;

// "X:\" followed by the drive's current directory (drive 1 for A); false,
// with "X:\" alone, when DOS cannot tell it.
bool GetDriveDir(u8 drive, ShortText& dir);
// A path longer than the 127 characters DOS takes is refused with
// PathNotFound, without calling DOS.
void ChangeDir(TextView path);
void MakeDir(TextView path);
void RemoveDir(TextView path);
// Opens an existing file for reading only.
void OpenRecords(const char* name);
// Creates a fresh file in directory (see DosCreateTemp) for the records.
void CreateTempRecords(char* directory);
// Reads count records into records and those after it; fewer bytes than
// that is a short read. Returns the bytes read.
u16 ReadRecords(ShortText* records, u16 count);
inline u16 ReadRecord(ShortText& buffer) { return ReadRecords(&buffer, 1); }
// Writes count records, all 256 bytes of each as they are, filler included;
// fewer bytes written is a short write.
void WriteRecords(const ShortText* records, u16 count);
void CloseRecords();
u16 TakeIoError();
