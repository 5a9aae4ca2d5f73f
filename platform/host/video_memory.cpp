#include "platform/host/video_memory.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"

Adapter HostAdapter = Adapter::Vga;
HostScreen Screen;

namespace {

u8* Cell(u8 column, u8 row) { return &Screen.Cells[((row - 1) * 80 + (column - 1)) * 2]; }

void Blank(u8 firstRow, u8 lastRow, u8 attr) {
    for (u8 row = firstRow; row <= lastRow; ++row)
        for (u8 column = 1; column <= 80; ++column) {
            Cell(column, row)[0] = ' ';
            Cell(column, row)[1] = attr;
        }
}

}  // namespace

void ResetHostScreen() {
    Screen.Rows = 25;
    Screen.Mode = TextMode;
    Screen.CursorColumn = 1;
    Screen.CursorRow = 1;
    Blank(1, MaxScreenRows, 0x07);
}

u8 AdapterRows(Adapter adapter) { return adapter == Adapter::Vga ? 50 : adapter == Adapter::Ega ? 43 : 25; }

const char* AdapterName(Adapter adapter) {
    return adapter == Adapter::Vga ? "vga" : adapter == Adapter::Ega ? "ega" : "cga";
}

u8 CellChar(u8 column, u8 row) { return Cell(column, row)[0]; }
u8 CellAttr(u8 column, u8 row) { return Cell(column, row)[1]; }

u8 VideoStart(u8& column, u8& row) {
    column = Screen.CursorColumn;
    row = Screen.CursorRow;
    return Screen.Rows;
}

u8 VideoSetMode(u16 mode) {
    PresenterWake();
    u8 rows = 25;
    if (mode == TextMode8x8Font) rows = AdapterRows(HostAdapter);
    Screen.Mode = mode;
    Screen.Rows = rows;
    Blank(1, MaxScreenRows, 0x07);
    Screen.CursorColumn = 1;
    Screen.CursorRow = 1;
    return rows;
}

void VideoPutCell(u8 column, u8 row, u16 cell) {
    PresenterWake();
    Cell(column, row)[0] = static_cast<u8>(cell);
    Cell(column, row)[1] = static_cast<u8>(cell >> 8);
}

void VideoScrollUp(u8 attr) {
    PresenterWake();
    std::memmove(Cell(1, 1), Cell(1, 2), (Screen.Rows - 1) * 80 * 2);
    Blank(Screen.Rows, Screen.Rows, attr);
}

void VideoSetCursor(u8 column, u8 row) {
    PresenterWake();
    Screen.CursorColumn = column;
    Screen.CursorRow = row;
}
