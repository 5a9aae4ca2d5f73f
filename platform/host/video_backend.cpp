// The backend's video primitives (platform/backend.h) on the emulated
// screen. Each one that changes the screen wakes the presenter first, so
// that it can take over the terminal (or refuse it) before anything is drawn,
// and pick the adapter a mode set then uses.
#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/host/presenter.h"
#include "platform/host/video_memory.h"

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
    BlankRows(1, MaxScreenRows, 0x07);
    Screen.CursorColumn = 1;
    Screen.CursorRow = 1;
    return rows;
}

void VideoPutCell(u8 column, u8 row, u16 cell) {
    PresenterWake();
    CellAt(column, row)[0] = static_cast<u8>(cell);
    CellAt(column, row)[1] = static_cast<u8>(cell >> 8);
}

u16 VideoGetCell(u8 column, u8 row) { return static_cast<u16>(CellAt(column, row)[0] | CellAt(column, row)[1] << 8); }

void VideoScrollUp(u8 attr) {
    PresenterWake();
    std::memmove(CellAt(1, 1), CellAt(1, 2), (Screen.Rows - 1) * 80 * 2);
    BlankRows(Screen.Rows, Screen.Rows, attr);
}

void VideoSetCursor(u8 column, u8 row) {
    PresenterWake();
    Screen.CursorColumn = column;
    Screen.CursorRow = row;
}
