#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/layout.h"

namespace {

void ShowResultBox(u8 fillCount, TextView message, u8 colour) {
    FillRows(15, fillCount);
    DrawBox(15, static_cast<u8>(message.Length + 2), 4, colour);
    MoveCursor(1, 16);
    WriteCentered(message);
    NewLine();
    WriteCentered(AnyKeyText);
    State.Key = static_cast<char>(NextKey());
}

}  // namespace

void ShowInstallSuccess() { ShowResultBox(13, SuccessText, Green); }

void ShowInstallError() { ShowResultBox(22, InstallErrorText, Red); }

void MakeSavesDir() {
    ChangeDir(State.FullPath);
    if (TakeIoError() != 0) {
        MakeDir(State.FullPath);
        ChangeDir(State.FullPath);
    }
    ChangeDir(Lit(".."));
}

void FinishInstall() {
    bool written = false;
    if (!State.SpaceError) {
        WriteConfig(State.SavesPath, State.StartDir);
        DropLastChar(State.FullPath);
        // A write that failed must not be reported as an installation, and
        // must not leave a part-written file behind for the next probe to
        // take as one. Its code stays pending for MakeSavesDir.
        written = PendingIoError == 0;
        if (!written) DiscardConfig();
    }
    if (written)
        ShowInstallSuccess();
    else
        ShowInstallError();
    MakeSavesDir();
}
