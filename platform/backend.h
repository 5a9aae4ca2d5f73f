// The few primitives a console backend provides: the Linux terminal, the test
// harness and the MS-DOS BIOS each supply these, chosen when linking. Columns
// and rows count from 1. The rules built on them live in platform/console.cpp.
#pragma once
#include "platform/types.h"

// Reports the rows of the mode in use at start and where the cursor is,
// replacing a graphics or unknown mode with mode 3.
u8 VideoStart(u8& column, u8& row);
// Sets TextMode or TextMode8x8Font (platform/console.h); the screen is
// cleared. Returns the rows of the new mode. TextMode8x8Font is the form: a
// display that cannot show it ends the program here, with exit code 2 and
// one line that says so, before anything is drawn.
u8 VideoSetMode(u16 mode);
// cell: the character in the low byte, the attribute in the high byte.
void VideoPutCell(u8 column, u8 row, u16 cell);
u16 VideoGetCell(u8 column, u8 row);
// Moves every row up by one; the bottom row becomes blanks in attr.
void VideoScrollUp(u8 attr);
void VideoSetCursor(u8 column, u8 row);

// Waits for a key and returns its BIOS key word: scan code in the high byte,
// character code in the low byte.
u16 KeyRead();
// Drops every key typed ahead.
void KeyFlush();
void TimerWait(u16 milliseconds);

// True once Ctrl-Break has been pressed.
bool BreakPending();
[[noreturn]] void ProgramExit(u8 code);
// The current directory the run started in cannot be read, so the run
// could not go back to it: ends the program with exit code 2 and one line
// that says so, before anything is drawn.
[[noreturn]] void RefuseStartDir();
