// C:\QELOX001.CFG: fixed 256-byte records, each one ShortText (length byte,
// characters, zero filler). Record 1 is the saves directory, record 2 the
// directory the installer was started from.
#pragma once
#include "platform/text.h"

const TextView ConfigName = Lit("C:\\QELOX001.CFG");

// True when the file opens for reading and writing and its first record can
// be read whole. Takes the pending error, whatever happened.
bool ProbeConfig();
// Creates or truncates the file and writes the two records. Any failure is
// left pending for the caller.
void WriteConfig(const ShortText& savesPath, const ShortText& startDir);
// Removes a configuration file that a failed write left behind, so that it
// cannot pass the next probe. A file that cannot be opened for writing was
// not written by us and is left alone. The pending error stays as it is.
void DiscardConfig();
