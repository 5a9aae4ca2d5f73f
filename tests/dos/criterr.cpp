// CRITERR.COM: asks INSTALL.COM's critical-error handler (bios.S) what it
// answers, the way DOS asks it: hooked by HookInterrupts, raised through
// the int 24h vector with the allowed answers in AH and the error number in
// DI. DOSBox never raises int 24h itself. The file named on the command
// line gets the int 1Bh vector before hooking and after it (4 bytes each,
// offset then segment), then per case AH as given, AL as answered, the
// error number the handler noted, and the int 1Bh vector after the answer;
// last, 1 when int 23h, raised as DOS raises it for a Ctrl-C it reads, came
// back to the program with the break noted. (DOS's own int 23h would end
// the program there, with int 1Bh still pointing into it.)
// Exit code 1 when the file cannot be written.
#include "platform/backend.h"
#include "platform/dos/bios.h"
#include "platform/dos_backend.h"
#include "tests/dos/command_line.h"

extern "C" u16 CriticalCode;

namespace {

// AH bit 3: Fail allowed, bit 4: Retry, bit 5: Ignore. 0 is what a DOS
// before 3.0 gives, which knows no Fail.
const u8 Cases[] = {0x38, 0x08, 0x30, 0x10, 0x00};

u8 Report[8 + sizeof Cases * 7 + 1];
u16 Length = 0;

void Put(u8 byte) { Report[Length++] = byte; }

// The int 1Bh vector, from the vector table.
u32 BreakVector() {
    u32 vector;
    asm volatile("pushw %%fs; pushw $0; popw %%fs; movl %%fs:0x6C, %0; popw %%fs" : "=r"(vector) : : "memory");
    return vector;
}

void SetBreakVector(u32 vector) {
    asm volatile("pushw %%fs; pushw $0; popw %%fs; movl %0, %%fs:0x6C; popw %%fs" : : "r"(vector) : "memory");
}

void PutBreakVector() {
    u32 vector = BreakVector();
    for (u8 i = 0; i < 4; ++i) Put(static_cast<u8>(vector >> (8 * i)));
}

// Raises int 24h as DOS does for a critical error on drive C (AL 2) and
// returns the handler's answer. The handler may change any register's
// upper half: all count as changed.
__attribute__((noinline)) u8 RaiseCriticalError(u8 allowed, u16 error) {
    u16 ax = static_cast<u16>(allowed << 8 | 2);
    asm volatile("int $0x24" : "+a"(ax) : "D"(error) : "cc", "memory", "ebx", "ecx", "edx", "esi", "ebp");
    return static_cast<u8>(ax);
}

// Raises int 23h as DOS does when it reads a Ctrl-C; an IRET lets it carry on.
__attribute__((noinline)) void RaiseCtrlC() {
    asm volatile("int $0x23" : : : "cc", "memory", "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp");
}

}  // namespace

extern "C" u8 DosMain() {
    char name[128];
    CommandName(name);

    u32 shells = BreakVector();
    PutBreakVector();
    HookInterrupts();
    PutBreakVector();
    for (u8 i = 0; i < sizeof Cases; ++i) {
        // Hooked again after an answer that put int 1Bh back.
        SetBreakVector(shells);
        HookInterrupts();
        Put(Cases[i]);
        Put(RaiseCriticalError(Cases[i], static_cast<u16>(0x10 + i)));
        Put(static_cast<u8>(CriticalCode));
        PutBreakVector();
    }
    SetBreakVector(shells);
    HookInterrupts();
    RaiseCtrlC();
    Put(BreakPending() ? 1 : 0);
    // Whatever the handlers did, the shell gets its own vector back.
    SetBreakVector(shells);

    u16 handle = 0, done = Length;
    if (DosCreate(name, handle) != 0) ProgramExit(1);
    bool ok = DosWrite(handle, Report, done) == 0 && done == Length;
    DosClose(handle);
    ProgramExit(ok ? 0 : 1);
}
