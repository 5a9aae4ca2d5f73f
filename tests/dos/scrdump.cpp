// SCRDUMP.COM: writes the text screen to the file named on its command line,
// so a test can read back on the host what the PC showed: one byte each for
// the rows, the cursor column and the cursor row (counted from 1), the video
// mode, and the first and last scan line of the cursor as the video card's
// CRT controller has them; then every cell of video memory (character,
// attribute), at B000h in mode 7 and B800h otherwise. Exit code 1 when the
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

// A register of the CRT controller (index port, then data port + 1).
u8 Crtc(u16 port, u8 index) {
    u8 value;
    asm volatile("outb %%al, %%dx; incw %%dx; inb %%dx, %%al" : "=a"(value), "+d"(port) : "a"(index) : "memory");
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
    u8 mode = BiosByte(0x49);
    u16 crtc = mode == 7 ? 0x3B4 : 0x3D4;
    u8 header[6] = {rows,
                    static_cast<u8>(BiosByte(0x50) + 1),
                    static_cast<u8>(BiosByte(0x51) + 1),
                    mode,
                    static_cast<u8>(Crtc(crtc, 0x0A) & 0x1F),
                    static_cast<u8>(Crtc(crtc, 0x0B) & 0x1F)};

    u16 ax = 0x3C00, handle;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(0), "d"(static_cast<u16>(reinterpret_cast<u32>(name))) : "memory");
    if (carry) return 1;
    handle = ax;
    u16 bx = handle;
    ax = 0x4000;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(carry)
                 : "b"(bx), "c"(sizeof header), "d"(static_cast<u16>(reinterpret_cast<u32>(header)))
                 : "memory");
    bool ok = !carry && WriteFar(handle, mode == 7 ? 0xB000 : 0xB800, static_cast<u16>(rows * 160));
    ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(bx) : "cc", "memory");
    return ok ? 0 : 1;
}
