#include "platform/dos/bios.h"

extern "C" void OnBreakInterrupt();
extern "C" void OnCriticalError();

namespace {

u16 SavedBreakOffset = 0;
u16 SavedBreakSegment = 0;
bool Hooked = false;

void SetVector(u8 number, void (*handler)()) {
    Registers r = {static_cast<u16>(0x2500 | number), 0, 0, Near(reinterpret_cast<const void*>(handler)), 0};
    Int21(r);
}

}  // namespace

void HookInterrupts() {
    // Function 35h answers in ES:BX; the compiler expects ES to stay equal
    // to DS, so ES is saved and restored within the statement.
    u16 ax = 0x351B, offset, segment;
    asm volatile("push %%es; int $0x21; movw %%es, %1; pop %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset)
                 :
                 : "memory");
    SavedBreakOffset = offset;
    SavedBreakSegment = segment;
    Hooked = true;
    SetVector(0x1B, OnBreakInterrupt);
    SetVector(0x23, OnBreakInterrupt);
    SetVector(0x24, OnCriticalError);
}

void UnhookInterrupts() {
    if (!Hooked) return;
    Hooked = false;
    u16 ax = 0x251B;
    asm volatile("push %%ds; movw %w1, %%ds; int $0x21; pop %%ds"
                 : "+a"(ax)
                 : "r"(SavedBreakSegment), "d"(SavedBreakOffset)
                 : "memory");
}
