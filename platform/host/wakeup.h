// Waiting for terminal input while signals may come at any moment. A flag set
// by a handler is checked before the wait begins, so a signal handled between
// that check and the wait would leave the program waiting (for a key, after
// Ctrl-C). Each signal caught here therefore also writes a byte into a pipe
// that the wait watches with the input: a signal handled at any time before
// or during a wait ends it.
#pragma once
#include <csignal>

// Sets the handler of a signal (or SIG_DFL, SIG_IGN), calls it interrupts
// restarted, nothing blocked but the signal itself while it runs.
void HandleSignal(int signal, void (*handler)(int));

// Catches the signal from now on: its handler sets *flag and wakes the wait.
void WakeOnSignal(int signal, volatile sig_atomic_t* flag);

// Ends the wait going on, or else the next one at once. Async-signal-safe.
void Wake();

enum class WaitEnd { Input, Timeout, Woken };

// Waits until fd has input (or has hung up), a wake came since the last wait
// ended, or timeoutMs passed (-1: no limit). With fd -1 only a wake or the
// time ends it.
WaitEnd WaitForInputOrWake(int fd, int timeoutMs);
