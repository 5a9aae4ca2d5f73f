// The MS-DOS backend's own routines beyond platform/backend.h (bios.S,
// start.S). Only platform/dos/ includes this.
#pragma once
#include "platform/types.h"

// Ends the program with exit code 2 and one line saying so on a DOS older
// than the program needs (3.0).
void CheckDosVersion();
// Hooks int 1Bh, 23h and 24h; ProgramExit puts 1Bh back (DOS restores 23h
// and 24h itself when the program ends, but not 1Bh).
void HookInterrupts();
