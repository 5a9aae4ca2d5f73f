// STUFF.COM: puts keys into the BIOS keyboard buffer, where the next program
// run from the same batch file reads them. Its command line is the keys:
// each character types itself, #hhhh types the key word hhhh (scan code,
// character code; #0000 is a Ctrl-Break), blanks are skipped. The buffer
// holds 15 keys; the exit code is 1 when it overflowed or the text is bad.
#include "tests/dos/command_line.h"

namespace {

// The BIOS may change any 32-bit register's upper half: all of them count
// as changed, so the compiler keeps nothing there across the interrupt; a
// function of its own, which the image check lets hold an int (dos.cmake).
__attribute__((noinline)) bool Stuff(u16 key) {
    u16 ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "cc", "memory", "ebx", "edx", "esi", "edi", "ebp");
    return (ax & 0xFF) == 0;
}

int HexDigit(u8 ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

}  // namespace

extern "C" u8 DosMain() {
    u8 length = CommandLength();
    for (u16 i = 0; i < length; ++i) {
        u8 ch = static_cast<u8>(CommandChar(i));
        if (ch == ' ' || ch == '\t' || ch == '\r') continue;
        u16 key = ch;
        if (ch == '#') {
            if (i + 4 >= length) return 1;
            key = 0;
            for (u16 k = 1; k <= 4; ++k) {
                int digit = HexDigit(static_cast<u8>(CommandChar(static_cast<u16>(i + k))));
                if (digit < 0) return 1;
                key = static_cast<u16>(key * 16 + digit);
            }
            i += 4;
        }
        if (!Stuff(key)) return 1;
    }
    return 0;
}
