// The DOS directory services on folders: the current drive and directory,
// and making and removing directories, each change committed to the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

u8 DosCurrentDrive() { return Current; }

void DosSelectDrive(u8 drive) {
    if (drive < 26 && Drives[drive].Mapped) Current = drive;
}

u16 DosGetCurrentDir(u8 number, char* path) {
    u8 index = static_cast<u8>(number == 0 ? Current : number - 1);
    if (index >= 26 || !Drives[index].Mapped) return InvalidDrive;
    std::string dir;
    // A folder is named in code page 437, as DOS names are. One with a name
    // DOS cannot hold, or a path longer than MS-DOS holds ("X:\" and 63
    // characters), is taken for the drive's root, and the run's line says
    // so.
    CurrentDirUnfitName.clear();
    for (const std::string& name : Drives[index].Dir) {
        std::string dos;
        if (!DosFormOfHostName(name, dos) || !DosMayHold(dos)) {
            CurrentDirUnfitName = name;
            dir.clear();
            break;
        }
        dir += (dir.empty() ? "" : "\\") + DosName(dos);
    }
    CurrentDirTooLong = dir.size() > MaxDirPath - 3u;
    if (CurrentDirTooLong) dir.clear();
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
    if (Retried([&] { return mkdirat(target.ParentFd.Fd, target.LastDosName.c_str(), 0777); }) != 0) return ErrnoCode(AccessDenied);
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
    // Only an empty directory goes, as on DOS.
    return UnlinkAndCommit(target, AT_REMOVEDIR);
}

