// The MS-DOS backend's own declarations: the routines of bios.S and start.S
// beyond platform/backend.h, and the int 21h call. Only platform/dos/
// includes this.
#pragma once
#include "platform/types.h"

struct Registers {
    u16 ax, bx, cx, dx;
    u32 si;
};

// Set by the interrupt handlers (bios.S).
extern "C" volatile u8 BreakRaised;
extern "C" volatile u16 CriticalCode;

// The offset of a near pointer in the program's one segment.
inline u16 Near(const void* pointer) { return static_cast<u16>(reinterpret_cast<u32>(pointer)); }

// Returns the carry flag: set when the service failed.
inline bool Int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 : "S"(r.si)
                 : "memory", "di");
    return carry;
}

// Ends the program at once with exit code 2, the line (ending in '$') on the
// DOS console, nothing else changed (start.S).
extern "C" [[noreturn]] void RefuseToRun(const char* line);

// False for a monochrome display (MDA, Hercules, a monochrome EGA or VGA),
// which cannot show the colour form at B800h. CGA passes: it shows the form
// on 25 rows.
bool ColourDisplay();

// Hooks int 1Bh, 23h and 24h; ProgramExit puts 1Bh back (DOS restores 23h
// and 24h itself when the program ends, but not 1Bh).
void HookInterrupts();
