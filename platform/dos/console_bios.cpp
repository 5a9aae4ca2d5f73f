// The console backend on the PC BIOS: video memory at B800h (B000h in mode
// 7), int 10h for modes, scrolling and the cursor, int 16h for keys, int 15h
// for pauses.
#include "platform/backend.h"
#include "platform/dos/bios.h"

namespace {

u8 Rows = 25;

// Video memory is reached through FS.
void LoadVideoSegment(u16 segment) { asm volatile("movw %w0, %%fs" : : "r"(segment)); }

u8 RowsFromBios() {
    u8 last = BiosByte(0x84);
    // Old CGA and MDA BIOSes leave the byte at 0: they only know 25 rows.
    if (last == 0) return 25;
    return last >= 50 ? 50 : static_cast<u8>(last + 1);
}

u16 Int16(u16 ax, bool* empty = nullptr) {
    bool zero;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(zero) : : "cc", "memory");
    if (empty) *empty = zero;
    return ax;
}

// A key word that means Ctrl-Break: the BIOS's 0000h marker, or Ctrl-C.
bool IsBreakKey(u16 key) { return key == 0 || (key & 0xFF) == 3; }

}  // namespace

bool ColourDisplay() {
    Registers r = {0x0F00, 0, 0, 0, 0};
    Int10(r);
    if ((r.ax & 0x7F) == 7) return false;
    // VGA and MCGA name the active display: 1 MDA, 5 EGA, 7 VGA and 0Bh MCGA
    // are the monochrome ones.
    r = {0x1A00, 0, 0, 0, 0};
    Int10(r);
    if ((r.ax & 0xFF) == 0x1A) {
        u8 active = static_cast<u8>(r.bx);
        return active != 1 && active != 5 && active != 7 && active != 0x0B;
    }
    // EGA: BL comes back changed, BH 1 for a monochrome monitor.
    r = {0x1200, 0x0010, 0, 0, 0};
    Int10(r);
    if ((r.bx & 0xFF) != 0x10) return (r.bx >> 8) == 0;
    // CGA or MDA: the equipment word says which display the BIOS set up.
    LoadBiosDataSegment();
    return (BiosByte(0x10) & 0x30) != 0x30;
}

u8 VideoStart(u8& column, u8& row) {
    LoadBiosDataSegment();
    Registers r = {0x0F00, 0, 0, 0, 0};
    Int10(r);
    u8 mode = static_cast<u8>(r.ax & 0x7F);
    if (mode > 3 && mode != 7) {
        r = {0x0003, 0, 0, 0, 0};
        Int10(r);
        mode = 3;
    }
    LoadVideoSegment(mode == 7 ? 0xB000 : 0xB800);
    Rows = RowsFromBios();
    r = {0x0300, 0, 0, 0, 0};
    Int10(r);
    column = static_cast<u8>((r.dx & 0xFF) + 1);
    row = static_cast<u8>((r.dx >> 8) + 1);
    if (column > 80) column = 80;
    if (row > Rows) row = Rows;
    return Rows;
}

u8 VideoSetMode(u16 mode) {
    Registers r = {0x0003, 0, 0, 0, 0};
    Int10(r);
    if (mode == 259) {
        // Load the ROM 8-by-8 font: 50 rows on VGA, 43 on EGA, ignored on CGA.
        r = {0x1112, 0, 0, 0, 0};
        Int10(r);
        // The BIOS leaves the cursor on the scan lines of the old, taller
        // cell, below the 8 lines of the new one, where it cannot be seen:
        // put it on the cell's last two lines. Mode 3 brings back the usual
        // shape by itself.
        r = {0x0100, 0, 0x0607, 0, 0};
        Int10(r);
    }
    LoadVideoSegment(0xB800);
    Rows = RowsFromBios();
    return Rows;
}

void VideoPutCell(u8 column, u8 row, u8 ch, u8 attr) {
    u32 offset = ((row - 1) * 80u + (column - 1)) * 2u;
    u16 cell = static_cast<u16>(ch | (attr << 8));
    asm volatile("movw %w0, %%fs:(%1)" : : "r"(cell), "r"(offset) : "memory");
}

void VideoScrollUp(u8 attr) {
    Registers r = {0x0601, static_cast<u16>(attr << 8), 0x0000, static_cast<u16>(((Rows - 1) << 8) | 79), 0};
    Int10(r);
}

void VideoSetCursor(u8 column, u8 row) {
    Registers r = {0x0200, 0, 0, static_cast<u16>(((row - 1) << 8) | (column - 1)), 0};
    Int10(r);
}

u16 KeyRead() {
    u16 key = Int16(0x1000);
    if (IsBreakKey(key)) BreakRaised = 1;
    // Grey keys of enhanced keyboards carry E0h where other keys have 0.
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) key &= 0xFF00;
    return key;
}

void KeyFlush() {
    for (;;) {
        bool empty;
        Int16(0x1100, &empty);
        if (empty) return;
        Int16(0x1000);
    }
}

void TimerWait(u16 milliseconds) {
    u32 micro = milliseconds * 1000u;
    bool carry;
    u16 ax = 0x8600;
    asm volatile("int $0x15"
                 : "+a"(ax), "=@ccc"(carry)
                 : "c"(static_cast<u16>(micro >> 16)), "d"(static_cast<u16>(micro))
                 : "memory");
    if (!carry) return;
    // No wait service (older BIOSes): count timer ticks, 18.2 a second.
    u32 ticks = (milliseconds * 91u + 4999u) / 5000u;
    u32 start = BiosDword(0x6C);
    while (BiosDword(0x6C) - start < ticks) {
    }
}

// Ctrl-Break raises int 1Bh the moment it is pressed; a Ctrl-C or a break
// marker in the keyboard buffer counts once it is read, in its turn.
bool BreakPending() { return BreakRaised != 0; }

void ProgramExit(u8 code) {
    UnhookInterrupts();
    u16 ax = static_cast<u16>(0x4C00 | code);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}
