#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/layout.h"

bool IsDriveLetter(char key) { return key >= 'C' && key <= 'Z'; }

bool DriveUsable() {
    u16 sectorsPerCluster = 0, freeClusters = 0, bytesPerSector = 0;
    DosDiskFree(static_cast<u8>(State.DriveSpec.Chars[0] - 64), sectorsPerCluster, freeClusters, bytesPerSector);
    if (sectorsPerCluster == 0xFFFF) return false;
    // Computed in 64 bits: drives of 2 GiB and more are common and must not
    // wrap round to a negative or small figure.
    State.FreeSpace = static_cast<u64>(sectorsPerCluster) * freeClusters * bytesPerSector;
    return true;
}

void SelectDrive() {
    DrawBox(15, static_cast<u8>(DrivePromptText.Length + 2), 3, Red);
    MoveCursor(1, 16);
    WriteCentered(DrivePromptText);
    ShowStatus(HelpText);
    DrawBox(22, 10, 3, Blue);
    MoveCursor(1, 23);
    WriteCentered(State.DriveSpec);
    for (;;) {
        State.Key = UpperCase(static_cast<char>(NextKey()));
        if (State.Key != EnterKey) {
            if (IsDriveLetter(State.Key)) {
                ShowStatus(HelpText);
                State.DriveSpec.Chars[0] = State.Key;
                MoveCursor(1, 23);
                WriteCentered(State.DriveSpec);
            } else {
                SetForeground(Red);
                ShowStatus(DriveRefusedText);
                SetForeground(Yellow);
            }
            continue;
        }
        SetForeground(Red);
        if (DriveUsable()) {
            if (State.FreeSpace < SpaceThreshold) {
                ShowStatus(NoSpaceText);
                State.SpaceError = true;
            }
        } else {
            ShowStatus(NoDriveText);
        }
        SetForeground(Yellow);
        if (DriveUsable()) break;
    }
    FillRows(15, 13);
    Pause(1000);
}
