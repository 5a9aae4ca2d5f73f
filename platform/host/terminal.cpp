#include "platform/host/terminal.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/backend.h"
#include "platform/host/cp437.h"
#include "platform/host/keyboard.h"
#include "platform/host/video_memory.h"

namespace {

// Escape sequences reach the decoder within this time of each other; an Esc
// followed by silence is the Esc key.
const int EscapeWaitMs = 50;

volatile sig_atomic_t BreakFlag = 0;
volatile sig_atomic_t ResizeFlag = 0;
volatile sig_atomic_t Active = 0;

SCREEN* Terminal = nullptr;
struct termios SavedModes;
bool HaveSavedModes = false;
// What the async-signal-safe restore writes: leave the alternate screen,
// show the cursor, plain colours.
char RestoreBytes[256];
size_t RestoreLength = 0;

bool Colours16 = false;
bool Colours8 = false;

KeyDecoder Decoder;
std::deque<u16> Keys;

// PC colour numbers to curses colours (PC 1 is blue, curses 1 is red).
const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void AppendCapability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (!value || value == reinterpret_cast<char*>(-1)) return;
    size_t length = std::strlen(value);
    if (RestoreLength + length >= sizeof RestoreBytes) return;
    std::memcpy(RestoreBytes + RestoreLength, value, length);
    RestoreLength += length;
}

void SetUpColours() {
    if (!has_colors()) return;
    start_color();
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        Colours16 = true;
        for (int fg = 0; fg < 16; ++fg)
            for (int bg = 0; bg < 8; ++bg)
                init_pair(static_cast<short>(1 + fg * 8 + bg), static_cast<short>(CursesColour[fg & 7] + (fg & 8)),
                          CursesColour[bg]);
    } else if (COLOR_PAIRS >= 64) {
        // Pair 0 cannot be set; it serves black on black, which is only ever
        // blank cells, so it is made light grey on black.
        Colours8 = true;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = 0; bg < 8; ++bg)
                if (fg + bg > 0) init_pair(static_cast<short>(fg * 8 + bg), CursesColour[fg], CursesColour[bg]);
    }
}

void DrawCell(int y, int x, u8 ch, u8 attr) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    attr_t look = (attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (Colours16) {
        pair = static_cast<short>(1 + fg * 8 + bg);
    } else if (Colours8) {
        pair = static_cast<short>((fg & 7) * 8 + bg);
        if (fg & 8) look |= A_BOLD;
    } else if (bg != 0) {
        look |= A_REVERSE;
    }
    wchar_t text[2] = {static_cast<wchar_t>(ch == 0 ? U' ' : Cp437ToUnicode[ch]), 0};
    cchar_t cell;
    setcchar(&cell, text, look, pair, nullptr);
    mvadd_wch(y, x, &cell);
}

void Present() {
    if (!Active) return;
    if (ResizeFlag) {
        ResizeFlag = 0;
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        clearok(curscr, TRUE);
    }
    erase();
    if (COLS < 80 || LINES < Screen.Rows) {
        char notice[160];
        std::snprintf(notice, sizeof notice, "Please enlarge the terminal to 80x%d (it is %dx%d now).", Screen.Rows,
                      COLS, LINES);
        int length = static_cast<int>(std::strlen(notice));
        mvaddnstr(LINES / 2, length < COLS ? (COLS - length) / 2 : 0, notice, COLS);
        curs_set(0);
    } else {
        for (u8 row = 1; row <= Screen.Rows; ++row)
            for (u8 column = 1; column <= 80; ++column)
                DrawCell(row - 1, column - 1, CellChar(column, row), CellAttr(column, row));
        move(Screen.CursorRow - 1, Screen.CursorColumn - 1);
        curs_set(1);
    }
    refresh();
}

void TakeKeys(const std::vector<int>& decoded) {
    for (int key : decoded) {
        if (key == BreakKey)
            BreakFlag = 1;
        else
            Keys.push_back(static_cast<u16>(key));
    }
}

// Reads what the terminal has sent, waiting up to timeoutMs (-1: until
// something arrives or a signal comes).
void ReadInput(int timeoutMs) {
    if (!Active) return;
    if (DecoderWaiting(Decoder) && (timeoutMs < 0 || timeoutMs > EscapeWaitMs)) timeoutMs = EscapeWaitMs;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&in, 1, timeoutMs);
    std::vector<int> decoded;
    if (ready == 0 && DecoderWaiting(Decoder) && timeoutMs >= EscapeWaitMs) DecodeTimeout(Decoder, decoded);
    if (ready > 0) {
        u8 bytes[256];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            RestoreTerminal();
            std::fprintf(stderr, "installer: the terminal has gone away\n");
            std::_Exit(2);
        }
        for (ssize_t i = 0; i < got; ++i) DecodeByte(Decoder, bytes[i], decoded);
    }
    TakeKeys(decoded);
}

[[noreturn]] void Fail(const char* why) {
    RestoreTerminal();
    std::fprintf(stderr, "installer: %s\n", why);
    std::exit(2);
}

void OnBreak(int) { BreakFlag = 1; }
void OnResize(int) { ResizeFlag = 1; }

// Only async-signal-safe calls: put the terminal back, then die of the same
// signal so the parent sees what happened.
void OnFatal(int signal) {
    if (Active) {
        if (RestoreLength > 0) {
            ssize_t ignored = write(STDOUT_FILENO, RestoreBytes, RestoreLength);
            (void)ignored;
        }
        if (HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallTerminalSignals() {
    Handle(SIGINT, OnBreak);
    Handle(SIGWINCH, OnResize);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(signal, OnFatal);
}

void RestoreTerminal() {
    if (!Active) return;
    Active = 0;
    endwin();
    if (HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
    std::fflush(stdout);
}

void PresenterWake() {
    if (Active) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "installer: this program draws a full-screen form and needs a terminal "
                             "(standard input and output must be a tty)\n");
        std::exit(2);
    }
    HaveSavedModes = tcgetattr(STDIN_FILENO, &SavedModes) == 0;
    Terminal = newterm(nullptr, stdout, stdin);
    if (!Terminal) {
        std::fprintf(stderr, "installer: cannot use this terminal (TERM=%s)\n", std::getenv("TERM") ? std::getenv("TERM") : "");
        std::exit(2);
    }
    RestoreLength = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmcup");
    Active = 1;
    std::atexit(RestoreTerminal);
    raw();
    noecho();
    nonl();
    SetUpColours();
    // Our own handler for resizes: ncurses would otherwise leave it to getch,
    // which this program does not use.
    Handle(SIGWINCH, OnResize);
}

u16 KeyRead() {
    for (;;) {
        if (BreakFlag) return 0;
        if (!Keys.empty()) {
            u16 key = Keys.front();
            Keys.pop_front();
            return key;
        }
        if (!Active) Fail("a key was needed but there is no terminal");
        Present();
        ReadInput(-1);
    }
}

void KeyFlush() {
    Keys.clear();
    Decoder = KeyDecoder();
    if (Active) tcflush(STDIN_FILENO, TCIFLUSH);
}

void TimerWait(u16 milliseconds) {
    Present();
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= milliseconds) return;
        if (!Active) {
            struct timespec rest = {0, (milliseconds - elapsed) * 1000000L};
            nanosleep(&rest, nullptr);
            continue;
        }
        // Keys typed meanwhile are kept, as the BIOS keeps them; Ctrl-C is
        // seen at once.
        ReadInput(static_cast<int>(milliseconds - elapsed));
        if (ResizeFlag) Present();
    }
}

bool BreakPending() {
    if (!BreakFlag && Active) ReadInput(0);
    return BreakFlag != 0;
}

void ProgramExit(u8 code) {
    RestoreTerminal();
    std::exit(code);
}
