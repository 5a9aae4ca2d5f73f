// DOS_DRIVES and drive C's default folder: the host folders the drive
// letters stand for, checked and opened before the run, and the start drive
// and directory taken from the host's current directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dos_backend.h"
#include "platform/host/drive_table.h"
#include "platform/host/drives.h"
#include "platform/host/quoted.h"
#include "platform/host/retry.h"

bool StartedOutsideDrives = false;

namespace {

// The folders MakeFolders made for drive C, in the order made.
std::vector<std::string> MadeFolders;

bool Within(const std::string& path, const std::string& root) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool IsDir(const std::string& path) {
    struct stat st;
    return Retried([&] { return stat(path.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// A whole number of bytes that fits in 64 bits.
bool ParseBytes(const std::string& text, u64& value) {
    if (text.empty()) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        u64 digit = static_cast<u64>(ch - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Makes path's folders below base, an existing folder that is not made here.
// On failure errno says why.
bool MakeFolders(const std::string& base, const std::string& path) {
    std::string sofar = base;
    for (const std::string& part : Split(path.substr(base.size()), '/')) {
        if (part.empty()) continue;
        sofar += "/" + part;
        if (Retried([&] { return mkdir(sofar.c_str(), 0777); }) == 0)
            MadeFolders.push_back(sofar);
        else if (errno != EEXIST)
            return false;
    }
    if (IsDir(path)) return true;
    errno = ENOTDIR;
    return false;
}

// The value of an environment setting that names a folder, which must be an
// absolute path; empty, with the reason in problem, when it is not one.
std::string AbsoluteSetting(const char* name, std::string& problem) {
    const char* value = std::getenv(name);
    if (!value)
        problem = std::string(name) + " is not set";
    else if (!*value)
        problem = std::string(name) + " is empty";
    else if (value[0] != '/')
        problem = std::string(name) + "=" + QuotedSetting(value) + " is not an absolute path";
    else
        return value;
    return "";
}

// Makes current the drive whose folder holds the host's current directory
// (the deepest one), at the matching directory; otherwise C at its root.
void AdoptHostDirectory() {
    Current = 2;
    StartedOutsideDrives = true;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    size_t best = 0;
    for (u8 d = 0; d < 26; ++d) {
        const HostDrive& drive = Drives[d];
        if (drive.Mapped && Within(cwd, drive.Root) && drive.Root.size() >= best) {
            best = drive.Root.size();
            Current = d;
        }
    }
    HostDrive& drive = Drives[Current];
    if (!Within(cwd, drive.Root)) return;
    StartedOutsideDrives = false;
    std::string rest = std::string(cwd).substr(drive.Root.size());
    for (const std::string& part : Split(rest, '/'))
        if (!part.empty()) drive.Dir.push_back(part);
}

}  // namespace

DriveCFolder DefaultDriveC(const char* programName) {
    const char* slash = std::strrchr(programName, '/');
    std::string below = std::string(slash ? slash + 1 : programName) + "/C";
    DriveCFolder folder;
    std::string dataProblem, homeProblem;
    folder.Setting = "XDG_DATA_HOME";
    folder.Base = AbsoluteSetting(folder.Setting, dataProblem);
    if (folder.Base.empty()) {
        folder.Setting = "HOME";
        folder.Base = AbsoluteSetting(folder.Setting, homeProblem);
        below = ".local/share/" + below;
    }
    if (folder.Base.empty())
        folder.Unusable = dataProblem + " and " + homeProblem;
    else
        folder.Path = folder.Base + "/" + below;
    return folder;
}

bool ConfigureDrives(const char* value, const DriveCFolder& defaultC, std::string& error) {
    HostDrive parsed[26];
    if (!value) {
        // Drive C in the user's data folder, which the user never named:
        // say where it is and which settings put it there.
        const char* where =
            "drive C is $XDG_DATA_HOME/installer/C, or $HOME/.local/share/installer/C without XDG_DATA_HOME";
        if (defaultC.Path.empty()) {
            error = "no folder for drive C: " + defaultC.Unusable + " (" + where +
                    "); set one of them to an absolute path, or map C with DOS_DRIVES";
            return false;
        }
        std::string why;
        struct stat base;
        char real[PATH_MAX];
        errno = 0;
        if (Retried([&] { return stat(defaultC.Base.c_str(), &base); }) != 0 || !S_ISDIR(base.st_mode))
            why = std::string(defaultC.Setting) + "=" + Quoted(defaultC.Base) +
                  (errno == 0        ? " is not a folder"
                   : errno == ENOENT ? " does not exist"
                                     : ": " + std::string(std::strerror(errno)));
        else if (!MakeFolders(defaultC.Base, defaultC.Path) || !RetriedPointer([&] { return realpath(defaultC.Path.c_str(), real); }))
            why = std::strerror(errno);
        if (!why.empty()) {
            // Refused: whatever was made on the way goes again.
            RemoveMadeDriveFolders();
            error = "cannot make drive C's folder " + Quoted(defaultC.Path) + ": " + why + " (" + where +
                    "; set XDG_DATA_HOME or HOME to a folder you can write, or map C with DOS_DRIVES)";
            return false;
        }
        parsed[2].Root = real;
        parsed[2].Mapped = true;
    }
    std::vector<std::string> entries = value ? Split(value, ';') : std::vector<std::string>();
    for (size_t place = 1; place <= entries.size(); ++place) {
        const std::string& entry = entries[place - 1];
        if (entry.empty()) continue;
        // Named by its place too: a long one is shown cut.
        auto bad = [&](const std::string& why) {
            error = "DOS_DRIVES entry " + std::to_string(place) + " of " + std::to_string(entries.size()) + ", " +
                    QuotedSetting(entry) + ": " + why;
            return false;
        };
        std::vector<std::string> fields = Split(entry, ',');
        const std::string& head = fields[0];
        u8 number = DriveNumber(UpperCase(head[0]));  // head[0] is 0 in an empty head
        if (head.size() < 3 || head[1] != '=' || number < 1 || number > 26)
            return bad("expected X=PATH with X a drive letter");
        HostDrive& drive = parsed[number - 1];
        if (drive.Mapped) return bad(std::string("drive ") + DriveLetter(number) + " is mapped twice");
        std::string folder = head.substr(2);
        for (size_t i = 1; i < fields.size(); ++i) {
            if (fields[i] == "notready") {
                drive.NotReady = true;
            } else if (fields[i].compare(0, 5, "free=") == 0) {
                if (!ParseBytes(fields[i].substr(5), drive.Free))
                    return bad("bad value " + QuotedSetting(fields[i].substr(5)) +
                               " for free= (a whole number of bytes, from 0 to 18446744073709551615)");
                drive.FixedFree = true;
            } else {
                return bad("unknown option " + QuotedSetting(fields[i]) + " (use free=BYTES or notready)");
            }
        }
        char real[PATH_MAX];
        if (!RetriedPointer([&] { return realpath(folder.c_str(), real); }) || !IsDir(real))
            return bad("folder " + QuotedSetting(folder) + " does not exist or is not a folder");
        drive.Root = real;
        drive.Mapped = true;
    }
    if (!parsed[2].Mapped) {
        error = "DOS_DRIVES maps no drive C (the configuration file lives on C), e.g. DOS_DRIVES='C=/path/to/folder'";
        return false;
    }
    CloseAllFiles();
    for (u8 d = 0; d < 26; ++d) {
        if (Drives[d].RootFd >= 0) close(Drives[d].RootFd);
        Drives[d] = parsed[d];
        // A folder that cannot be opened stays -1: every path on it fails.
        if (Drives[d].Mapped) Drives[d].RootFd = Retried([&] { return open(Drives[d].Root.c_str(), DirFlags); });
    }
    AdoptHostDirectory();
    return true;
}

void RemoveMadeDriveFolders() {
    for (auto it = MadeFolders.rbegin(); it != MadeFolders.rend(); ++it) Retried([&] { return rmdir(it->c_str()); });
    MadeFolders.clear();
}
