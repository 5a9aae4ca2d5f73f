// The DOS file services on folders: open, create, read, write, close,
// delete and rename through handles, each change committed to the disk,
// with the checks that what is renamed into place is the file made or read
// back, and that only regular files open as files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_backend.h"
#include "platform/dos_services.h"
#include "platform/host/drive_paths.h"
#include "platform/host/drives.h"
#include "platform/host/retry.h"

namespace {

struct OpenFile {
    int Fd = -1;
    u8 Drive = 0;
    bool Written = false;  // committed to the disk when closed
};
const u16 FirstHandle = 5;
OpenFile Files[8];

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
std::vector<NamedFile> Made, OpenedToRead;

bool IsNamedFile(const NamedFile& file, const struct stat& st) {
    return file.Device == st.st_dev && file.Inode == st.st_ino && file.Type == (st.st_mode & S_IFMT);
}
const NamedFile* Named(const std::vector<NamedFile>& files, const Resolved& where, const std::string& name) {
    struct stat dir;
    if (Retried([&] { return fstat(where.ParentFd.Fd, &dir); }) != 0) return nullptr;
    for (const NamedFile& file : files)
        if (file.DirDevice == dir.st_dev && file.DirInode == dir.st_ino && file.Name == name) return &file;
    return nullptr;
}

bool Holds(const std::vector<NamedFile>& files, const struct stat& st) {
    for (const NamedFile& file : files)
        if (IsNamedFile(file, st)) return true;
    return false;
}

// Notes the file open on fd under name in where's directory; a name noted
// before is noted afresh.
void NoteFile(std::vector<NamedFile>& files, const Resolved& where, const std::string& name, int fd) {
    struct stat dir, file;
    if (Retried([&] { return fstat(where.ParentFd.Fd, &dir); }) != 0 || Retried([&] { return fstat(fd, &file); }) != 0)
        return;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const NamedFile& f) {
                                   return f.DirDevice == dir.st_dev && f.DirInode == dir.st_ino && f.Name == name;
                               }),
                files.end());
    files.push_back(NamedFile{dir.st_dev, dir.st_ino, name, file.st_dev, file.st_ino, file.st_mode & S_IFMT});
}

// Only files and links are deleted or renamed; a link goes as itself, not
// what it leads to. A directory, FIFO, device or socket is no file, and
// stays.
bool FileOrLink(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

// DOS has no owner who may write anyway: without a write bit a file is
// read-only for everyone, root included.
bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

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

}  // namespace

void CloseAllFiles() {
    for (OpenFile& file : Files) {
        if (file.Fd >= 0) close(file.Fd);
        file = OpenFile();
    }
    // What a run made, read and could not read belongs to its drive table.
    Made.clear();
    OpenedToRead.clear();
    UnreadDriveLetter = 0;
}

namespace {

// Opens an existing entry only when it is a regular file: a link, folder,
// FIFO, device or socket is refused before it is opened, and once more after
// (it may have been swapped meanwhile), never blocking. Writing needs a
// write bit.
u16 OpenRegular(const Resolved& target, int flags, bool writing, int& fd) {
    if (!S_ISREG(target.Last.st_mode) || (writing && ReadOnly(target.Last))) return AccessDenied;
    fd = Retried([&] {
        return openat(target.ParentFd.Fd, target.LastHostName.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    });
    // A file that is there but could not be opened for want of descriptors
    // or for an I/O error is not known to be unreadable.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == EIO)) NoteUnread(target.Drive);
    if (fd < 0) return ErrnoCode(AccessDenied);
    struct stat st;
    if (Retried([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode) || (writing && ReadOnly(st))) {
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
    NoteFile(OpenedToRead, target, target.LastHostName, fd);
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
        if (Retried([&] { return ftruncate(fd, 0); }) != 0) {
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
        fd = Retried([&] {
            return openat(target.ParentFd.Fd, target.LastDosName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
        });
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
        fd = Retried([&] {
            return openat(target.ParentFd.Fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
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
    return UnlinkAndCommit(target, 0);
}

u16 DosRename(const char* from, const char* to) {
    PathCall call(from);
    if (call.Code) return call.Code;
    Resolved& source = call.Target;
    Resolved target;
    if (source.LastDosName.empty() || !source.LastExists) return FileNotFound;
    if (!FileOrLink(source.Last)) return AccessDenied;
    // A name this run read a file through names that file still, or is not
    // renamed: what was read back is what goes into place, not whatever was
    // swapped in under its name since (a link, another file).
    const NamedFile* read = Named(OpenedToRead, source, source.LastHostName);
    if (read && (!S_ISREG(source.Last.st_mode) || !IsNamedFile(*read, source.Last))) return AccessDenied;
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
    bool renamed = Retried([&] { return renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE); }) == 0;
    if (!renamed) {
        if (errno != EINVAL && errno != ENOSYS) return ErrnoCode(AccessDenied);
        // A file system without that flag: a new link cannot replace
        // anything. The old name must go too, or the file would have two.
        if (Retried([&] { return linkat(oldDir, oldName, newDir, newName, 0); }) != 0) return ErrnoCode(AccessDenied);
        if (Retried([&] { return unlinkat(oldDir, oldName, 0); }) != 0) {
            Retried([&] { return unlinkat(newDir, newName, 0); });
            return AccessDenied;
        }
    }
    // What now has the new name must be what was checked under the old one:
    // an entry swapped in between the check and the rename goes back where
    // it was found (or, when that name was taken meanwhile, away).
    struct stat moved;
    if (Retried([&] { return fstatat(newDir, newName, &moved, AT_SYMLINK_NOFOLLOW); }) != 0 ||
        !SameFile(source.Last, moved)) {
        if (Retried([&] { return renameat2(newDir, newName, oldDir, oldName, RENAME_NOREPLACE); }) != 0)
            Retried([&] { return unlinkat(newDir, newName, 0); });
        Commit(commitTarget.Fd);
        return AccessDenied;
    }
    Commit(commitTarget.Fd);
    if (commitSource.Fd >= 0) Commit(commitSource.Fd);
    return 0;
}

u16 DosRead(u16 handle, void* buffer, u16& done) {
    u16 count = done;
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

u16 DosWrite(u16 handle, const void* buffer, u16& done) {
    u16 count = done;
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
    bool committed = !file->Written || Retried([&] { return fsync(file->Fd); }) == 0;
    close(file->Fd);
    file->Fd = -1;
    return committed ? 0 : AccessDenied;
}

void DosDiskReset() {
    // Every file written and still open: what DOS would still hold in its
    // buffers. Everything else the services changed was synced as it was
    // made (DosClose, and OpenToCommit with Commit for each directory it changed).
    for (const OpenFile& file : Files)
        if (file.Fd >= 0 && file.Written) Retried([&] { return fsync(file.Fd); });
}

