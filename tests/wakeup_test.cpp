// The wait for terminal input against signals: Ctrl-C handled just before
// the program starts waiting for a key must still end that wait.
#include "platform/host/wakeup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

volatile sig_atomic_t Broken = 0;

// Run in a child: a wait that never ends fails the test instead of hanging it.
TEST(Wakeup, ASignalHandledBeforeTheWaitEndsItAtOnce) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);  // kept open and never written: no input comes
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WakeOnSignal(SIGINT, &Broken);
        raise(SIGINT);  // handled here, before the wait begins
        if (Broken != 1) _exit(3);
        if (WaitForInputOrWake(input[0], -1) != WaitEnd::Woken) _exit(4);
        // That wake is used up: the next wait lasts its time.
        if (WaitForInputOrWake(input[0], 20) != WaitEnd::Timeout) _exit(5);
        _exit(0);
    }
    int status = 0;
    bool ended = EndsInTime(child, status);
    close(input[0]);
    close(input[1]);
    ASSERT_TRUE(ended) << "the wait went on after the signal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
