// INSTALL.COM's entry, called by the start-up code; returns the exit code.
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
