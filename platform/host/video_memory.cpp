#include "platform/host/video_memory.h"

#include "platform/console.h"

Adapter HostAdapter = Adapter::Vga;
HostScreen Screen;

u8* CellAt(u8 column, u8 row) { return &Screen.Cells[((row - 1) * 80 + (column - 1)) * 2]; }

void BlankRows(u8 firstRow, u8 lastRow, u8 attr) {
    for (u8 row = firstRow; row <= lastRow; ++row)
        for (u8 column = 1; column <= 80; ++column) {
            CellAt(column, row)[0] = ' ';
            CellAt(column, row)[1] = attr;
        }
}

void ResetHostScreen() {
    Screen.Rows = 25;
    Screen.Mode = TextMode;
    Screen.CursorColumn = 1;
    Screen.CursorRow = 1;
    BlankRows(1, MaxScreenRows, 0x07);
}

u8 AdapterRows(Adapter adapter) { return adapter == Adapter::Vga ? 50 : adapter == Adapter::Ega ? 43 : 25; }

const char* AdapterName(Adapter adapter) {
    return adapter == Adapter::Vga ? "vga" : adapter == Adapter::Ega ? "ega" : "cga";
}

u8 CellChar(u8 column, u8 row) { return CellAt(column, row)[0]; }
u8 CellAttr(u8 column, u8 row) { return CellAt(column, row)[1]; }
