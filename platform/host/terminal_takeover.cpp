// Taking the terminal over when the screen first changes: a terminal that
// cannot show the form is refused, the bytes that give it back are made
// beforehand, and the adapter is picked to fit where none was asked for.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/host/fail.h"
#include "platform/host/presenter.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_shared.h"
#include "platform/host/wakeup.h"

TerminalState Tty;

namespace {

bool Used = false;  // taken over once; given back for good at the end
SCREEN* Terminal = nullptr;
bool PickToFit = false;  // DOS_ADAPTER unset

// The terminal must be able to place the cursor and clear the screen, or the
// form would come out as a stream of characters.
void RequireScreenTerminal() {
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    int status = 0;
    bool known = setupterm(nullptr, STDOUT_FILENO, &status) == OK;
    bool capable = known && Capability("cup") && Capability("clear");
    if (cur_term) del_curterm(cur_term);
    if (capable) return;
    const std::string what = "set TERM to the terminal's type, e.g. TERM=xterm-256color or TERM=linux";
    if (!term) Fail("TERM is not set, so the form cannot be shown; " + what);
    if (name.empty()) Fail("TERM is empty, so the form cannot be shown; " + what);
    // A description that could not be read for want of descriptors says
    // nothing about the terminal.
    int spare = dup(STDERR_FILENO);
    if (spare < 0 && (errno == EMFILE || errno == ENFILE))
        Fail("too many files are open to read the description of the terminal TERM=\"" + name +
             "\"; raise the limit of open files (ulimit -n)");
    if (spare >= 0) close(spare);
    if (!known)
        Fail("the terminal type TERM=\"" + name +
             "\" is unknown (this system has no terminfo entry for it), so the form cannot be shown; " + what);
    Fail("the terminal TERM=\"" + name +
         "\" cannot place the cursor or clear the screen, so the form cannot be shown; " + what);
}

}  // namespace

const char* Capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (!value || value == reinterpret_cast<char*>(-1) || !*value) return nullptr;
    return value;
}

// Appends a capability for writing out directly, without the padding
// delays ("$<50>") that only tputs understands.
void Append(char* buffer, size_t size, size_t& length, const char* value) {
    if (!value) return;
    std::string bytes;
    for (const char* p = value; *p; ++p) {
        const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (end)
            p = end;
        else
            bytes += *p;
    }
    if (length + bytes.size() >= size) return;
    std::memcpy(buffer + length, bytes.data(), bytes.size());
    length += bytes.size();
}

void WriteAllTo(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t put = write(fd, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes += put;
        length -= static_cast<size_t>(put);
    }
}

void WriteAll(const char* bytes, size_t length) { WriteAllTo(STDOUT_FILENO, bytes, length); }

bool TakesOutput(int fd, int ms) {
    struct pollfd wait = {fd, POLLOUT, 0};
    int ready;
    do ready = poll(&wait, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (wait.revents & POLLOUT) != 0;
}

struct timespec DeadlineIn(int ms) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        ++at.tv_sec;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

namespace {

int MsUntil(const struct timespec& deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

// The descriptor's file is the terminal's, shared with the shell: it is
// made non-blocking only for these writes, and put back at once.
bool WriteBefore(int fd, const char* bytes, size_t length, const struct timespec& deadline) {
    int saved = errno;
    int flags = fcntl(fd, F_GETFL);
    bool made = flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    while (length > 0) {
        // Without the flag a write may block: only what the terminal shows
        // room for is tried then.
        if (!made && !TakesOutput(fd, MsUntil(deadline))) break;
        ssize_t put = write(fd, bytes, length);
        if (put > 0) {
            bytes += put;
            length -= static_cast<size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            int left = MsUntil(deadline);
            if (left == 0 || !TakesOutput(fd, left)) break;
        } else {
            break;
        }
    }
    if (made) fcntl(fd, F_SETFL, flags);
    errno = saved;
    return length == 0;
}

bool TerminalWasUsed() { return Used; }

void PickAdapterToFit() { PickToFit = true; }

void PresenterWake() {
    if (Used) return;
    OutputGoing output;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        Fail("this program draws a full-screen form and needs a terminal (standard input and output must be a tty)");
    RequireScreenTerminal();
    Tty.HaveSavedModes = tcgetattr(STDIN_FILENO, &Tty.SavedModes) == 0;
    Terminal = newterm(nullptr, stdout, stdin);
    if (!Terminal) Fail("cannot use this terminal; set TERM to the terminal's type, e.g. TERM=xterm-256color");
    Used = true;
    Tty.AlternateScreen = Capability("smcup") != nullptr && Capability("rmcup") != nullptr;
    Tty.ClearLength = 0;
    Append(Tty.ClearBytes, sizeof Tty.ClearBytes, Tty.ClearLength, Capability("clear"));
    Tty.RestoreLength = 0;
    Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Capability("sgr0"));
    Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Capability("cnorm"));
    // Cleared before the alternate screen is left: it may be off (GNU
    // screen's is unless asked for), and then the form would stay.
    Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Capability("clear"));
    if (Tty.AlternateScreen) Append(Tty.RestoreBytes, sizeof Tty.RestoreBytes, Tty.RestoreLength, Capability("rmcup"));
    Tty.Active = 1;
    std::atexit(RestoreTerminal);
    if (PickToFit) {
        // When none fits yet, the smallest form: its notice asks for the
        // fewest rows.
        HostAdapter = Adapters[std::size(Adapters) - 1];
        for (Adapter adapter : Adapters)
            if (FormFits(adapter)) {
                HostAdapter = adapter;
                break;
            }
    }
    raw();
    noecho();
    nonl();
    SetUpColours();
    WriteAll(Tty.PaletteBytes, Tty.PaletteLength);
    ChooseCharacterForms();
    SetKeypadEnter(Tty.Decoder, Capability("kent"));
    // Our own handlers again: ncurses would otherwise leave resizes to getch,
    // which this program does not use, and would suspend on its own.
    WakeOnSignal(SIGWINCH, &Tty.ResizeFlag);
    HandleSignal(SIGTSTP, OnSuspend);
}

