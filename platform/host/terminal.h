// The host terminal: shows the emulated screen through ncursesw and reads
// the keyboard. It is taken over only when the screen first changes, and
// given back on every way out of the program.
#pragma once
#include <string>

#include "platform/host/video_memory.h"

// Installs the signal handlers: Ctrl-C/SIGINT is Ctrl-Break; Ctrl-Z/SIGTSTP
// suspends; every other signal that would end the program gives the
// terminal back and says which signal it was before the program dies of
// it. SIGXFSZ and SIGPIPE are ignored: a write beyond a file-size limit or
// into a closed pipe is a failed write, which the run reports.
void InstallTerminalSignals();
// What a line about a run that ends early (a signal, the terminal gone)
// says of the configuration file: whenWritten once *written is true, else
// whenNot (only where that is known, at a key). Quiet: a signal ends the
// program without a line.
void DescribeRun(const bool* written, const std::string& whenWritten, const std::string& whenNot, bool quiet);
// Gives the terminal back (idempotent, safe when never taken over).
void RestoreTerminal();
// Shows "^C" and a line break on the shell's screen, as a shell shows an
// interrupted command's; dropped when the terminal takes no output.
void ShowBreakOnShell();
// True once the form has been drawn in the terminal.
bool TerminalWasUsed();
// True once the form itself has been on the screen (not only the notice
// that the terminal is too small).
bool FormWasShown();
// DOS_ADAPTER unset: when the form is first shown the adapter becomes the
// largest whose form fits the terminal then (VGA where none does).
void PickAdapterToFit();
// The rows the form takes on an adapter's screen: its last is the status
// row. The rows below it, which a 50-row screen has, are never written while
// the form is up, so a terminal need not show them, and its notice asks for
// no more while it is too small. The program tells them for every adapter
// before the form is drawn.
void SetFormRows(Adapter adapter, u8 rows);
// DOS_PALETTE=terminal: the terminal's own 16 colours, even where it could
// show the PC's.
void UseTerminalColours();

// Writes one line to stderr: "installer: " and the text, with control
// characters shown escaped so that nothing in it can act on the terminal.
void SayLine(const std::string& text);
// The text with control characters written as \n, \t, \x1b ...
std::string Printable(const std::string& text);
