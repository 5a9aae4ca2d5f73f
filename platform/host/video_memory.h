// The emulated PC text screen on the host: cells of two bytes (character,
// attribute) as in colour video memory, up to 50 rows of 80 columns. The
// backend's video primitives (video_backend.cpp) write it; the terminal
// presenter and the tests read it back. It calls nothing of theirs.
#pragma once
#include "platform/types.h"

enum class Adapter { Vga, Ega, Cga };

// The display adapter the emulated PC has: it decides how many rows the
// 8-by-8 font gives (50 on VGA, 43 on EGA, none on CGA).
extern Adapter HostAdapter;
// The rows the 8-by-8 font gives on an adapter: 50, 43, or 25 where there is
// no such font.
u8 AdapterRows(Adapter adapter);
// Its name as DOS_ADAPTER takes it: "vga", "ega" or "cga".
const char* AdapterName(Adapter adapter);

const u8 MaxScreenRows = 50;

struct HostScreen {
    u8 Cells[MaxScreenRows * 80 * 2];
    u8 Rows;
    u16 Mode;
    u8 CursorColumn;
    u8 CursorRow;
};

extern HostScreen Screen;

// The screen as the program finds it: mode 3, 25 blank rows, cursor at 1,1.
void ResetHostScreen();
u8 CellChar(u8 column, u8 row);
u8 CellAttr(u8 column, u8 row);
// The two bytes of a cell, for writing.
u8* CellAt(u8 column, u8 row);
// Fills the rows with blanks in attr.
void BlankRows(u8 firstRow, u8 lastRow, u8 attr);
