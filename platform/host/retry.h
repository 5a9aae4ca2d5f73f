// System calls a signal may interrupt (EINTR): a signal handled while the
// call waited, or a network or FUSE file system that gives the call up at a
// signal, even one whose handler asked for calls to restart. The call is
// made again; it has done nothing when it says so.
#pragma once
#include <cerrno>

// Calls call() until it does not fail with EINTR; for calls that fail with
// -1 (or a null pointer, with NoResult nullptr).
template <class Call>
auto Retried(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result != static_cast<decltype(result)>(-1) || errno != EINTR) return result;
    }
}
template <class Call>
auto RetriedPointer(Call call) -> decltype(call()) {
    for (;;) {
        errno = 0;
        auto result = call();
        if (result != nullptr || errno != EINTR) return result;
    }
}
