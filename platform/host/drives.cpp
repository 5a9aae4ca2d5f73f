#include "platform/host/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"

namespace {

// DOS error codes used here.
const u16 FileNotFound = 2;
const u16 PathNotFound = 3;
const u16 TooManyOpenFiles = 4;
const u16 AccessDenied = 5;
const u16 InvalidHandle = 6;
const u16 InvalidDrive = 15;
const u16 DriveNotReady = 152;  // 150 + critical error 2, failed at once

struct HostDrive {
    bool Mapped = false;
    std::string Root;  // canonical host folder
    bool FixedFree = false;
    u64 Free = 0;  // with FixedFree: bytes left, used up by writes
    bool NotReady = false;
    std::vector<std::string> Dir;  // current directory, as host names
};

HostDrive Drives[26];
u8 Current = 2;

struct OpenFile {
    int Fd = -1;
    u8 Drive = 0;
};
const u16 FirstHandle = 5;
OpenFile Files[8];

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// A name as DOS keeps it: upper case, at most 8 characters and a 3-character
// extension.
std::string DosName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    size_t dot2 = ext.find('.');
    if (dot2 != std::string::npos) ext = ext.substr(0, dot2);
    std::string out = base.substr(0, 8);
    if (!ext.empty()) out += "." + ext.substr(0, 3);
    for (char& ch : out) ch = Upper(ch);
    return out;
}

bool ValidNewName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char ch : name)
        if (ch < 33 || std::strchr("\"*+,/:;<=>?[]|", ch)) return false;
    return true;
}

bool Within(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::string HostPath(const HostDrive& drive, const std::vector<std::string>& names) {
    std::string path = drive.Root;
    for (const std::string& name : names) path += "/" + name;
    return path;
}

// Finds the entry of a directory that a DOS name refers to, ignoring case and
// matching host names longer than 8.3 by their cut form. An entry that is a
// link leading out of the drive does not exist as far as DOS is concerned.
bool FindEntry(const HostDrive& drive, const std::string& dirPath, const std::string& dosName, std::string& hostName) {
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (DosName(name) != dosName) continue;
        char real[PATH_MAX];
        std::string full = dirPath + "/" + name;
        if (!realpath(full.c_str(), real) || !Within(real, drive.Root)) continue;
        hostName = name;
        found = true;
        break;
    }
    closedir(dir);
    return found;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A DOS path taken apart: its drive, the directory holding its last name (as
// host names), and that last name.
struct Resolved {
    u8 Drive = 0;
    std::vector<std::string> Parent;
    std::string LastDosName;  // empty for the root
    bool LastExists = false;
    std::string LastHostName;
};

// Resolves every name but the last, which is looked up without being
// required. Returns 0 or a DOS error code.
u16 Resolve(const char* path, Resolved& out) {
    std::string text = path;
    out.Drive = Current;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = Upper(text[0]);
        if (letter < 'A' || letter > 'Z') return PathNotFound;
        out.Drive = static_cast<u8>(letter - 'A');
        text = text.substr(2);
    }
    HostDrive& drive = Drives[out.Drive];
    if (!drive.Mapped) return PathNotFound;
    if (drive.NotReady) return DriveNotReady;
    std::vector<std::string> names;
    if (text.empty() || (text[0] != '\\' && text[0] != '/')) names = drive.Dir;
    std::vector<std::string> parts;
    std::string part;
    for (char ch : text + "\\") {
        if (ch == '\\' || ch == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        if (parts[i] == ".") {
            if (last) break;
            continue;
        }
        if (parts[i] == "..") {
            if (names.empty()) return PathNotFound;
            names.pop_back();
            continue;
        }
        std::string dosName = DosName(parts[i]);
        std::string hostName;
        bool exists = FindEntry(drive, HostPath(drive, names), dosName, hostName);
        if (last) {
            out.LastDosName = dosName;
            out.LastExists = exists;
            out.LastHostName = hostName;
            break;
        }
        if (!exists) return PathNotFound;
        names.push_back(hostName);
        if (!IsDir(HostPath(drive, names))) return PathNotFound;
    }
    // A path ending in "." or ".." names a directory, not a last entry.
    if (!parts.empty() && (parts.back() == "." || parts.back() == "..")) out.LastDosName.clear();
    out.Parent = names;
    return 0;
}

bool ReadOnly(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

u16 ErrnoCode(u16 fallback) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EEXIST || errno == ENOSPC) return AccessDenied;
    if (errno == ENOENT || errno == ENOTDIR) return PathNotFound;
    return fallback;
}

u16 OpenHandle(int fd, u8 drive, u16& handle) {
    for (u16 i = 0; i < 8; ++i)
        if (Files[i].Fd < 0) {
            Files[i].Fd = fd;
            Files[i].Drive = drive;
            handle = static_cast<u16>(FirstHandle + i);
            return 0;
        }
    close(fd);
    return TooManyOpenFiles;
}

OpenFile* FileOf(u16 handle) {
    if (handle < FirstHandle || handle >= FirstHandle + 8) return nullptr;
    OpenFile& file = Files[handle - FirstHandle];
    return file.Fd < 0 ? nullptr : &file;
}

u64 HostFreeBytes(const std::string& root) {
    struct statvfs fs;
    if (statvfs(root.c_str(), &fs) != 0) return 0;
    return static_cast<u64>(fs.f_bavail) * fs.f_frsize;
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

// Makes a folder and the folders above it; on failure errno says why.
bool MakeFolders(const std::string& path) {
    std::string sofar = path.compare(0, 1, "/") == 0 ? "" : ".";
    for (const std::string& part : Split(path, '/')) {
        if (part.empty()) continue;
        sofar += "/" + part;
        if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (IsDir(path)) return true;
    errno = ENOTDIR;
    return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Makes current the drive whose folder holds the host's current directory
// (the deepest one), at the matching directory; otherwise C at its root.
void AdoptHostDirectory() {
    Current = 2;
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
    std::string rest = std::string(cwd).substr(drive.Root.size());
    for (const std::string& part : Split(rest, '/'))
        if (!part.empty()) drive.Dir.push_back(part);
}

}  // namespace

void SplitFreeBytes(u64 bytes, u16& sectorsPerCluster, u16& clusters, u16& bytesPerSector) {
    static const u16 sectorSizes[] = {512, 1024, 2048, 4096, 256, 128, 64, 32, 16, 8, 4, 2, 1};
    for (u16 size : sectorSizes) {
        if (bytes % size != 0) continue;
        u64 sectors = bytes / size;
        u64 least = sectors == 0 ? 1 : (sectors + 65534) / 65535;
        for (u64 per = least; per <= 65534 && per <= sectors + 1; ++per) {
            if (sectors % per != 0) continue;
            sectorsPerCluster = static_cast<u16>(per);
            clusters = static_cast<u16>(sectors / per);
            bytesPerSector = size;
            return;
        }
    }
    // No exact split: 512-byte sectors in the smallest clusters that let the
    // count fit in 16 bits, rounded down.
    u64 sectors = bytes / 512;
    u64 per = (sectors + 65534) / 65535;
    if (per > 65534) per = 65534;
    u64 whole = sectors / per;
    bytesPerSector = 512;
    sectorsPerCluster = static_cast<u16>(per);
    clusters = static_cast<u16>(whole > 65535 ? 65535 : whole);
}

std::string DefaultDriveC(const char* programName) {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    const char* slash = std::strrchr(programName, '/');
    return base + "/" + (slash ? slash + 1 : programName) + "/C";
}

bool ConfigureDrives(const char* value, const std::string& defaultC, std::string& error) {
    HostDrive parsed[26];
    if (!value) {
        // Drive C in the user's data folder, which the user never named:
        // say where it is and which settings put it there.
        char real[PATH_MAX];
        if (!MakeFolders(defaultC) || !realpath(defaultC.c_str(), real)) {
            error = "cannot make drive C's folder " + Quoted(defaultC) + ": " + std::strerror(errno) +
                    " (it is $XDG_DATA_HOME/installer/C, or $HOME/.local/share/installer/C without XDG_DATA_HOME; "
                    "set XDG_DATA_HOME or HOME to a folder you can write, or map C with DOS_DRIVES)";
            return false;
        }
        parsed[2].Root = real;
        parsed[2].Mapped = true;
    }
    for (const std::string& entry : value ? Split(value, ';') : std::vector<std::string>()) {
        if (entry.empty()) continue;
        auto bad = [&](const std::string& why) {
            error = "DOS_DRIVES entry " + Quoted(entry) + ": " + why;
            return false;
        };
        std::vector<std::string> fields = Split(entry, ',');
        const std::string& head = fields[0];
        if (head.size() < 3 || head[1] != '=' || Upper(head[0]) < 'A' || Upper(head[0]) > 'Z')
            return bad("expected X=PATH with X a drive letter");
        HostDrive& drive = parsed[Upper(head[0]) - 'A'];
        if (drive.Mapped) return bad(std::string("drive ") + Upper(head[0]) + " is mapped twice");
        std::string folder = head.substr(2);
        for (size_t i = 1; i < fields.size(); ++i) {
            if (fields[i] == "notready") {
                drive.NotReady = true;
            } else if (fields[i].compare(0, 5, "free=") == 0) {
                if (!ParseBytes(fields[i].substr(5), drive.Free))
                    return bad("bad value " + Quoted(fields[i].substr(5)) +
                               " for free= (a whole number of bytes, from 0 to 18446744073709551615)");
                drive.FixedFree = true;
            } else {
                return bad("unknown option " + Quoted(fields[i]) + " (use free=BYTES or notready)");
            }
        }
        char real[PATH_MAX];
        if (!realpath(folder.c_str(), real) || !IsDir(real))
            return bad("folder " + Quoted(folder) + " does not exist or is not a folder");
        drive.Root = real;
        drive.Mapped = true;
    }
    if (!parsed[2].Mapped) {
        error = "DOS_DRIVES maps no drive C (the configuration file lives on C), e.g. DOS_DRIVES='C=/path/to/folder'";
        return false;
    }
    for (OpenFile& file : Files) {
        if (file.Fd >= 0) close(file.Fd);
        file = OpenFile();
    }
    for (u8 d = 0; d < 26; ++d) Drives[d] = parsed[d];
    AdoptHostDirectory();
    return true;
}

// ---- the DOS services ---------------------------------------------------------

u8 DosCurrentDrive() { return Current; }

void DosSelectDrive(u8 drive) {
    if (drive < 26 && Drives[drive].Mapped) Current = drive;
}

void DosDiskFree(u8 number, u16& sectorsPerCluster, u16& freeClusters, u16& bytesPerSector) {
    u8 index = static_cast<u8>(number == 0 ? Current : number - 1);
    sectorsPerCluster = 0xFFFF;
    if (index >= 26 || !Drives[index].Mapped || Drives[index].NotReady) return;
    const HostDrive& drive = Drives[index];
    SplitFreeBytes(drive.FixedFree ? drive.Free : HostFreeBytes(drive.Root), sectorsPerCluster, freeClusters,
                   bytesPerSector);
}

u16 DosGetCurrentDir(u8 number, char* path64) {
    u8 index = static_cast<u8>(number == 0 ? Current : number - 1);
    if (index >= 26 || !Drives[index].Mapped) return InvalidDrive;
    std::string path;
    for (const std::string& name : Drives[index].Dir) path += (path.empty() ? "" : "\\") + DosName(name);
    if (path.size() > 63) return InvalidDrive;
    std::memcpy(path64, path.c_str(), path.size() + 1);
    return 0;
}

u16 DosChangeDir(const char* path) {
    Resolved target;
    if (u16 code = Resolve(path, target)) return code;
    std::vector<std::string> names = target.Parent;
    if (!target.LastDosName.empty()) {
        if (!target.LastExists) return PathNotFound;
        names.push_back(target.LastHostName);
    }
    HostDrive& drive = Drives[target.Drive];
    if (!IsDir(HostPath(drive, names))) return PathNotFound;
    drive.Dir = names;
    return 0;
}

u16 DosMakeDir(const char* path) {
    // DOS makes no directory from a name with a final backslash.
    size_t length = std::strlen(path);
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) return PathNotFound;
    Resolved target;
    if (u16 code = Resolve(path, target)) return code;
    if (target.LastDosName.empty() || target.LastExists) return AccessDenied;
    if (!ValidNewName(target.LastDosName)) return PathNotFound;
    std::string full = HostPath(Drives[target.Drive], target.Parent) + "/" + target.LastDosName;
    if (mkdir(full.c_str(), 0777) != 0) return ErrnoCode(AccessDenied);
    return 0;
}

u16 DosOpen(const char* path, u8 accessMode, u16& handle) {
    Resolved target;
    if (u16 code = Resolve(path, target)) return code;
    if (target.LastDosName.empty() || !target.LastExists) return FileNotFound;
    std::string full = HostPath(Drives[target.Drive], target.Parent) + "/" + target.LastHostName;
    if (IsDir(full)) return AccessDenied;
    if (accessMode > 2) return 12;  // invalid access code
    // DOS has no owner who may write anyway: without a write bit the file is
    // read-only for everyone, root included.
    if (accessMode != 0 && ReadOnly(full)) return AccessDenied;
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open(full.c_str(), flags[accessMode] | O_CLOEXEC);
    if (fd < 0) return ErrnoCode(AccessDenied);
    return OpenHandle(fd, target.Drive, handle);
}

u16 DosCreate(const char* path, u16& handle) {
    Resolved target;
    if (u16 code = Resolve(path, target)) return code;
    if (target.LastDosName.empty()) return PathNotFound;
    std::string dir = HostPath(Drives[target.Drive], target.Parent);
    std::string full;
    if (target.LastExists) {
        full = dir + "/" + target.LastHostName;
        if (IsDir(full) || ReadOnly(full)) return AccessDenied;
    } else {
        if (!ValidNewName(target.LastDosName)) return PathNotFound;
        full = dir + "/" + target.LastDosName;
    }
    int fd = open(full.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoCode(AccessDenied);
    return OpenHandle(fd, target.Drive, handle);
}

u16 DosDelete(const char* path) {
    Resolved target;
    if (u16 code = Resolve(path, target)) return code;
    if (target.LastDosName.empty() || !target.LastExists) return FileNotFound;
    std::string full = HostPath(Drives[target.Drive], target.Parent) + "/" + target.LastHostName;
    if (IsDir(full) || ReadOnly(full)) return AccessDenied;
    if (unlink(full.c_str()) != 0) return ErrnoCode(AccessDenied);
    return 0;
}

u16 DosRead(u16 handle, void* buffer, u16 count, u16& done) {
    done = 0;
    OpenFile* file = FileOf(handle);
    if (!file) return InvalidHandle;
    while (done < count) {
        ssize_t got = read(file->Fd, static_cast<char*>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AccessDenied;
        if (got == 0) break;
        done = static_cast<u16>(done + got);
    }
    return 0;
}

u16 DosWrite(u16 handle, const void* buffer, u16 count, u16& done) {
    done = 0;
    OpenFile* file = FileOf(handle);
    if (!file) return InvalidHandle;
    HostDrive& drive = Drives[file->Drive];
    u16 room = count;
    if (drive.FixedFree && drive.Free < room) room = static_cast<u16>(drive.Free);
    while (done < room) {
        ssize_t put = write(file->Fd, static_cast<const char*>(buffer) + done, room - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;  // a full disk is a short write, as on DOS
        done = static_cast<u16>(done + put);
    }
    if (drive.FixedFree) drive.Free -= done;
    return 0;
}

u16 DosClose(u16 handle) {
    OpenFile* file = FileOf(handle);
    if (!file) return InvalidHandle;
    close(file->Fd);
    file->Fd = -1;
    return 0;
}

// ---- host paths for messages ----------------------------------------------------

std::string HostPathOf(const std::string& dosPath) {
    Resolved target;
    if (Resolve(dosPath.c_str(), target) != 0) return "";
    std::string path = HostPath(Drives[target.Drive], target.Parent);
    if (!target.LastDosName.empty()) path += "/" + (target.LastExists ? target.LastHostName : target.LastDosName);
    return path;
}
