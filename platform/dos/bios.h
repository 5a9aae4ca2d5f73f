// Small helpers for the MS-DOS backend: BIOS and DOS interrupts, far memory.
// Only platform/dos/ includes this.
#pragma once
#include "platform/types.h"

struct Registers {
    u16 ax, bx, cx, dx;
    u32 si;
};

// Set by the interrupt handlers (handlers.S).
extern "C" volatile u8 BreakRaised;
extern "C" volatile u16 CriticalCode;

// The offset of a near pointer in the program's one segment.
inline u16 Near(const void* pointer) { return static_cast<u16>(reinterpret_cast<u32>(pointer)); }

inline void Int10(Registers& r) {
    // Some BIOSes destroy BP in the scroll service.
    asm volatile("push %%bp; int $0x10; pop %%bp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "cc", "memory", "si", "di");
}

// Returns the carry flag: set when the service failed.
inline bool Int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 : "S"(r.si)
                 : "memory", "di");
    return carry;
}

// The BIOS data area at 0040h, reached through GS (the compiler never uses
// GS or FS, so they keep what is loaded into them).
inline void LoadBiosDataSegment() { asm volatile("movw %w0, %%gs" : : "r"(0x40)); }
inline u8 BiosByte(u16 offset) {
    u8 value;
    asm volatile("movb %%gs:(%1), %0" : "=q"(value) : "r"(static_cast<u32>(offset)) : "memory");
    return value;
}
inline u32 BiosDword(u16 offset) {
    u32 value;
    asm volatile("movl %%gs:(%1), %0" : "=r"(value) : "r"(static_cast<u32>(offset)) : "memory");
    return value;
}

// Ends the program at once with exit code 2, the line (ending in '$') on the
// DOS console, nothing else changed (start.S).
extern "C" [[noreturn]] void RefuseToRun(const char* line);

// False for a monochrome display (MDA, Hercules, a monochrome EGA or VGA),
// which cannot show the colour form at B800h. CGA passes: it shows the form
// on 25 rows.
bool ColourDisplay();

// Hooks int 1Bh, 23h and 24h; Unhook puts 1Bh back (DOS restores 23h and
// 24h itself when the program ends, but not 1Bh).
void HookInterrupts();
void UnhookInterrupts();
