#include "platform/host/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos_backend.h"
#include "platform/dos_services.h"
#include "platform/host/drive_table.h"

char FreeSpaceUnread = 0;
char DriveUnread = 0;
bool CurrentDirTooLong = false;

namespace {

struct OpenFile {
    int Fd = -1;
    u8 Drive = 0;
    bool Written = false;  // committed to the disk when closed
};
const u16 FirstHandle = 5;
OpenFile Files[8];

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

// A file descriptor closed when it goes out of scope, unless it is only
// borrowed (a drive's own folder, open for the whole run).
struct Descriptor {
    int Fd = -1;
    bool Borrowed = false;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(-1); }
    void Reset(int fd, bool borrowed = false) {
        if (Fd >= 0 && !Borrowed) close(Fd);
        Fd = fd;
        Borrowed = borrowed;
    }
};

// Paths are resolved one name at a time from the drive's folder descriptor,
// opening each directory without following a link. A link is never followed,
// wherever it leads: on the way it is no directory, as the last name it is an
// entry that cannot be opened or created over. So nothing a path names, nor
// a folder swapped for a link while the program runs, leads out of a drive.

// Opens the directory that host names lead to below the drive's folder;
// -1 when one of them is missing, not a directory, or a link, or when one
// cannot be opened at all (errno says which).
int OpenDir(const HostDrive& drive, const std::vector<std::string>& names) {
    int fd = openat(drive.RootFd, ".", DirFlags);
    for (const std::string& name : names) {
        if (fd < 0) break;
        int next = openat(fd, name.c_str(), DirFlags);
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

// Notes a drive whose folders could not be read, for the run's last line.
void NoteUnread(u8 drive) { DriveUnread = DriveLetter(static_cast<u8>(drive + 1)); }

enum class Lookup { Found, Absent, Unreadable };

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
    if (fstatat(dirFd, dosName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        hostName = dosName;
        return Lookup::Found;
    }
    if (errno != ENOENT) return Lookup::Unreadable;
    int scan = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0) return Lookup::Unreadable;
    DIR* dir = fdopendir(scan);
    if (!dir) {
        close(scan);
        return Lookup::Unreadable;
    }
    Lookup found = Lookup::Absent;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) found = Lookup::Unreadable;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == ".." || DosName(name) != dosName) continue;
        std::string upper = name;
        for (char& ch : upper) ch = UpperCase(ch);
        if (upper == dosName) {
            hostName = name;
            found = Lookup::Found;
            break;
        }
        if (found == Lookup::Absent && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            hostName = name;
            found = Lookup::Found;
        }
    }
    closedir(dir);
    return found;
}

// A DOS path taken apart: its drive, the directory holding its last name (as
// host names, and opened), and that last name.
struct Resolved {
    u8 Drive = 0;
    std::vector<std::string> Parent;
    Descriptor ParentFd;
    std::string LastDosName;  // empty for the root, ".", ".." and a final backslash
    bool LastExists = false;
    std::string LastHostName;
    struct stat Last = {};  // the entry itself, a link not followed
};

// Resolves every name but the last, which is looked up without being
// required. Returns 0 or a DOS error code.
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
            out.LastExists = exists && fstatat(dir.Fd, hostName.c_str(), &out.Last, AT_SYMLINK_NOFOLLOW) == 0;
            break;
        }
        if (!exists) return PathNotFound;
        names.push_back(hostName);
        dir.Reset(openat(dir.Fd, hostName.c_str(), DirFlags));
        if (dir.Fd < 0) return lost();
    }
    out.Parent = names;
    out.ParentFd.Reset(dir.Fd, dir.Borrowed);
    dir.Fd = -1;
    return 0;
}

// A file by where its name was found (the directory's device and inode, and
// the host name) and what it was then (its device, inode and type: an inode
// freed may come back at once as a link).
struct NamedFile {
    dev_t DirDevice;
    ino_t DirInode;
    std::string Name;
    dev_t Device;
    ino_t Inode;
    mode_t Type;
};
// The files this run made, and those it read through a handle.
std::vector<NamedFile> Made, ReadBack;

bool SameFile(const NamedFile& file, const struct stat& st) {
    return file.Device == st.st_dev && file.Inode == st.st_ino && file.Type == (st.st_mode & S_IFMT);
}
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

const NamedFile* Named(const std::vector<NamedFile>& files, const Resolved& where, const std::string& name) {
    struct stat dir;
    if (fstat(where.ParentFd.Fd, &dir) != 0) return nullptr;
    for (const NamedFile& file : files)
        if (file.DirDevice == dir.st_dev && file.DirInode == dir.st_ino && file.Name == name) return &file;
    return nullptr;
}

bool Holds(const std::vector<NamedFile>& files, const struct stat& st) {
    for (const NamedFile& file : files)
        if (SameFile(file, st)) return true;
    return false;
}

// Notes the file open on fd under name in where's directory; a name noted
// before is noted afresh.
void NoteFile(std::vector<NamedFile>& files, const Resolved& where, const std::string& name, int fd) {
    struct stat dir, file;
    if (fstat(where.ParentFd.Fd, &dir) != 0 || fstat(fd, &file) != 0) return;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const NamedFile& f) {
                                   return f.DirDevice == dir.st_dev && f.DirInode == dir.st_ino && f.Name == name;
                               }),
                files.end());
    files.push_back(NamedFile{dir.st_dev, dir.st_ino, name, file.st_dev, file.st_ino, file.st_mode & S_IFMT});
}

bool Hook(RenamePoint point, int dirFd, const char* name) { return RenameHook && RenameHook(point, dirFd, name); }

// A file or directory service on a path: the path resolved. Code is 0, or
// the code the service fails with at once.
struct PathCall {
    Resolved Target;
    u16 Code;
    explicit PathCall(const char* path) : Code(Resolve(path, Target)) {}
};

// Only files and links are deleted or renamed; a link goes as itself, not
// what it leads to. A directory, FIFO, device or socket is no file, and
// stays.
bool FileOrLink(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

// DOS has no owner who may write anyway: without a write bit a file is
// read-only for everyone, root included.
bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// A directory's entries are committed to the disk after each change, so
// that a name changed in it survives a power cut together with the data it
// names. The directory is opened for that before the change (its O_PATH
// descriptor cannot be synced itself): a change that could not be committed
// (no read permission, too many open files) is not made, and the call fails.
// Returns -1 then, with the drive noted as unread.
int OpenToCommit(const Resolved& target) {
    int fd = openat(target.ParentFd.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) NoteUnread(target.Drive);
    return fd;
}

// Commits what was changed in a directory opened by OpenToCommit. The change
// is made by then: a failed sync cannot take it back, so it is not reported.
void Commit(int fd) {
    fsync(fd);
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
            Files[i].Written = false;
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

// False when the folder's file system cannot say.
bool HostFreeBytes(int rootFd, u64& bytes) {
    struct statvfs fs;
    if (fstatvfs(rootFd, &fs) != 0) return false;
    bytes = static_cast<u64>(fs.f_bavail) * fs.f_frsize;
    return true;
}

}  // namespace

void SplitFreeBytes(u64 bytes, u16& sectorsPerCluster, u16& clusters, u16& bytesPerSector) {
    static const u16 sectorSizes[] = {512, 1024, 2048, 4096, 256, 128, 64, 32, 16, 8, 4, 2, 1};
    for (u16 size : sectorSizes) {
        if (bytes % size != 0) continue;
        u64 sectors = bytes / size;
        // The fewest sectors a cluster needs for the count to fit in 16 bits,
        // at least 1; written so that no value can wrap round.
        u64 least = sectors / 65535 + (sectors % 65535 != 0 ? 1 : 0);
        if (least == 0) least = 1;
        for (u64 per = least; per <= 65534; ++per) {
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
    u64 per = sectors / 65535 + (sectors % 65535 != 0 ? 1 : 0);
    if (per == 0) per = 1;
    if (per > 65534) per = 65534;
    u64 whole = sectors / per;
    bytesPerSector = 512;
    sectorsPerCluster = static_cast<u16>(per);
    clusters = static_cast<u16>(whole > 65535 ? 65535 : whole);
}

HostDrive Drives[26];
u8 Current = 2;

void CloseAllFiles() {
    for (OpenFile& file : Files) {
        if (file.Fd >= 0) close(file.Fd);
        file = OpenFile();
    }
    // What a run made, read and could not read belongs to its drive table.
    Made.clear();
    ReadBack.clear();
    DriveUnread = 0;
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
    u64 free = drive.Free;
    // A drive whose free space cannot be read is one DOS cannot use, not
    // one that is short of space.
    if (!drive.FixedFree && !HostFreeBytes(drive.RootFd, free)) {
        FreeSpaceUnread = DriveLetter(static_cast<u8>(index + 1));
        return;
    }
    SplitFreeBytes(free, sectorsPerCluster, freeClusters, bytesPerSector);
}

u16 DosGetCurrentDir(u8 number, char* path) {
    u8 index = static_cast<u8>(number == 0 ? Current : number - 1);
    if (index >= 26 || !Drives[index].Mapped) return InvalidDrive;
    std::string dir;
    for (const std::string& name : Drives[index].Dir) dir += (dir.empty() ? "" : "\\") + DosName(name);
    // MS-DOS holds no directory path longer than "X:\" and 63 characters.
    CurrentDirTooLong = dir.size() > MaxDirPath - 3u;
    if (CurrentDirTooLong) return InvalidDrive;
    std::memcpy(path, dir.c_str(), dir.size() + 1);
    return 0;
}

u16 DosChangeDir(const char* path) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    std::vector<std::string> names = target.Parent;
    if (!target.LastDosName.empty()) {
        if (!target.LastExists || !S_ISDIR(target.Last.st_mode)) return PathNotFound;
        names.push_back(target.LastHostName);
    }
    Drives[target.Drive].Dir = names;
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
    Descriptor commit;
    commit.Reset(OpenToCommit(target));
    if (commit.Fd < 0) return AccessDenied;
    if (mkdirat(target.ParentFd.Fd, target.LastDosName.c_str(), 0777) != 0) return ErrnoCode(AccessDenied);
    Commit(commit.Fd);
    return 0;
}

u16 DosRemoveDir(const char* path) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    if (target.LastDosName.empty() || !target.LastExists || !S_ISDIR(target.Last.st_mode)) return PathNotFound;
    std::vector<std::string> names = target.Parent;
    names.push_back(target.LastHostName);
    const std::vector<std::string>& current = Drives[target.Drive].Dir;
    if (current.size() >= names.size() && std::equal(names.begin(), names.end(), current.begin()))
        return CurrentDirectory;
    Descriptor commit;
    commit.Reset(OpenToCommit(target));
    if (commit.Fd < 0) return AccessDenied;
    // Only an empty directory goes, as on DOS.
    if (unlinkat(target.ParentFd.Fd, target.LastHostName.c_str(), AT_REMOVEDIR) != 0) return ErrnoCode(AccessDenied);
    Commit(commit.Fd);
    return 0;
}

namespace {

// Opens an existing entry only when it is a regular file: a link, folder,
// FIFO, device or socket is refused before it is opened, and once more after
// (it may have been swapped meanwhile), never blocking. Writing needs a
// write bit.
u16 OpenRegular(const Resolved& target, int flags, bool writing, int& fd) {
    if (!S_ISREG(target.Last.st_mode) || (writing && ReadOnly(target.Last))) return AccessDenied;
    fd = openat(target.ParentFd.Fd, target.LastHostName.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    // A file that is there but could not be opened for want of descriptors
    // or for an I/O error is not known to be unreadable.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == EIO)) NoteUnread(target.Drive);
    if (fd < 0) return ErrnoCode(AccessDenied);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && ReadOnly(st))) {
        close(fd);
        return AccessDenied;
    }
    return 0;
}

// A name no entry of the directory has, in DOS form: eight letters and
// digits from the system's random source.
std::string FreshName(int dirFd) {
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static u64 tried = 0;
    for (;;) {
        unsigned char random[8];
        if (getentropy(random, sizeof random) != 0) {
            // No random source: the process, the time and a count of the
            // names tried make one that no other run has at this moment.
            // The directory is still asked, and the create is exclusive.
            timespec now = {};
            clock_gettime(CLOCK_REALTIME, &now);
            u64 mixed = (static_cast<u64>(getpid()) << 40) ^ (static_cast<u64>(now.tv_nsec) << 8) ^
                        static_cast<u64>(now.tv_sec) ^ ++tried * 0x9E3779B97F4A7C15ull;
            for (unsigned char& byte : random) {
                mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
                byte = static_cast<unsigned char>(mixed >> 56);
            }
        }
        std::string name;
        for (unsigned char byte : random) name += symbols[byte % 36];
        // A folder that cannot be listed still takes the name: the create
        // is exclusive, and the name is found again as written.
        std::string existing;
        if (FindEntry(dirFd, name, existing) != Lookup::Found) return name;
    }
}

}  // namespace

u16 DosOpen(const char* path, u8 accessMode, u16& handle) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    if (target.LastDosName.empty() || !target.LastExists) return FileNotFound;
    if (S_ISDIR(target.Last.st_mode)) return AccessDenied;
    if (accessMode > 2) return InvalidAccess;
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = -1;
    if (u16 code = OpenRegular(target, flags[accessMode], accessMode != 0, fd)) return code;
    NoteFile(ReadBack, target, target.LastHostName, fd);
    return OpenHandle(fd, target.Drive, handle);
}

u16 DosCreate(const char* path, u16& handle) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    if (target.LastDosName.empty()) return PathNotFound;
    int fd = -1;
    if (target.LastExists) {
        if (u16 code = OpenRegular(target, O_RDWR, true, fd)) return code;
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return AccessDenied;
        }
    } else {
        if (!ValidNewName(target.LastDosName)) return PathNotFound;
        // Nothing is made where its name could not be committed.
        Descriptor commit;
        commit.Reset(OpenToCommit(target));
        if (commit.Fd < 0) return AccessDenied;
        // Exclusive: a name that appeared meanwhile, a dangling link
        // included, is refused rather than followed or truncated.
        fd = openat(target.ParentFd.Fd, target.LastDosName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0) return ErrnoCode(AccessDenied);
        NoteFile(Made, target, target.LastDosName, fd);
    }
    return OpenHandle(fd, target.Drive, handle);
}

u16 DosCreateTemp(char* path, u16& handle) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    if (!target.LastDosName.empty()) return PathNotFound;
    // Nothing is made where its name could not be committed: the file would
    // be left behind, since it could not be renamed or deleted either.
    Descriptor commit;
    commit.Reset(OpenToCommit(target));
    if (commit.Fd < 0) return AccessDenied;
    std::string name;
    int fd = -1;
    while (fd < 0) {
        name = FreshName(target.ParentFd.Fd);
        fd = openat(target.ParentFd.Fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return ErrnoCode(AccessDenied);
    }
    NoteFile(Made, target, name, fd);
    std::memcpy(path + std::strlen(path), name.c_str(), name.size() + 1);
    return OpenHandle(fd, target.Drive, handle);
}

u16 DosDelete(const char* path) {
    PathCall call(path);
    if (call.Code) return call.Code;
    Resolved& target = call.Target;
    if (target.LastDosName.empty() || !target.LastExists) return FileNotFound;
    // A file this run made goes whatever its mode: with a umask that gives
    // it none it is still this run's to take away.
    if (!FileOrLink(target.Last) ||
        (S_ISREG(target.Last.st_mode) && ReadOnly(target.Last) && !Holds(Made, target.Last)))
        return AccessDenied;
    Descriptor commit;
    commit.Reset(OpenToCommit(target));
    if (commit.Fd < 0) return AccessDenied;
    if (unlinkat(target.ParentFd.Fd, target.LastHostName.c_str(), 0) != 0) return ErrnoCode(AccessDenied);
    Commit(commit.Fd);
    return 0;
}

u16 DosRename(const char* from, const char* to) {
    Hook(RenamePoint::Start, -1, from);
    PathCall call(from);
    if (call.Code) return call.Code;
    Resolved& source = call.Target;
    Resolved target;
    if (source.LastDosName.empty() || !source.LastExists) return FileNotFound;
    if (!FileOrLink(source.Last)) return AccessDenied;
    // A name this run read a file through names that file still, or is not
    // renamed: what was read back is what goes into place, not whatever was
    // swapped in under its name since (a link, another file).
    const NamedFile* read = Named(ReadBack, source, source.LastHostName);
    if (read && (!S_ISREG(source.Last.st_mode) || !SameFile(*read, source.Last))) return AccessDenied;
    if (u16 code = Resolve(to, target)) return code;
    if (target.Drive != source.Drive) return NotSameDevice;
    if (target.LastDosName.empty()) return PathNotFound;
    if (target.LastExists) return AccessDenied;
    if (!ValidNewName(target.LastDosName)) return PathNotFound;
    Descriptor commitTarget, commitSource;
    commitTarget.Reset(OpenToCommit(target));
    if (commitTarget.Fd < 0) return AccessDenied;
    if (source.Parent != target.Parent) {
        commitSource.Reset(OpenToCommit(source));
        if (commitSource.Fd < 0) return AccessDenied;
    }
    // Never onto an existing name, as on DOS, even one that appeared since.
    int oldDir = source.ParentFd.Fd, newDir = target.ParentFd.Fd;
    const char* oldName = source.LastHostName.c_str();
    const char* newName = target.LastDosName.c_str();
    Hook(RenamePoint::BeforeRename, oldDir, oldName);
    bool noFlag = Hook(RenamePoint::NoReplaceFlag, oldDir, oldName);
    bool renamed = !noFlag && renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE) == 0;
    if (!renamed) {
        if (!noFlag && errno != EINVAL && errno != ENOSYS) return ErrnoCode(AccessDenied);
        // A file system without that flag: a new link cannot replace
        // anything. The old name must go too, or the file would have two.
        if (linkat(oldDir, oldName, newDir, newName, 0) != 0) return ErrnoCode(AccessDenied);
        if (Hook(RenamePoint::Unlink, oldDir, oldName) || unlinkat(oldDir, oldName, 0) != 0) {
            unlinkat(newDir, newName, 0);
            return AccessDenied;
        }
    }
    // What now has the new name must be what was checked under the old one:
    // an entry swapped in between the check and the rename goes back where
    // it was found (or, when that name was taken meanwhile, away).
    struct stat moved;
    if (fstatat(newDir, newName, &moved, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(source.Last, moved)) {
        if (renameat2(newDir, newName, oldDir, oldName, RENAME_NOREPLACE) != 0) unlinkat(newDir, newName, 0);
        Commit(commitTarget.Fd);
        return AccessDenied;
    }
    Commit(commitTarget.Fd);
    if (commitSource.Fd >= 0) Commit(commitSource.Fd);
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
    if (done > 0) file->Written = true;
    return 0;
}

u16 DosClose(u16 handle) {
    OpenFile* file = FileOf(handle);
    if (!file) return InvalidHandle;
    // DOS commits a written file when it is closed; a file whose data cannot
    // be committed is not whole, and its close fails.
    bool committed = !file->Written || fsync(file->Fd) == 0;
    close(file->Fd);
    file->Fd = -1;
    return committed ? 0 : AccessDenied;
}

void DosDiskReset() {
    // Every file written and still open: what DOS would still hold in its
    // buffers. Everything else the services changed was synced as it was
    // made (DosClose, SyncDir).
    for (const OpenFile& file : Files)
        if (file.Fd >= 0 && file.Written) fsync(file.Fd);
}

// ---- host paths for messages ----------------------------------------------------

std::string HostPathOf(const std::string& dosPath) {
    // The longest leading part that resolves gives the host names as they
    // are; the names after it, missing, come out as DOS would make them.
    std::string known = dosPath, missing;
    for (;;) {
        while (known.size() > 3 && (known.back() == '\\' || known.back() == '/')) known.pop_back();
        Resolved target;
        if (Resolve(known.c_str(), target) == 0) {
            // The root folder "/" adds no separator of its own.
            const std::string& root = Drives[target.Drive].Root;
            std::string path = root == "/" ? "" : root;
            for (const std::string& name : target.Parent) path += "/" + name;
            if (!target.LastDosName.empty())
                path += "/" + (target.LastExists ? target.LastHostName : target.LastDosName);
            path += missing;
            return path.empty() ? "/" : path;  // the root folder itself
        }
        // Nothing left to take off: not even the drive's root resolves (a
        // drive not ready, or a folder that could not be opened).
        if (known.size() <= 3) return "";
        size_t cut = known.find_last_of("\\/");
        if (cut == std::string::npos || cut < 2) return "";
        std::string name = known.substr(cut + 1);
        if (name == "." || name == "..") return "";
        missing = "/" + DosName(name) + missing;
        known.erase(cut == 2 ? cut + 1 : cut);
    }
}

bool DriveFolderMoved(char letter, std::string& now) {
    u8 number = DriveNumber(letter);
    now.clear();
    if (number < 1 || number > 26 || !Drives[number - 1].Mapped) return false;
    const HostDrive& drive = Drives[number - 1];
    struct stat opened, named;
    if (drive.RootFd < 0 || fstat(drive.RootFd, &opened) != 0) return false;
    if (stat(drive.Root.c_str(), &named) == 0 && SameFile(opened, named)) return false;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", drive.RootFd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0 && opened.st_nlink > 0) {
        now.assign(path, static_cast<size_t>(length));
        struct stat there;
        if (stat(now.c_str(), &there) != 0 || !SameFile(opened, there)) now.clear();
    }
    return true;
}
