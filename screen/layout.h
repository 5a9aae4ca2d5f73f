// The installer's fixed full-screen form: rows, colours and the drawing
// routines every dialog uses. Positions are absolute; nothing remembers what
// is on the screen.
#pragma once
#include "platform/text.h"

// The form's rows. Between the title and the status row lie the rows of
// the shaded background; every dialog opens a prompt box of three rows over
// it, with its text on the box's middle row, and an input box below.
const u8 TitleRow = 1;
const u8 BackgroundRows = 41;  // rows 2 to 42
const u8 StatusRow = 43;
const u8 PromptBoxRow = 15;  // also the top of the result box
const u8 PromptRow = 16;     // the prompt, or the result message
const u8 InputBoxRow = 22;
const u8 InputRow = 23;      // the drive shown, or the path typed
const u8 DialogBoxHeight = 3;
const u8 ResultBoxHeight = 4;
// FillRows counts that give the background back: rows 15 to 28 under the
// dialogs and the success box, rows 15 to 37 under the error box.
const u8 DialogFillCount = 13;
const u8 ErrorBoxFillCount = 22;
const char ShadeChar = static_cast<char>(177);  // code page 437 medium shade

const u8 Black = 0;
const u8 Blue = 1;
const u8 Green = 2;
const u8 Red = 4;
const u8 LightGrey = 7;
// Any background above 7 comes out black.
const u8 BlackBackground = 8;
const u8 Yellow = 14;

const TextView TitleText = Lit("MORVEL-INSTALLATION");

// Scratch texts of the drawing routines: 80 shade characters, and blanks as
// wide as whatever is being cleared. ShowStatus and DrawBox overwrite
// BlankLine; after DrawBox it holds the bottom shadow.
extern ShortText ShadeLine;
extern ShortText BlankLine;

void BuildShadeLine();
void BuildBlankLine();
// Moves the cursor so that text would end centred on the 80 columns; a text
// of 79 characters or more leaves the cursor where it is.
void CenterCursor(TextView text, u8 row);
void WriteCentered(TextView text);
// MoveCursor(1, row), then WriteCentered(text).
void WriteCenteredOn(u8 row, TextView text);
// A box of blanks in colour, centred, with a shadow in blue on black right of
// and below it. Leaves yellow on the box colour.
// DrawBox with width and height in one word (width in the low byte): the DOS
// program's own calls take at most three arguments (platform/dos/dos.cmake).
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
