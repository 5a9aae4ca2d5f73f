#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/draw.h"

InstallState State;

void CaptureStartDir() {
    State.StartDrive = static_cast<u8>(DosCurrentDrive() + 1);
    GetDriveDir(State.StartDrive, State.StartDir);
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
