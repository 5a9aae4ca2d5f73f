#include "platform/console.h"
#include "screen/draw.h"

ShortText ShadeLine;
ShortText BlankLine;
FormLayout Form;

void BuildShadeLine() { RepeatChar(ShadeLine, ShadeChar, ScreenWidth); }

void BuildBlankLine() { RepeatChar(BlankLine, ' ', ScreenWidth); }

void CenterCursor(TextView text, u8 row) {
    // Deliberately no +1: the form's columns (title from 30, boxes from 23)
    // follow from this rounding, and a text of 79 or more characters gives
    // column 0 or one past 80, which leaves the cursor alone.
    u16 span = static_cast<u16>(ScreenWidth - text.Length);
    MoveCursor(static_cast<u8>(span >> 1), row);
}

// Held in place at the bottom-right cell: on 43 and 25 rows the status bar
// ends there, and putting that cell must not scroll the form away. No other
// text of the form reaches that cell.
void WriteCentered(TextView text) {
    CenterCursor(text, CursorRow());
    WriteText(text, true);
}

// Kept a routine of its own (noinline): each call then passes one word, not
// the view's two, which makes INSTALL.COM smaller.
__attribute__((noinline)) void WriteCentered(const ShortText& text) { WriteCentered(TextView(text)); }

void WriteCenteredOn(u8 row, TextView text) {
    MoveCursor(1, row);
    WriteCentered(text);
}

void DrawBoxSized(u8 row, u16 size, u8 colour) {
    u8 width = static_cast<u8>(size), height = static_cast<u8>(size >> 8);
    // Yellow blanks look the same as blue ones, but the cursor, drawn in the
    // foreground of its cell, shows on them.
    u8 boxAttr = Attr(Yellow, colour);
    RepeatChar(BlankLine, ' ', width);
    MoveCursor(1, row);
    // Every box has rows; the first has no shadow to its right.
    bool shadow = false;
    do {
        CurrentAttr = boxAttr;
        WriteCentered(BlankLine);
        CurrentAttr = ShadowAttr;
        if (shadow) WriteText(TextView{ShadeLine.Chars, 1});
        shadow = true;
        NewLine();
    } while (--height != 0);
    MoveCursor(static_cast<u8>((static_cast<u16>(ScreenWidth - width) >> 1) + 1), CursorRow());
    // Every box is narrower than the 80 shade characters.
    WriteText(TextView{ShadeLine.Chars, width});
    CurrentAttr = boxAttr;
}

void FillRows(u8 row, u8 count) {
    CurrentAttr = Attr(Blue, LightGrey);
    MoveCursor(1, row);
    u16 rows = static_cast<u16>(count + 1);
    do WriteCentered(ShadeLine);
    while (--rows != 0);
    CurrentAttr = Attr(Yellow, LightGrey);
}

void ShowStatus(TextView message) {
    BuildBlankLine();
    u8 saved = CurrentAttr;
    SetBackground(LightGrey);
    WriteCenteredOn(Form.StatusRow, BlankLine);
    WriteCenteredOn(Form.StatusRow, message);
    CurrentAttr = saved;
}

void DrawMainScreen() {
    BuildShadeLine();
    BuildBlankLine();
    SetTextMode(TextMode8x8Font);
    Form = FormLayoutFor(ScreenRows());
    CurrentAttr = Attr(Black, Black);
    ClearScreen();
    CurrentAttr = Attr(Yellow, LightGrey);
    // The cleared screen's cursor is home, on the title's row.
    static_assert(TitleRow == 1, "the title on the top row");
    WriteCentered(BlankLine);
    WriteCenteredOn(TitleRow, TitleText);
    NewLine();
    CurrentAttr = Attr(Blue, LightGrey);
    while (CursorRow() < Form.StatusRow) WriteCentered(ShadeLine);
    WriteCentered(BlankLine);
    CurrentAttr = Attr(Yellow, LightGrey);
}
