// INSTALL.COM's entry, called by the start-up code. It never returns: every
// way the run ends goes through ProgramExit, which puts int 1Bh back (with 0
// here, 255 at a break, 2 for a refusal).
#include "installer/installer.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos/bios.h"

extern "C" u8 DosMain() {
    CheckDosVersion();
    HookInterrupts();
    ConsoleStart();
    RunInstaller();
    ConsoleEnd();
    ProgramExit(0);
}
