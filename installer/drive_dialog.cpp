#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/draw.h"

bool IsDriveLetter(char key) { return key >= 'C' && key <= 'Z'; }

bool DriveUsable() {
    u16 sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0;
    DosDiskFree(DriveNumber(State.DriveSpec.Chars[0]), sectorsPerCluster, freeClusters, bytesPerSector);
    if (sectorsPerCluster == 0xFFFF) return false;
    // Computed in 64 bits: drives of 2 GiB and more are common and must not
    // wrap round to a negative or small figure.
    State.FreeSpace = static_cast<u64>(sectorsPerCluster) * freeClusters * bytesPerSector;
    return true;
}

void SelectDrive() {
    OpenDialog(DrivePromptText, DriveInputWidth, State.DriveSpec);
    for (;;) {
        State.Key = UpperCase(static_cast<char>(NextKey()));
        if (State.Key != EnterKey) {
            if (IsDriveLetter(State.Key)) {
                ShowStatus(HelpText);
                State.DriveSpec.Chars[0] = State.Key;
                ShowInput(State.DriveSpec);
            } else {
                ShowWarning(DriveRefusedText);
            }
            continue;
        }
        bool usable = DriveUsable();
        if (!usable) {
            ShowWarning(NoDriveText);
        } else if (State.FreeSpace < SpaceThreshold) {
            ShowWarning(NoSpaceText);
            State.SpaceError = true;
        }
        if (usable) break;
    }
    FillRows(Form.PromptBoxRow, DialogFillCount);
    Pause(DriveChosenPauseMs);
}
