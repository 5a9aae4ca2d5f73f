// Reading the terminal: the bytes it sends decoded into the PC's key words
// (keyboard.cpp), kept in a queue while the form can be seen, and the
// backend's key, pause and Ctrl-Break primitives on them.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/host/fail.h"
#include "platform/host/terminal_shared.h"
#include "platform/host/wakeup.h"

namespace {

// What has become of the configuration file, said where the terminal went
// away: at a key, where the run knows.
std::string FileSoFar() {
    if (!Tty.Written) return "";
    return *Tty.Written ? " " + Tty.WhenWritten : "; " + Tty.WhenNot;
}

void TakeKeys(const std::vector<int>& decoded) {
    for (int key : decoded) {
        if (key == BreakKey)
            Tty.BreakFlag = 1;
        else if (key == SuspendKey)
            Tty.SuspendFlag = 1;
        else if (Tty.Visible)
            Tty.Keys.push_back(static_cast<u16>(key));
    }
}

// Decodes what one read gave, without the terminal's answers to the colour
// questions asked at the start (OSC 4: ESC ] 4 ; ... BEL or ESC \): on a
// slow line they may come after the program stopped waiting for them, and
// their letters would otherwise be typed into the drive dialog. An answer
// comes whole in one read; Alt+] (ESC ]) typed by hand is dropped with
// what follows it in the same read only, never a later key.
void DecodeRead(const u8* bytes, ssize_t count, std::vector<int>& decoded) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == 27 && i + 1 < count && bytes[i + 1] == ']') {
            ssize_t end = i + 2;
            while (end < count && bytes[end] != 7 && !(bytes[end] == 27 && end + 1 < count && bytes[end + 1] == '\\'))
                ++end;
            i = end < count && bytes[end] == 27 ? end + 1 : end;
            continue;
        }
        DecodeByte(Tty.Decoder, bytes[i], decoded);
    }
}

}  // namespace

// Reads what the terminal has sent, waiting up to timeoutMs (-1: until
// something arrives or a signal comes). Keys read while the form cannot be
// seen are dropped. Returns true when bytes were read.
bool ReadInput(int timeoutMs) {
    if (Tty.Active && DecoderWaiting(Tty.Decoder) && (timeoutMs < 0 || timeoutMs > Tty.Decoder.EscapeWaitMs))
        timeoutMs = Tty.Decoder.EscapeWaitMs;
    // Before the terminal is taken over only the signals are waited for.
    WaitEnd end = WaitForInputOrWake(Tty.Active ? STDIN_FILENO : -1, timeoutMs);
    if (!Tty.Active) return false;
    std::vector<int> decoded;
    if (end == WaitEnd::Timeout && DecoderWaiting(Tty.Decoder)) DecodeTimeout(Tty.Decoder, timeoutMs, decoded);
    bool got = false;
    if (end == WaitEnd::Input) {
        u8 bytes[256];
        ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            Fail("the terminal has gone away" + FileSoFar());
        DecodeRead(bytes, count, decoded);
        got = count > 0;
    }
    TakeKeys(decoded);
    return got;
}

u16 KeyRead() {
    for (;;) {
        if (Tty.BreakFlag) return 0;
        if (!Tty.Active) Fail("a key was needed but there is no terminal");
        if (Tty.SuspendFlag) Suspend();
        Present();
        if (Tty.Visible && !Tty.Keys.empty()) {
            u16 key = Tty.Keys.front();
            Tty.Keys.pop_front();
            return key;
        }
        ReadInput(-1);
    }
}

void KeyFlush() {
    Tty.Keys.clear();
    DropPendingBytes(Tty.Decoder);
    if (Tty.Active) tcflush(STDIN_FILENO, TCIFLUSH);
}

void TimerWait(u16 milliseconds) {
    Present();
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= milliseconds || Tty.BreakFlag) return;
        if (Tty.SuspendFlag) Suspend();
        // Keys typed meanwhile are kept, as the BIOS keeps them; Ctrl-C ends
        // the pause at once.
        ReadInput(static_cast<int>(milliseconds - elapsed));
        if (Tty.ResizeFlag || Tty.ContinueFlag) Present();
    }
}

bool BreakPending() {
    if (!Tty.BreakFlag && Tty.Active) ReadInput(0);
    return Tty.BreakFlag != 0;
}
