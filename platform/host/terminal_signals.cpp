// Giving the terminal back, and the signals: Ctrl-C as Ctrl-Break, Ctrl-Z
// suspending with the terminal given back meanwhile, and every signal that
// ends the program giving it back and saying which signal it was.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/terminal.h"
#include "platform/host/terminal_shared.h"
#include "platform/host/wakeup.h"

namespace {

// The signal line's words, made beforehand, since a signal handler may only
// write them out.
std::string SignalWhenWritten;
std::string BreakWhenWritten, BreakWhenNot;
bool QuietSignals = false;
char SignalNames[NSIG][48];

// How long the terminal is given to take what puts it back, at a signal
// that ends the program or where it has stopped taking output: the run
// ends within a second whatever the terminal does.
const int GiveBackMs = 400;

// What puts the terminal back, written without blocking, from a signal
// handler too: the plain colours, the cursor, the shell's screen, and the
// shell's modes (set at once, whatever is still to be written).
void GiveBackAtOnce(const struct timespec& deadline) {
    if (Tty.RestoreLength > 0) WriteBefore(STDOUT_FILENO, Tty.RestoreBytes, Tty.RestoreLength, deadline);
    if (Tty.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Tty.SavedModes);
}

// Puts the terminal back as the shell had it; the form is cleared away
// first, so none of it stays under the prompt where the alternate screen is
// off or missing. A terminal that takes no output gets what can be written
// without blocking.
void GiveBack() {
    OutputGoing output;
    if (!TakesOutput(STDOUT_FILENO, GiveBackMs)) {
        GiveBackAtOnce(DeadlineIn(GiveBackMs));
        return;
    }
    WipeForm();
    endwin();
    WriteAll(Tty.PaletteResetBytes, Tty.PaletteResetLength);
    if (Tty.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Tty.SavedModes);
    if (!Tty.AlternateScreen) WriteAll(Tty.ClearBytes, Tty.ClearLength);
    std::fflush(stdout);
}

// Stops the program as the terminal's suspend key would. Without a shell
// that has job control to continue it (an orphaned process group) the
// system ignores the stop, and the program simply goes on.
void StopHere() {
    HandleSignal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    HandleSignal(SIGTSTP, OnSuspend);
}

}  // namespace

void Suspend() {
    Tty.SuspendFlag = 0;
    if (!Tty.Active) return;
    Tty.Active = 0;
    GiveBack();
    StopHere();
    // Continued: the shell may have changed the modes and the size.
    def_shell_mode();
    Tty.HaveSavedModes = tcgetattr(STDIN_FILENO, &Tty.SavedModes) == 0;
    WriteAll(Tty.PaletteBytes, Tty.PaletteLength);
    Tty.Active = 1;
    Tty.ResizeFlag = 1;
    Tty.Visible = false;
    Present();
}

void OnSuspend(int) {
    // Without the form up there is nothing to give back: the stop is left to
    // the system, as soon as this handler returns.
    if (!Tty.Active) {
        HandleSignal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        return;
    }
    Tty.SuspendFlag = 1;
    Wake();
}

namespace {

// Only async-signal-safe calls: put the terminal back, say which signal
// ends the program (and, once the file is in place, that it was written;
// before that the run cannot tell from here how far it came), then die of
// the same signal so the parent sees what happened. Nothing here waits for
// a terminal that takes no output (stderr may be the terminal too).
void OnFatal(int signal) {
    struct timespec deadline = DeadlineIn(GiveBackMs);
    auto WriteError = [&](const char* text, size_t length) { WriteBefore(STDERR_FILENO, text, length, deadline); };
    if (Tty.Active) GiveBackAtOnce(deadline);
    if (!QuietSignals && signal > 0 && signal < NSIG) {
        static const char start[] = "installer: stopped by signal ";
        WriteError(start, sizeof start - 1);
        WriteError(SignalNames[signal], std::strlen(SignalNames[signal]));
        if (Tty.Written && *Tty.Written) WriteError(SignalWhenWritten.data(), SignalWhenWritten.size());
        WriteError("\n", 1);
    }
    HandleSignal(signal, SIG_DFL);
    raise(signal);
}

// SIGINT is the PC's Ctrl-Break, which the run takes at its next key or
// pause. While output to the terminal is under way, the run may be held in
// it by a terminal that takes nothing: when the terminal takes no output
// within GiveBackMs, the run ends here as at Ctrl-Break (exit code 255).
void OnBreakSignal(int) {
    int saved = errno;
    Tty.BreakFlag = 1;
    Wake();
    if (Tty.Active && Tty.Writing && !TakesOutput(STDOUT_FILENO, GiveBackMs)) {
        struct timespec deadline = DeadlineIn(GiveBackMs);
        GiveBackAtOnce(deadline);
        WriteBefore(STDOUT_FILENO, "^C\n", 3, deadline);
        const std::string& line = Tty.Written && *Tty.Written ? BreakWhenWritten : BreakWhenNot;
        if (!QuietSignals) WriteBefore(STDERR_FILENO, line.data(), line.size(), deadline);
        _exit(255);
    }
    errno = saved;
}

// A signal the program was started with ignored (nohup, trap '' HUP)
// stays ignored, as the one who started it asked.
bool IgnoredAtStart(int signal) {
    struct sigaction now;
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// Whether a signal's own action ends the program (with a core dump or
// without); those that stop, continue or are ignored by default do not.
bool EndsTheProgram(int signal) {
    switch (signal) {
        case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
        case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH:
            return false;
        default:
            return signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX);
    }
}

}  // namespace

void DescribeRun(const bool* written, const std::string& whenWritten, const std::string& whenNot, bool quiet) {
    Tty.Written = written;
    Tty.WhenWritten = whenWritten;
    Tty.WhenNot = whenNot;
    SignalWhenWritten = " " + Printable(whenWritten);
    BreakWhenWritten = "installer: stopped by Ctrl-C " + Printable(whenWritten) + "\n";
    BreakWhenNot = "installer: stopped by Ctrl-C; " + Printable(whenNot) + "\n";
    QuietSignals = quiet;
}

void InstallTerminalSignals() {
    WakeOnSignal(SIGWINCH, &Tty.ResizeFlag);
    if (!IgnoredAtStart(SIGINT)) HandleSignal(SIGINT, OnBreakSignal);
    WakeOnSignal(SIGCONT, &Tty.ContinueFlag);
    HandleSignal(SIGTSTP, OnSuspend);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGINT || !EndsTheProgram(signal) || IgnoredAtStart(signal)) continue;
        if (signal == SIGXFSZ || signal == SIGPIPE) {
            HandleSignal(signal, SIG_IGN);
            continue;
        }
        const char* name = sigabbrev_np(signal);
        const char* about = sigdescr_np(signal);
        if (name && about)
            std::snprintf(SignalNames[signal], sizeof SignalNames[signal], "SIG%s (%s)", name, about);
        else
            std::snprintf(SignalNames[signal], sizeof SignalNames[signal], "SIGRTMIN+%d (real-time signal)",
                          signal - SIGRTMIN);
        // Every such signal waits while one is handled: the terminal is
        // given back and the line written once.
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnFatal;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void ShowBreakOnShell() {
    std::fflush(stdout);
    WriteBefore(STDOUT_FILENO, "^C\n", 3, DeadlineIn(GiveBackMs));
}

void RestoreTerminal() {
    if (!Tty.Active) return;
    Tty.Active = 0;
    GiveBack();
}
