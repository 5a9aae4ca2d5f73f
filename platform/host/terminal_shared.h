// What the terminal's files share (terminal_takeover.cpp, terminal_output.cpp,
// terminal_colours.cpp, terminal_input.cpp, terminal_signals.cpp): the one
// record of the terminal's state, and the routines one of them calls in
// another. Only they include it; the program sees terminal.h.
#pragma once
#include <curses.h>
#include <signal.h>
#include <termios.h>

#include <deque>
#include <string>

#include "platform/host/keyboard.h"
#include "platform/host/video_memory.h"

struct TerminalState {
    // Set by the signal handlers (and by keys that stand for the signals).
    volatile sig_atomic_t BreakFlag = 0;
    volatile sig_atomic_t ResizeFlag = 0;
    volatile sig_atomic_t SuspendFlag = 0;
    volatile sig_atomic_t ContinueFlag = 0;
    // The terminal is taken over and not given back.
    volatile sig_atomic_t Active = 0;
    // Output to the terminal is under way, which blocks while the terminal
    // takes nothing (OutputGoing).
    volatile sig_atomic_t Writing = 0;

    // The shell's modes, put back whenever the terminal is given back.
    struct termios SavedModes;
    bool HaveSavedModes = false;
    // What the async-signal-safe restore writes: plain colours, the cursor
    // shown, and the alternate screen left (or, without one, the form cleared).
    char RestoreBytes[256 + 16 * 56];
    size_t RestoreLength = 0;
    bool AlternateScreen = false;
    char ClearBytes[64];
    size_t ClearLength = 0;
    // The PC's 16 colours as the terminal's own (OSC 4), and what puts the
    // terminal's back (its colours as it gave them, else OSC 104); empty
    // where the palette is left alone.
    char PaletteBytes[16 * 48];
    size_t PaletteLength = 0;
    char PaletteResetBytes[16 * 56];
    size_t PaletteResetLength = 0;

    // The form is on the screen in full: keys are read only then, since a key
    // typed at a form the user cannot see would act blind.
    bool Visible = false;
    KeyDecoder Decoder;
    std::deque<u16> Keys;

    // What a run that ends early says of the configuration file (DescribeRun).
    const bool* Written = nullptr;
    std::string WhenWritten, WhenNot;
};

extern TerminalState Tty;

// ---- terminal_takeover.cpp: the terminal's description, and bytes written
// to it directly ----

// A terminfo string capability; null where the terminal has none.
const char* Capability(const char* name);
// Appends a capability for writing out directly, without the padding
// delays ("$<50>") that only tputs understands.
void Append(char* buffer, size_t size, size_t& length, const char* value);
// Writes to the terminal directly, from a signal handler too.
void WriteAll(const char* bytes, size_t length);
// Whether the descriptor takes output within ms milliseconds. From a signal
// handler too.
bool TakesOutput(int fd, int ms);
// A moment ms milliseconds from now, for WriteBefore.
struct timespec DeadlineIn(int ms);
// Writes what the descriptor takes until the deadline without ever blocking
// past it, then gives up; false when not all was written. From a signal
// handler too.
bool WriteBefore(int fd, const char* bytes, size_t length, const struct timespec& deadline);

// Marks output to the terminal under way while it lives.
struct OutputGoing {
    sig_atomic_t Was;
    OutputGoing() : Was(Tty.Writing) { Tty.Writing = 1; }
    ~OutputGoing() { Tty.Writing = Was; }
    OutputGoing(const OutputGoing&) = delete;
    OutputGoing& operator=(const OutputGoing&) = delete;
};
// The same to any descriptor (stderr from a signal handler too).
void WriteAllTo(int fd, const char* bytes, size_t length);

// ---- terminal_output.cpp: the screen presented ----

// Draws the emulated screen, or the notice while the form does not fit;
// first takes what a signal changed (a resize, a continue after a stop).
void Present();
// Whether an adapter's form fits the terminal as it is now.
bool FormFits(Adapter adapter);
// Largest form first.
extern const Adapter Adapters[3];
// How the characters the locale cannot encode go out, chosen at takeover.
void ChooseCharacterForms();
// Clears the screen in the terminal's plain colours before it is given
// back: a terminal whose alternate screen is off (GNU screen's, unless its
// altscreen is set) would otherwise keep the form under the prompt.
void WipeForm();

// ---- terminal_colours.cpp ----

// Chooses how cells get their colours, and sets the terminal's palette to
// the PC's where that is how.
void SetUpColours();
// The look and colour pair of a cell.
void CellColours(u8 ch, u8 attr, attr_t& look, short& pair);

// ---- terminal_input.cpp ----

// Reads what the terminal has sent, waiting up to timeoutMs (-1: until
// something arrives or a signal comes). Keys read while the form cannot be
// seen are dropped. Returns true when bytes were read.
bool ReadInput(int timeoutMs);

// ---- terminal_signals.cpp ----

// Ctrl-Z: the terminal goes back to the shell while the program is stopped,
// and the form is drawn afresh when it continues.
void Suspend();
void OnSuspend(int);
