#include "platform/host/wakeup.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int WakePipe[2] = {-1, -1};
volatile sig_atomic_t* volatile FlagOf[NSIG];

void OnWakingSignal(int signal) {
    if (signal > 0 && signal < NSIG && FlagOf[signal]) *FlagOf[signal] = 1;
    Wake();
}

}  // namespace

void HandleSignal(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // A call the signal interrupts starts again: only the waits end at it
    // (poll always does), and those are woken through the pipe anyway.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void WakeOnSignal(int signal, volatile sig_atomic_t* flag) {
    if (WakePipe[0] < 0 && pipe(WakePipe) == 0)
        for (int fd : WakePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    FlagOf[signal] = flag;
    HandleSignal(signal, OnWakingSignal);
}

void Wake() {
    int saved = errno;
    ssize_t ignored = write(WakePipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

WaitEnd WaitForInputOrWake(int fd, int timeoutMs) {
    struct pollfd fds[2] = {{WakePipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs);
    // Every wake so far is taken: the caller looks at the flags next.
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (read(WakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (ready > 0 && fds[1].revents != 0) return WaitEnd::Input;
    return ready == 0 ? WaitEnd::Timeout : WaitEnd::Woken;
}
