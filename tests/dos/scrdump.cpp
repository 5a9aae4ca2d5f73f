// SCRDUMP.COM: writes the text screen to the file named on its command line,
// so a test can read back on the host what the PC showed: one byte each for
// the rows, the cursor column and the cursor row (counted from 1), the video
// mode, and the first and last scan line of the cursor as the video card's
// CRT controller has them; the 4 bytes of the int 1Bh (Ctrl-Break) vector
// (offset, segment), so that a test sees whether a program left it hooked;
// then every cell of video memory (character, attribute), at B000h in mode
// 7 and B800h otherwise. When the key watcher is resident (keywatch.S), its
// notes follow: their count, then each note. Exit code 1 when the file
// cannot be written.
//
// SCRDUMP /W makes the key watcher resident instead, for the programs run
// after it.
#include "platform/dos/bios.h"
#include "platform/dos_backend.h"
#include "tests/dos/command_line.h"

namespace {

const u16 HeaderSize = 10;
// The header, at most 255 rows of 80 cells of two bytes, and the key
// watcher's count and notes.
u8 Dump[HeaderSize + 255 * 160 + 1 + 40 * 8];

// A register of the CRT controller (index port, then data port + 1).
u8 Crtc(u16 port, u8 index) {
    u8 value;
    asm volatile("outb %%al, %%dx; incw %%dx; inb %%dx, %%al" : "=a"(value), "+d"(port) : "a"(index) : "memory");
    return value;
}

// Copies count bytes from segment:from to the dump at to. FS is free here:
// the compiler never uses it.
// Inline: four arguments would not all go in registers.
[[gnu::always_inline]] inline void CopyFar(u16 segment, u16 from, u16 to, u16 count) {
    asm volatile("movw %w0, %%fs" : : "r"(segment));
    for (u16 i = 0; i < count; ++i) {
        u8 value;
        asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(static_cast<u32>(from + i)) : "memory");
        Dump[to + i] = value;
    }
}

}  // namespace

// keywatch.S
[[noreturn]] void KeyWatchInstall();
u16 KeyWatchSegment();
extern "C" u8 KeyWatchCount;
extern "C" u8 KeyWatchTable[];

extern "C" u8 DosMain() {
    char name[128];
    CommandName(name);
    if (name[0] == '/' && (name[1] == 'W' || name[1] == 'w') && name[2] == 0) KeyWatchInstall();

    u8 rows = static_cast<u8>(BiosDataByte(0x84) + 1);
    if (rows == 1) rows = 25;
    u8 mode = BiosDataByte(0x49);
    u16 crtc = mode == 7 ? 0x3B4 : 0x3D4;
    Dump[0] = rows;
    Dump[1] = static_cast<u8>(BiosDataByte(0x50) + 1);
    Dump[2] = static_cast<u8>(BiosDataByte(0x51) + 1);
    Dump[3] = mode;
    Dump[4] = static_cast<u8>(Crtc(crtc, 0x0A) & 0x1F);
    Dump[5] = static_cast<u8>(Crtc(crtc, 0x0B) & 0x1F);
    CopyFar(0, 0x1B * 4, 6, 4);
    u16 cells = static_cast<u16>(rows * 160);
    CopyFar(mode == 7 ? 0xB000 : 0xB800, 0, HeaderSize, cells);
    u16 size = static_cast<u16>(HeaderSize + cells);
    // The watcher's notes are at the same offsets in its copy of this program.
    if (u16 watcher = KeyWatchSegment()) {
        CopyFar(watcher, static_cast<u16>(reinterpret_cast<u32>(&KeyWatchCount)), size, 1);
        u16 notes = static_cast<u16>(Dump[size] * 8);
        CopyFar(watcher, static_cast<u16>(reinterpret_cast<u32>(KeyWatchTable)), static_cast<u16>(size + 1), notes);
        size = static_cast<u16>(size + 1 + notes);
    }

    u16 handle = 0, done = 0;
    if (DosCreate(name, handle) != 0) return 1;
    bool ok = DosWrite(handle, Dump, size, done) == 0 && done == size;
    DosClose(handle);
    return ok ? 0 : 1;
}
