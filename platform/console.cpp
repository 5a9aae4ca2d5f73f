#include "platform/console.h"

#include "platform/backend.h"

u8 CurrentAttr = 0x07;

namespace {

u8 Rows = 25;
u8 Column = 1;
u8 Row = 1;
// Scan code of the last extended key, handed out by the next NextKey; 0
// for none (a key word 0000h is a break, never a key).
u8 PendingScan = 0;

void ShowCursor() { VideoSetCursor(Column, Row); }

// The cursor to the top-left cell.
void Home() {
    Column = 1;
    Row = 1;
    ShowCursor();
}

// Column 1 of the next row; at the bottom the screen scrolls up at once.
void AdvanceRow() {
    Column = 1;
    if (Row < Rows)
        ++Row;
    else
        VideoScrollUp(CurrentAttr);
}

// hold: a character put in the bottom-right cell leaves the cursor there
// instead of scrolling.
void PutChar(char ch, bool hold = false) {
    VideoPutCell(Column, Row, static_cast<u16>(static_cast<u8>(ch) | CurrentAttr << 8));
    if (Column < ScreenWidth)
        ++Column;
    else if (!hold || Row < Rows)
        AdvanceRow();
}

// Ctrl-Break: typed-ahead keys are dropped, "^C" and a line break go to the
// cursor, and the program ends with 255, leaving screen and directories as
// they are.
[[noreturn]] void BreakOff() {
    KeyFlush();
    PutChar('^');
    PutChar('C');
    AdvanceRow();
    ShowCursor();
    ProgramExit(255);
}

void CheckBreak() {
    if (BreakPending()) BreakOff();
}

}  // namespace

void ConsoleStart() {
    Rows = VideoStart(Column, Row);
    PendingScan = 0;
}

void ConsoleEnd() { CheckBreak(); }

void SetTextMode(u16 mode) {
    Rows = VideoSetMode(mode);
    Home();
}

void SetForeground(u8 colour) {
    if (colour > 15) colour = static_cast<u8>((colour & 15) + 128);
    CurrentAttr = static_cast<u8>((CurrentAttr & 0x70) | colour);
}

void SetBackground(u8 colour) {
    CurrentAttr = static_cast<u8>((CurrentAttr & 0x8F) | ((colour & 7) << 4));
}

void ClearScreen() {
    // Every row scrolled off leaves a blank one in CurrentAttr: one backend
    // call per row, not one per cell (40 bytes less in INSTALL.COM).
    for (u8 row = 0; row < Rows; ++row) VideoScrollUp(CurrentAttr);
    Home();
}

void MoveCursor(u8 column, u8 row) {
    if (column < 1 || column > ScreenWidth || row < 1 || row > Rows) return;
    Column = column;
    Row = row;
    ShowCursor();
}

u8 CursorRow() { return Row; }
u8 CursorColumn() { return Column; }
u8 ScreenRows() { return Rows; }

void WriteText(TextView text, bool inPlace) {
    CheckBreak();
    for (u8 i = 0; i < text.Length; ++i) PutChar(text.Chars[i], inPlace);
    ShowCursor();
}

void WriteChar(char ch) {
    CheckBreak();
    PutChar(ch);
    ShowCursor();
}

void NewLine() {
    CheckBreak();
    AdvanceRow();
    ShowCursor();
}

u8 NextKey() {
    CheckBreak();
    if (PendingScan != 0) {
        u8 scan = PendingScan;
        PendingScan = 0;
        return scan;
    }
    u16 word = KeyRead();
    CheckBreak();
    u8 ch = static_cast<u8>(word & 0xFF);
    // Ctrl-C is Ctrl-Break, whichever backend gives it: the BIOS and the
    // test script as the character 3 (the BIOS's word 2E03h), as does the
    // BIOS's 0000h, the mark a Ctrl-Break leaves in its buffer.
    if (ch == CtrlC || word == 0) BreakOff();
    if (ch == 0) PendingScan = static_cast<u8>(word >> 8);
    return ch;
}

void Pause(u16 milliseconds) { TimerWait(milliseconds); }
