// The PC colour text console as the installer sees it: 80 columns, rows
// counted from 1, one colour attribute for everything written, and the BIOS
// keyboard. The rules here are shared by every backend (platform/backend.h).
#pragma once
#include "platform/text.h"

// Bits 0-3 foreground, bits 4-6 background, bit 7 blink.
extern u8 CurrentAttr;

const u8 ScreenWidth = 80;

// Adopts whatever mode and cursor the program finds; only a mode the
// installer cannot write to is replaced by mode 3 first.
void ConsoleStart();
// Checks for a break that arrived after the last key or write: the program
// ends through the break path instead of normally.
void ConsoleEnd();

// The text modes: mode 3, 25 rows of 80 columns, and mode 3 with the 8-by-8
// font: 50 rows on VGA, 43 on EGA, and on CGA, which has no such font, 25.
const u16 TextMode = 3;
const u16 TextMode8x8Font = 259;

// TextMode or TextMode8x8Font.
void SetTextMode(u16 mode);
void SetForeground(u8 colour);
void SetBackground(u8 colour);
void ClearScreen();
void MoveCursor(u8 column, u8 row);
u8 CursorRow();
u8 CursorColumn();
u8 ScreenRows();

// Each character at the cursor, which moves on and wraps. With inPlace, a
// character put in the bottom-right cell leaves the cursor there: a bar on
// the last row is written without scrolling the screen.
void WriteText(TextView text, bool inPlace = false);
void WriteChar(char ch);
void NewLine();

// Ctrl-C's character code.
const u8 CtrlC = 3;

// The character code of the next key; a key without one gives 0 and then,
// at the next call, its scan code. Ctrl-C and Ctrl-Break, pressed before or
// while it waits, end the program with exit code 255 instead.
u8 NextKey();
void Pause(u16 milliseconds);
