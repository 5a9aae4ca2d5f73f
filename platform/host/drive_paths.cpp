// Resolving DOS paths on a drive's folder: DOS names (upper case, cut to
// 8.3), each name looked up in its directory without following a link, and
// the commit of a directory after a change. Also the drive table itself and
// what the run's last line says of the drives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_backend.h"
#include "platform/dos_services.h"
#include "platform/host/cp437.h"
#include "platform/host/drive_paths.h"
#include "platform/host/drives.h"
#include "platform/host/retry.h"

char UnreadFreeSpaceLetter = 0;
char UnreadDriveLetter = 0;
bool CurrentDirTooLong = false;
std::string CurrentDirUnfitName;

HostDrive Drives[26];
u8 Current = 2;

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
    for (char& ch : out) ch = UpperCase(ch);
    return out;
}

bool ValidNewName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char ch : name)
        if (ch < 33 || std::strchr("\"*+,/:;<=>?[]|", ch)) return false;
    return true;
}

bool DosMayHold(const std::string& name) {
    size_t dot = name.find('.');
    if (!ValidNewName(name) || name.find('.', dot == std::string::npos ? dot : dot + 1) != std::string::npos)
        return false;
    for (unsigned char ch : name)
        if (ch == 0x7F || ch == '\\') return false;
    return true;
}

// Paths are resolved one name at a time from the drive's folder descriptor,
// opening each directory without following a link. A link is never followed,
// wherever it leads: on the way it is no directory, as the last name it is an
// entry that cannot be opened or created over. So nothing a path names, nor
// a folder swapped for a link while the program runs, leads out of a drive.

int OpenDir(const HostDrive& drive, const std::vector<std::string>& names) {
    int fd = Retried([&] { return openat(drive.RootFd, ".", DirFlags); });
    for (const std::string& name : names) {
        if (fd < 0) break;
        int next = Retried([&] { return openat(fd, name.c_str(), DirFlags); });
        int error = errno;
        close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

// What a failed open or lookup tells: a name that is not there, is no
// directory or is a link (never followed) is absent; anything else (no
// permission to search or list, too many open files, an I/O error) leaves
// it unknown.
bool Absence(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

void NoteUnread(u8 drive) { UnreadDriveLetter = DriveLetter(static_cast<u8>(drive + 1)); }

// Finds the entry of a directory that a DOS name refers to: the one whose
// host name is that name, letter case aside, or else a directory whose host
// name is longer than 8.3 and cuts to it. A long file name never stands for
// the cut one: "QELOX001.CFG.old" is another file than QELOX001.CFG, and is
// never opened, created over, deleted or renamed in its place.
//
// The name as DOS writes it is looked up first, which needs no listing: a
// folder that may be searched but not read still finds it. Only another
// letter case or a cut name needs the listing, and a folder that cannot be
// listed is Unreadable, never a folder without the name.
Lookup FindEntry(int dirFd, const std::string& dosName, std::string& hostName) {
    struct stat st;
    std::string direct = HostFormOfDosName(dosName);
    if (Retried([&] { return fstatat(dirFd, direct.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0) {
        hostName = direct;
        return Lookup::Found;
    }
    if (errno != ENOENT) return Lookup::Unreadable;
    int scan = Retried([&] { return openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (scan < 0) return Lookup::Unreadable;
    DIR* dir = fdopendir(scan);
    if (!dir) {
        close(scan);
        return Lookup::Unreadable;
    }
    Lookup found = Lookup::Absent;
    for (;;) {
        // An interrupted read of the listing leaves its place as it was.
        dirent* entry = RetriedPointer([&] { return readdir(dir); });
        if (!entry) {
            if (errno != 0) found = Lookup::Unreadable;
            break;
        }
        // A host name is compared in its DOS form (code page 437, upper
        // case); one that has none stands for no DOS name.
        std::string name = entry->d_name, upper;
        if (name == "." || name == ".." || !DosFormOfHostName(name, upper) || DosName(upper) != dosName) continue;
        if (upper == dosName) {
            hostName = name;
            found = Lookup::Found;
            break;
        }
        if (found == Lookup::Absent && Retried([&] { return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
            S_ISDIR(st.st_mode)) {
            hostName = name;
            found = Lookup::Found;
        }
    }
    closedir(dir);
    return found;
}

u16 Resolve(const char* path, Resolved& out) {
    std::string text = path;
    out.Drive = Current;
    if (text.size() >= 2 && text[1] == ':') {
        u8 number = DriveNumber(UpperCase(text[0]));
        if (number < 1 || number > 26) return PathNotFound;
        out.Drive = static_cast<u8>(number - 1);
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
    // A folder that is there but cannot be opened or listed proves nothing
    // absent: the call fails as denied, and the drive is noted as unread.
    auto lost = [&]() -> u16 {
        if (Absence(errno)) return PathNotFound;
        NoteUnread(out.Drive);
        return AccessDenied;
    };
    // A drive's root is its own descriptor, borrowed: a name there (C's
    // configuration file) is found and opened with one descriptor only.
    Descriptor dir;
    auto enter = [&]() {
        if (names.empty())
            dir.Reset(drive.RootFd, true);
        else
            dir.Reset(OpenDir(drive, names));
        if (dir.Fd < 0 && names.empty()) errno = EBADF;
    };
    enter();
    if (dir.Fd < 0) return lost();
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            if (names.empty()) return PathNotFound;
            names.pop_back();
            enter();
            if (dir.Fd < 0) return lost();
            continue;
        }
        std::string dosName = DosName(parts[i]);
        std::string hostName;
        Lookup found = FindEntry(dir.Fd, dosName, hostName);
        if (found == Lookup::Unreadable) {
            NoteUnread(out.Drive);
            return AccessDenied;
        }
        bool exists = found == Lookup::Found;
        if (last) {
            out.LastDosName = dosName;
            out.LastHostName = hostName;
            out.LastExists =
                exists && Retried([&] { return fstatat(dir.Fd, hostName.c_str(), &out.Last, AT_SYMLINK_NOFOLLOW); }) == 0;
            break;
        }
        if (!exists) return PathNotFound;
        names.push_back(hostName);
        dir.Reset(Retried([&] { return openat(dir.Fd, hostName.c_str(), DirFlags); }));
        if (dir.Fd < 0) return lost();
    }
    out.Parent = names;
    out.ParentFd.Reset(dir.Fd, dir.Borrowed);
    dir.Fd = -1;
    return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}


// A directory's entries are committed to the disk after each change, so
// that a name changed in it survives a power cut together with the data it
// names. The directory is opened for that before the change (its O_PATH
// descriptor cannot be synced itself): a change that could not be committed
// (no read permission, too many open files) is not made, and the call fails.
// Returns -1 then, with the drive noted as unread.
int OpenToCommit(const Resolved& target) {
    int fd = Retried([&] { return openat(target.ParentFd.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) NoteUnread(target.Drive);
    return fd;
}

// Commits what was changed in a directory opened by OpenToCommit. The change
// is made by then: a failed sync cannot take it back, so it is not reported.
void Commit(int fd) {
    Retried([&] { return fsync(fd); });
}

u16 UnlinkAndCommit(const Resolved& target, int flags) {
    Descriptor commit;
    commit.Reset(OpenToCommit(target));
    if (commit.Fd < 0) return AccessDenied;
    if (Retried([&] { return unlinkat(target.ParentFd.Fd, target.LastHostName.c_str(), flags); }) != 0) return ErrnoCode(AccessDenied);
    Commit(commit.Fd);
    return 0;
}

u16 ErrnoCode(u16 fallback) {
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EEXIST || errno == ENOSPC) return AccessDenied;
    if (errno == ENOENT || errno == ENOTDIR) return PathNotFound;
    return fallback;
}

