// C:\QELOX001.CFG: fixed 256-byte records, each one ShortText (length byte,
// characters, zero filler). Record 1 is the saves directory, record 2 the
// directory the installer was started from.
#pragma once
#include "platform/text.h"

// A literal, so its characters are also the ASCIIZ name DOS takes.
const TextView ConfigName = Lit("C:\\QELOX001.CFG");

// True when the file opens for reading and its first record can be read
// whole: a finished configuration on a write-protected disk counts too.
// Takes the pending error, whatever happened.
bool ProbeConfig();
// What WriteConfig left under the configuration's name: the records read
// back whole; not the new file; or unconfirmed: the name could not be read
// back after the rename, and the fresh file was not found whole under its
// own name either, so the new file may be the configuration now.
const u8 ConfigNotWritten = 0;
const u8 ConfigWritten = 1;
const u8 ConfigUnconfirmed = 2;
// Writes the two records to a new file in C:\, commits it to the disk,
// reads it back, and only when every call succeeded and the file holds
// exactly those 512 bytes renames it to the configuration's name; when that
// name is taken the rename fails, the file there is deleted and the rename
// made again. ConfigWritten when the name then reads back as those 512
// bytes; otherwise the new file is deleted (the name may keep the old file,
// none, or, when its read failed, the new one: ConfigUnconfirmed). The
// previous file, if any, goes only in the last steps: when the second
// rename fails, or the run is stopped between them, the name holds no file.
// That previous file had failed the probe, or the run would have ended at
// once, so no finished configuration is lost. Takes every code it causes;
// expects none pending.
u8 WriteConfig(const ShortText& savesPath, const ShortText& startDir);
