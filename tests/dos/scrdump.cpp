// SCRDUMP.COM: writes the text screen to the file named on its command line,
// so a test can read back on the host what the PC showed: one byte each for
// the rows, the cursor column and the cursor row (counted from 1), then every
// cell of colour video memory (character, attribute). Exit code 1 when the
// file cannot be written.
#include "tests/dos/command_line.h"

namespace {

u8 BiosByte(u16 offset) {
    u8 value;
    asm volatile("push %%es; movw $0x40, %%ax; movw %%ax, %%es; movb %%es:(%1), %0; pop %%es"
                 : "=q"(value)
                 : "r"(static_cast<u32>(offset))
                 : "ax", "memory");
    return value;
}

// Writes count bytes from segment:0 to the file; true when all were written.
bool WriteFar(u16 handle, u16 segment, u16 count) {
    u16 ax = 0x4000;
    bool carry;
    asm volatile("push %%ds; movw %w3, %%ds; int $0x21; pop %%ds"
                 : "+a"(ax), "=@ccc"(carry)
                 : "b"(handle), "r"(segment), "c"(count), "d"(static_cast<u16>(0))
                 : "memory");
    return !carry && ax == count;
}

}  // namespace

extern "C" u8 DosMain() {
    char name[128];
    u8 length = CommandLength(), n = 0;
    for (u16 i = 0; i < length && n < 127; ++i) {
        char ch = CommandChar(i);
        if (ch != ' ' && ch != '\r') name[n++] = ch;
    }
    name[n] = 0;

    u8 rows = static_cast<u8>(BiosByte(0x84) + 1);
    if (rows == 1) rows = 25;
    u8 header[3] = {rows, static_cast<u8>(BiosByte(0x50) + 1), static_cast<u8>(BiosByte(0x51) + 1)};

    u16 ax = 0x3C00, handle;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(0), "d"(static_cast<u16>(reinterpret_cast<u32>(name))) : "memory");
    if (carry) return 1;
    handle = ax;
    u16 bx = handle;
    ax = 0x4000;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(carry)
                 : "b"(bx), "c"(3), "d"(static_cast<u16>(reinterpret_cast<u32>(header)))
                 : "memory");
    bool ok = !carry && WriteFar(handle, 0xB800, static_cast<u16>(rows * 160));
    ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(bx) : "cc", "memory");
    return ok ? 0 : 1;
}
