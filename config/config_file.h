// C:\QELOX001.CFG: fixed 256-byte records, each one ShortText (length byte,
// characters, zero filler). Record 1 is the saves directory, record 2 the
// directory the installer was started from.
#pragma once
#include "platform/text.h"

// A literal, so its characters are also the ASCIIZ name DOS takes.
const TextView ConfigName = Lit("C:\\QELOX001.CFG");

// True when the file opens for reading and writing and its first record can
// be read whole. Takes the pending error, whatever happened.
bool ProbeConfig();
// Writes the two records to a new file in C:\ and, only when every call
// succeeded, puts it in the place of the configuration file. On any failure
// that new file is deleted and the previous configuration file, if any, is
// left as it was; the code stays pending for the caller. Whatever stops the
// run, the name holds the previous file, a whole file of this run, or (when
// stopped between removing the old file and renaming the new one) none.
// Expects no error pending. True when the file is in place.
bool WriteConfig(const ShortText& savesPath, const ShortText& startDir);
