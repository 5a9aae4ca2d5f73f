#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/draw.h"

InstallState State;

// A start directory that cannot be read could not be made current again at
// the end, nor recorded: the run stops before anything is drawn.
void CaptureStartDir() {
    State.StartDrive = static_cast<u8>(DosCurrentDrive() + 1);
    if (!GetDriveDir(State.StartDrive, State.StartDir)) RefuseStartDir();
}

void RestoreScreen() {
    SetTextMode(TextMode);
    CurrentAttr = Attr(LightGrey, Black);
    ClearScreen();
    ChangeDir(State.StartDir);
}

void RunInstaller() {
    SetText(State.DriveSpec, Lit("C:\\"));
    SetText(State.PathName, Lit("QELSAVES\\"));
    State.SpaceError = false;
    State.AlreadyInstalled = ProbeConfig();
    if (State.AlreadyInstalled) return;
    CaptureStartDir();
    DrawMainScreen();
    SelectDrive();
    EnterPath();
    FinishInstall();
    RestoreScreen();
}
