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
// Writes the two records to a new file in C:\, reads them back, and only
// when every call succeeded and the file holds exactly those 512 bytes puts
// it in the place of the configuration file. Otherwise that new file is
// deleted and the name is left as it was; the code stays pending for the
// caller. The previous file, if any, goes only in the last two steps (it is
// deleted, then the new file renamed to its name): when the rename fails, or
// the run is stopped between them, the name holds no file. That previous
// file had failed the probe, or the run would have ended at once, so no
// finished configuration is lost. Expects no error pending. True when the
// new file is in place.
bool WriteConfig(const ShortText& savesPath, const ShortText& startDir);
