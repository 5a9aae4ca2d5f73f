#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/draw.h"

bool IsDriveLetter(char key) { return key >= 'C' && key <= 'Z'; }

namespace {

// The figures of the drive last asked, kept here rather than on the stack:
// the DOS program reaches a fixed address in fewer bytes.
DiskSpace Space;

}  // namespace

bool ShortOfSpace(const DiskSpace& space) {
    // The three figures' product passes 32 bits on drives of 4 GiB and
    // more, and must not wrap round to a small figure. A cluster's bytes
    // fit (at most 65535 * 65535); counted only up to the threshold, which
    // decides the same, times the free clusters they stay below
    // 2050 * 65536.
    u32 clusterBytes = static_cast<u32>(space.SectorsPerCluster) * space.BytesPerSector;
    if (clusterBytes > SpaceThreshold) clusterBytes = SpaceThreshold;
    return clusterBytes * space.FreeClusters < SpaceThreshold;
}

bool DriveUsable() {
    DosDiskFree(DriveNumber(State.DriveSpec.Chars[0]), Space);
    if (Space.SectorsPerCluster == 0xFFFF) return false;
    State.SpaceError = ShortOfSpace(Space);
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
        } else if (State.SpaceError) {
            ShowWarning(NoSpaceText);
        }
        if (usable) break;
    }
    FillRows(Form.PromptBoxRow, DialogFillCount);
    Pause(DriveChosenPauseMs);
}
