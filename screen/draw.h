// The drawing routines every dialog uses, on the form of screen/layout.h:
// centred text, boxes with a drop shadow, the background pattern and the
// status row. Each sets the colours it draws with and leaves them as it says.
#pragma once
#include "screen/layout.h"

// Scratch texts of the drawing routines: 80 shade characters, and blanks as
// wide as whatever is being cleared. ShowStatus and DrawBox overwrite
// BlankLine: a view of it is no message for ShowStatus, unless empty.
extern ShortText ShadeLine;
extern ShortText BlankLine;

void BuildShadeLine();
void BuildBlankLine();
// Moves the cursor so that text would end centred on the 80 columns; a text
// of 79 characters or more leaves the cursor where it is.
void CenterCursor(TextView text, u8 row);
// CenterCursor, then the text; a character put in the bottom-right cell
// leaves the cursor there instead of scrolling the form.
void WriteCentered(TextView text);
// The same for a whole ShortText, passed as one word.
void WriteCentered(const ShortText& text);
// MoveCursor(1, row), then WriteCentered(text).
void WriteCenteredOn(u8 row, TextView text);
// A box of blanks in colour (0 to 7), centred, with a shadow in blue on
// black right of and below it. Leaves yellow on the box colour.
//
// Width and height travel in one word (width in the low byte): the DOS
// program passes at most three argument words, all in registers, and its
// image check refuses a function that takes a fourth from the stack
// (platform/dos/check_image.cpp). A box record passed by reference would be
// the natural form, but the optimiser then splits it back into four
// arguments, and keeping it whole cost INSTALL.COM 284 bytes.
void DrawBoxSized(u8 row, u16 size, u8 colour);
inline void DrawBox(u8 row, u8 width, u8 height, u8 colour) {
    DrawBoxSized(row, static_cast<u16>(width | height << 8), colour);
}
// Repaints count + 1 rows of the background pattern from row on. Leaves
// yellow on light grey.
void FillRows(u8 row, u8 count);
// The message centred on the status row over a light grey bar, in the
// foreground current at the call. The colours are left as they were.
void ShowStatus(TextView message);
void DrawMainScreen();
