// The host terminal: shows the emulated screen through ncursesw and reads
// the keyboard. It is taken over only when the screen first changes, and
// given back on every way out of the program.
#pragma once

// Installs the signal handlers: Ctrl-C/SIGINT is Ctrl-Break; SIGTERM, SIGHUP
// and fatal signals give the terminal back before the program dies.
void InstallTerminalSignals();
// Gives the terminal back (idempotent, safe when never taken over).
void RestoreTerminal();
