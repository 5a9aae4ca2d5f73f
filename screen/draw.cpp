#include "platform/console.h"
#include "screen/layout.h"

ShortText ShadeLine;
ShortText BlankLine;

void BuildShadeLine() { RepeatChar(ShadeLine, ShadeChar, ScreenWidth); }

void BuildBlankLine() { RepeatChar(BlankLine, ' ', ScreenWidth); }

void CenterCursor(TextView text, u8 row) {
    // Deliberately no +1: the form's columns (title from 30, boxes from 23)
    // follow from this rounding, and a text of 79 or more characters gives
    // column 0 or one past 80, which leaves the cursor alone.
    u16 span = static_cast<u16>(ScreenWidth - text.Length);
    MoveCursor(static_cast<u8>(span >> 1), row);
}

void WriteCentered(TextView text) {
    CenterCursor(text, CursorRow());
    WriteText(text);
}

void WriteCenteredOn(u8 row, TextView text) {
    MoveCursor(1, row);
    WriteCentered(text);
}

namespace {

// The status bar, centred like any text. On a 43-row screen the status row is
// the bottom row and the bar ends in its last cell: putting that cell must
// not scroll the form away. Anywhere else (25 rows, where there is no row
// 43) it is written like any other text.
void WriteStatusBar(TextView text) {
    CenterCursor(text, CursorRow());
    WriteTextInPlace(text, CursorRow() == StatusRow);
}

}  // namespace

void DrawBoxSized(u8 row, u16 size, u8 colour) {
    u8 width = static_cast<u8>(size), height = static_cast<u8>(size >> 8);
    RepeatChar(BlankLine, ' ', width);
    MoveCursor(1, row);
    for (u8 line = 0; line < height; ++line) {
        SetBackground(colour);
        WriteCentered(BlankLine);
        SetBackground(BlackBackground);
        SetForeground(Blue);
        if (line > 0) WriteChar(ShadeChar);
        NewLine();
    }
    SetText(BlankLine, TextView{ShadeLine.Chars, width < ShadeLine.Length ? width : ShadeLine.Length});
    MoveCursor(static_cast<u8>((static_cast<u16>(ScreenWidth - width) >> 1) + 1), CursorRow());
    WriteText(BlankLine);
    SetBackground(colour);
    SetForeground(Yellow);
}

void FillRows(u8 row, u8 count) {
    SetForeground(Blue);
    SetBackground(LightGrey);
    MoveCursor(1, row);
    for (u16 i = 0; i <= count; ++i) WriteCentered(ShadeLine);
    SetForeground(Yellow);
}

void ShowStatus(TextView message) {
    ShortText copy;
    SetText(copy, message);
    MoveCursor(1, StatusRow);
    BuildBlankLine();
    u8 saved = CurrentAttr;
    SetBackground(LightGrey);
    WriteStatusBar(BlankLine);
    MoveCursor(1, StatusRow);
    WriteStatusBar(copy);
    CurrentAttr = saved;
}

void DrawMainScreen() {
    BuildShadeLine();
    BuildBlankLine();
    SetTextMode(TextMode8x8Font);
    SetForeground(Black);
    SetBackground(Black);
    ClearScreen();
    SetBackground(LightGrey);
    SetForeground(Yellow);
    WriteCenteredOn(TitleRow, BlankLine);
    WriteCenteredOn(TitleRow, TitleText);
    NewLine();
    SetForeground(Blue);
    for (u8 i = 0; i < BackgroundRows; ++i) WriteCentered(ShadeLine);
    WriteStatusBar(BlankLine);
    SetForeground(Yellow);
}
