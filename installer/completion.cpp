#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/layout.h"

namespace {

// The success box over rows 15 to 28, or the error box over rows 15 to 37.
void ShowResultBox(bool success) {
    TextView message = success ? SuccessText : InstallErrorText;
    u8 colour = success ? Green : Red;
    FillRows(Form.PromptBoxRow, success ? DialogFillCount : Form.ErrorBoxFillCount);
    DrawBox(Form.PromptBoxRow, static_cast<u8>(message.Length + 2), ResultBoxHeight, colour);
    WriteCenteredOn(PromptRow(), message);
    NewLine();
    WriteCentered(AnyKeyText);
    State.Key = static_cast<char>(NextKey());
}

}  // namespace

void ShowInstallSuccess() { ShowResultBox(true); }

void ShowInstallError() { ShowResultBox(false); }

bool MakeSavesDir() {
    ShortText& path = State.FullPath;
    ChangeDir(path);
    bool entered = TakeIoError() == 0;
    // A run short of space makes nothing: its path keeps the final
    // backslash, of which DOS makes no directory, and no parent is made
    // for a directory that will not be.
    if (!entered && !State.SpaceError) {
        // Each missing parent first.
        for (u8 end = 3; end < path.Length; ++end)
            if (path.Chars[end] == '\\') MakeDir(TextView{path.Chars, end});
        MakeDir(path);
        TakeIoError();
        ChangeDir(path);
        entered = TakeIoError() == 0;
    }
    // Stepping back fails only above a root, and is not read; nothing is
    // left pending for the configuration write.
    ChangeDir(Lit(".."));
    TakeIoError();
    return entered;
}

void FinishInstall() {
    if (!State.SpaceError) DropLastChar(State.FullPath);
    // The directory first, and the file only over one that exists: whatever
    // stops the run, the file never names a directory that is not there. So
    // a run that fails has written no file of its own, and never deletes the
    // configuration file, which may be another installer's finished one.
    State.Installed = MakeSavesDir() && !State.SpaceError && WriteConfig(State.SavesPath, State.StartDir);
    if (State.Installed)
        ShowInstallSuccess();
    else
        ShowInstallError();
}
