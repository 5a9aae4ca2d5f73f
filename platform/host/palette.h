// The PC's 16 text colours as its adapters show them, and where a terminal
// with more colours than its own 16 has them.
#pragma once
#include "platform/types.h"

// Red, green and blue of text colours 0-15 (the VGA's palette; EGA and CGA
// show the same).
extern const u8 TextPalette[16][3];

// The index, 16 to 255, of the colour of an xterm-style 256-colour palette
// nearest to red, green, blue: its colour cube and grey ramp, which such
// terminals all have alike (unlike entries 0-15, the user's theme).
int NearestXtermColour(u8 red, u8 green, u8 blue);
