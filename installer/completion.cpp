#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "screen/draw.h"

// The success box over rows 15 to 28, or the error box over rows 15 to 37.
void ShowResultBox(bool success) {
    FillRows(Form.PromptBoxRow, success ? DialogFillCount : Form.ErrorBoxFillCount);
    DrawPromptBox(success ? SuccessText : InstallErrorText, ResultBoxHeight, success ? Green : Red);
    NewLine();
    WriteCentered(AnyKeyText);
    State.Key = static_cast<char>(NextKey());
}

bool MakeSavesDir(u8& firstMade) {
    ShortText& path = State.FullPath;
    firstMade = 0;
    ChangeDir(path);
    bool entered = TakeIoError() == 0;
    // A run short of space makes nothing: its path keeps the final
    // backslash, of which DOS makes no directory, and no parent is made
    // for a directory that will not be.
    if (!entered && !State.SpaceError) {
        // Each missing parent first. Once one is made, all below it are new.
        for (u16 end = 3; end <= path.Length; ++end) {
            if (end < path.Length && path.Chars[end] != '\\') continue;
            MakeDir(TextView{path.Chars, static_cast<u8>(end)});
            if (TakeIoError() == 0 && firstMade == 0) firstMade = static_cast<u8>(end);
        }
        ChangeDir(path);
        entered = TakeIoError() == 0;
    }
    // Stepping back fails only above a root, and is not read; nothing is
    // left pending for the configuration write.
    ChangeDir(Lit(".."));
    TakeIoError();
    return entered;
}

void RemoveMadeDirs(u8 firstMade) {
    ShortText& path = State.FullPath;
    // The saves drive's root first: DOS removes no drive's current
    // directory, and MakeSavesDir left the drive in one of them.
    ChangeDir(State.DriveSpec);
    // Level by level up the path, which is cut as it goes: to the backslash
    // before each name. "X:\" stops it.
    while (path.Length >= firstMade) {
        RemoveDir(path);
        do DropLastChar(path);
        while (path.Chars[path.Length] != '\\');
    }
}

void FinishInstall() {
    ShortText& path = State.FullPath;
    if (!State.SpaceError) DropLastChar(path);
    bool installed = false;
    // A path DOS cannot hold is refused before anything is made: on DOS the
    // parents that fit would be made and the rest would fail.
    if (path.Length <= MaxDirPath) {
        // The directory first, and the file only over one that exists:
        // whatever stops the run, the file never names a directory that is
        // not there. A run that stops before the write has touched no
        // configuration file. The write replaces whatever holds the name
        // (a file the probe could not read, or another installer's finished
        // in the meantime) only with a file read back whole; a failure
        // between taking the old one away and the rename leaves no
        // configuration file, never a part of one.
        bool entered = MakeSavesDir(State.FirstMade);
        State.SavesDir = entered ? SavesDirEntered : SavesDirMissing;
        u8 written = entered && !State.SpaceError ? WriteConfig(State.SavesPath, State.StartDir) : ConfigNotWritten;
        installed = written == ConfigWritten;
        // A run that fails leaves no directory of its own behind, only
        // those that were there before or have gained something meanwhile;
        // but while its file may be under the configuration's name (renamed,
        // and then not read back), they stay: that file would name them.
        // What was removed is what the disk answered: a directory that was
        // no longer empty stays.
        if (!installed && State.FirstMade != 0 && written != ConfigUnconfirmed) {
            RemoveMadeDirs(State.FirstMade);
            if (TakeIoError() == 0 && entered) State.SavesDir = SavesDirRemoved;
        }
        // Back where the run started before the box waits: a break there
        // leaves the start drive and directory current.
        ChangeDir(State.StartDir);
        TakeIoError();
    }
    State.Installed = installed;
    ShowResultBox(installed);
}
