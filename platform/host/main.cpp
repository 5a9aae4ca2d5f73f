// The installer as a Linux terminal program: MS-DOS drives are host folders
// (DOS_DRIVES), the PC screen is shown in the terminal.
#include <strings.h>

#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/dos_services.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/host/drive_table.h"
#include "platform/host/drives.h"
#include "platform/host/fail.h"
#include "platform/host/quoted.h"
#include "platform/host/terminal.h"
#include "platform/host/video_memory.h"
#include "screen/layout.h"

namespace {

const char VersionText[] = "MORVEL-INSTALLATION 1.0 (Linux terminal build)";

const char* ProgramName = "installer";
// The folder the program was started in, as the host names it.
std::string StartFolder;
// --quiet: no outcome line at the end.
bool Quiet = false;

void PrintUsage(const std::string& defaultC) {
    // Both come from outside (the command's name, HOME or XDG_DATA_HOME):
    // shown escaped, so nothing in them acts on the terminal.
    std::string name = Printable(ProgramName), folder = Printable(defaultC);
    std::printf(
        "Usage: %s [--quiet]\n"
        "       %s --help | --version\n"
        "\n"
        "MORVEL-INSTALLATION: asks for a hard-disk drive and a saves directory, writes\n"
        "C:\\QELOX001.CFG and makes the directory. When that file already holds a record\n"
        "the program ends at once without drawing anything.\n"
        "\n"
        "  -q, --quiet    no outcome line on stderr at the end\n"
        "  -h, --help     this text\n"
        "      --version  the program's version\n"
        "\n"
        "Environment:\n"
        "  DOS_DRIVES   MS-DOS drives as host folders: entries X=PATH[,free=BYTES][,notready]\n"
        "               separated by ';'. Drive C is required. free= fixes the free bytes the\n"
        "               drive reports (and lets writes fill it); notready is a drive without\n"
        "               a disk. Example: DOS_DRIVES='C=/tmp/c;D=/tmp/d;E=/tmp/e,free=2048'\n"
        "               When unset, drive C is %s (made on first use).\n"
        "  DOS_ADAPTER  vga (50-row form), ega (43 rows) or cga (25 rows). Unset: the\n"
        "               largest whose form fits the terminal at start (VGA's needs\n"
        "               80x43, CGA's 80x25).\n"
        "  DOS_PALETTE  vga (default): the PC's colours; with 8 or 16 colours an xterm's\n"
        "               own are set to them and put back at the end. terminal: the\n"
        "               terminal's own colours.\n"
        "  NO_COLOR     when set and not empty, the form is drawn without colours.\n"
        "\n"
        "Keys: a drive letter C-Z and Enter; then the directory (A-Z, 0-9, \\, _) with\n"
        "Backspace to correct and Enter to accept; any key closes the result box.\n"
        "Ctrl-C is the PC's Ctrl-Break: it stops the program at once. Ctrl-Z suspends.\n"
        "\n"
        "At the end one line on stderr says what happened, in host paths.\n"
        "Exit codes: 0 done (or already installed), 255 stopped by Ctrl-C,\n"
        "2 a bad argument or setting, or no terminal to draw on.\n",
        name.c_str(), name.c_str(), folder.c_str());
}

std::string TextOf(TextView text) { return std::string(text.Chars, text.Length); }

// A DOS path as the user finds it: the host path it stands for, or the DOS
// path itself where none can be found (a drive not ready, or whose folder
// could not be opened).
std::string Shown(const std::string& dosPath) {
    std::string host = HostPathOf(dosPath);
    return Quoted(host.empty() ? dosPath : host);
}

// The outcome of the run in host terms, for the line on stderr: what the run
// decided, as its state record holds it, said with host paths.
std::string Outcome(u8 exitCode) {
    std::string config = Shown(TextOf(ConfigName));
    // The run sets Installed only once the file is whole and the saves
    // directory is there, before the result box waits for its key.
    if (exitCode == 255)
        return State.Installed ? "stopped by Ctrl-C after " + config + " was written"
                               : "stopped by Ctrl-C; " + config + " was not written";
    if (State.AlreadyInstalled) return "already installed: " + config + " exists; delete it to install again";
    std::string saves = Shown(TextOf(State.SavesPath));
    if (State.Installed) return "installed: " + config + ", saves directory " + saves;
    if (State.SpaceError)
        return "not installed: drive " + TextOf(State.DriveSpec).substr(0, 2) + " (" +
               Shown(TextOf(State.DriveSpec)) + ") has fewer than " + std::to_string(SpaceThreshold) + " bytes free";
    if (State.SavesDir == SavesDirNotTried)
        return "not installed: the saves directory " + Quoted(TextOf(State.FullPath)) + " is longer than the " +
               std::to_string(MaxDirPath) + " characters MS-DOS can hold; nothing was made";
    // The directory comes first: a link in its place is no directory to the
    // run either. The file follows only over one that is there, and when it
    // cannot be written the directories the run made are taken away again
    // (each only while empty, and not while its file may be in place).
    if (State.SavesDir == SavesDirMissing) return "not installed: the saves directory " + saves + " could not be made";
    return "not installed: " + config + " could not be written" +
           (State.SavesDir == SavesDirRemoved ? "; the saves directory it made was removed again"
            : State.FirstMade != 0            ? "; the saves directory it made stays"
                                              : "");
}

// What the DOS view of the run hides: said after the outcome.
std::string Notes() {
    std::string notes;
    if (UnreadFreeSpaceLetter != 0) {
        std::string drive = std::string(1, UnreadFreeSpaceLetter) + ":";
        notes += "; the free space of drive " + drive + " (" + Shown(drive + "\\") +
                 ") could not be read, so it was shown as a drive that does not exist";
    }
    // Not found is not absent where a folder could not be read.
    if (UnreadDriveLetter != 0) {
        std::string drive = std::string(1, UnreadDriveLetter) + ":";
        notes += "; a folder of drive " + drive + " (" + Shown(drive + "\\") +
                 ") could not be read (no permission, or too many open files)";
    }
    if (StartedOutsideDrives && TerminalWasUsed())
        notes += "; started outside every drive's folder, so the start directory is C:\\";
    // A start folder whose DOS path is longer than MS-DOS holds, or with a
    // name DOS cannot hold, is recorded as its drive's root; one whose cut
    // name stands for another folder is said too.
    std::string startDir = TextOf(State.StartDir);
    if (!StartedOutsideDrives && TerminalWasUsed() && !CurrentDirUnfitName.empty())
        notes += "; the start folder " + Quoted(StartFolder) + " has a name DOS cannot hold (" +
                 Quoted(CurrentDirUnfitName) + "), so the start directory is recorded as " + Quoted(startDir);
    else if (!StartedOutsideDrives && TerminalWasUsed() && CurrentDirTooLong)
        notes += "; the start folder's path is longer than the " + std::to_string(MaxDirPath) +
                 " characters MS-DOS can hold, so the start directory is recorded as " + Quoted(startDir);
    else if (!StartedOutsideDrives && TerminalWasUsed() && !StartFolder.empty() && HostPathOf(startDir) != StartFolder)
        notes += "; the start directory is recorded as " + Quoted(startDir) + ", which does not name " +
                 Quoted(StartFolder) + ": DOS cannot hold that folder's name";
    // The paths said are the drives' folders as they were named at the
    // start; a folder moved or replaced since is no longer there.
    std::string letters = "C";
    char chosen = State.DriveSpec.Chars[0];
    if (TerminalWasUsed() && chosen != 'C') letters += chosen;
    for (char letter : letters) {
        std::string now;
        if (!DriveFolderMoved(letter, now)) continue;
        notes += std::string("; drive ") + letter + ":'s folder was moved or replaced during the run: " +
                 (now.empty() ? "the folder the run used is gone" : "the run used the folder now at " + Quoted(now)) +
                 ", not " + Quoted(Drives[DriveNumber(letter) - 1].Root);
    }
    return notes;
}

// Which form the run was shown on, for the outcome line.
std::string FormShown() {
    std::string name = AdapterName(HostAdapter);
    for (char& ch : name) ch = static_cast<char>(ch - 'a' + 'A');
    return "; form: " + name + ", " + std::to_string(AdapterRows(HostAdapter)) + " rows";
}

[[noreturn]] void Refuse(const std::string& why) {
    SayLine(why);
    std::exit(2);
}

}  // namespace

[[noreturn]] void Fail(const std::string& why) {
    RestoreTerminal();
    // Refused: drive C's default folder, made for this run, goes again.
    RemoveMadeDriveFolders();
    // A configuration file that could not be read may be there: the run
    // did not find it absent.
    std::string unread;
    if (UnreadDriveLetter != 0) unread = std::string("; a folder of drive ") + UnreadDriveLetter + ": could not be read either";
    SayLine(why + unread);
    std::exit(2);
}

[[noreturn]] void RefuseStartDir() { Fail("not installed: the start directory could not be read"); }

[[noreturn]] void ProgramExit(u8 code) {
    bool shown = TerminalWasUsed();
    RestoreTerminal();
    // A shell shows an interrupted command's "^C" and line break on its own
    // screen; the PC's is on the form, which is gone now.
    if (code == 255 && shown) ShowBreakOnShell();
    if (!Quiet) SayLine(Outcome(code) + Notes() + (FormWasShown() ? FormShown() : ""));
    std::exit(code);
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (const char* slash = std::strrchr(argv[0], '/')) ProgramName = slash + 1;
    else if (*argv[0]) ProgramName = argv[0];
    DriveCFolder defaultC = DefaultDriveC(argv[0]);
    bool options = true;  // "--" ends them: what follows is an argument
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options || argument.size() < 2 || argument[0] != '-')
            Refuse("unexpected argument " + QuotedSetting(argument) + " (the program takes no file or folder names); see " +
                   ProgramName + " --help");
        if (argument == "--") {
            options = false;
        } else if (argument == "--help" || argument == "-h") {
            std::string name = ProgramName;
            PrintUsage(defaultC.Path.empty() ? "$XDG_DATA_HOME/" + name + "/C, or $HOME/.local/share/" + name + "/C"
                                             : defaultC.Path);
            return 0;
        } else if (argument == "--version") {
            std::printf("%s\n", VersionText);
            return 0;
        } else if (argument == "--quiet" || argument == "-q") {
            Quiet = true;
        } else {
            Refuse("unknown option " + QuotedSetting(argument) + "; see " + ProgramName + " --help");
        }
    }

    const char* adapter = std::getenv("DOS_ADAPTER");
    if (!adapter || !*adapter) {
        PickAdapterToFit();
    } else if (strcasecmp(adapter, "vga") == 0) {
        HostAdapter = Adapter::Vga;
    } else if (strcasecmp(adapter, "ega") == 0) {
        HostAdapter = Adapter::Ega;
    } else if (strcasecmp(adapter, "cga") == 0) {
        HostAdapter = Adapter::Cga;
    } else {
        Refuse("DOS_ADAPTER=" + QuotedSetting(adapter) + ": use vga, ega or cga");
    }
    for (Adapter each : {Adapter::Vga, Adapter::Ega, Adapter::Cga})
        SetFormRows(each, FormLayoutFor(AdapterRows(each)).StatusRow);
    const char* palette = std::getenv("DOS_PALETTE");
    if (palette && *palette && strcasecmp(palette, "terminal") == 0)
        UseTerminalColours();
    else if (palette && *palette && strcasecmp(palette, "vga") != 0)
        Refuse("DOS_PALETTE=" + QuotedSetting(palette) + ": use vga or terminal");

    std::string error;
    if (!ConfigureDrives(std::getenv("DOS_DRIVES"), defaultC, error)) Refuse(error);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) StartFolder = cwd;

    // What a line at an early end says of the file: written once the run
    // has put it in place (State.Installed), before the result box.
    std::string config = Shown(TextOf(ConfigName));
    DescribeRun(&State.Installed, "after " + config + " was written", config + " was not written", Quiet);
    InstallTerminalSignals();
    ResetHostScreen();
    ConsoleStart();
    RunInstaller();
    ConsoleEnd();
    ProgramExit(0);
}
