// The MS-DOS backend's own routines beyond platform/backend.h (bios.S,
// start.S). Only platform/dos/ includes this.
#pragma once
#include "platform/types.h"

// Hooks int 1Bh, 23h and 24h; ProgramExit puts 1Bh back (DOS restores 23h
// and 24h itself when the program ends, but not 1Bh).
void HookInterrupts();
