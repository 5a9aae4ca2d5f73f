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

// "X:\" followed by the drive's current directory (drive 1 for A).
void GetDriveDir(u8 drive, ShortText& dir);
// A path longer than the 127 characters DOS takes is refused with
// PathNotFound, without calling DOS.
void ChangeDir(TextView path);
void MakeDir(TextView path);
void OpenRecords(TextView name);
// Creates a fresh file in directory (see DosCreateTemp) for the records.
void CreateTempRecords(char* directory);
void ReadRecord(ShortText& buffer);
void WriteRecord(const ShortText& text);
void CloseRecords();
u16 TakeIoError();
