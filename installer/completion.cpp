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
    FillRows(PromptBoxRow, success ? DialogFillCount : ErrorBoxFillCount);
    DrawBox(PromptBoxRow, static_cast<u8>(message.Length + 2), ResultBoxHeight, colour);
    WriteCenteredOn(PromptRow, message);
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
    // A failed configuration write is still pending here and takes the
    // making branch too; making an existing directory fails harmlessly.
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
    ChangeDir(Lit(".."));
    return entered;
}

void FinishInstall() {
    bool written = false;
    if (!State.SpaceError) {
        written = WriteConfig(State.SavesPath, State.StartDir);
        DropLastChar(State.FullPath);
    }
    State.Installed = MakeSavesDir() && written;
    // A file that names a directory that is not there would stop the next
    // start from asking again.
    if (written && !State.Installed) DiscardConfig();
    if (State.Installed)
        ShowInstallSuccess();
    else
        ShowInstallError();
}
