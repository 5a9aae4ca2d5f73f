// Host paths for the messages: the host path a DOS path stands for, and
// whether a drive's folder is still where it was named at the start.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/dos_services.h"
#include "platform/host/drive_paths.h"
#include "platform/host/drives.h"
#include "platform/host/retry.h"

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
    if (drive.RootFd < 0 || Retried([&] { return fstat(drive.RootFd, &opened); }) != 0) return false;
    if (Retried([&] { return stat(drive.Root.c_str(), &named); }) == 0 && SameFile(opened, named)) return false;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", drive.RootFd);
    ssize_t length = Retried([&] { return readlink(link, path, sizeof path - 1); });
    if (length > 0 && opened.st_nlink > 0) {
        now.assign(path, static_cast<size_t>(length));
        struct stat there;
        if (Retried([&] { return stat(now.c_str(), &there); }) != 0 || !SameFile(opened, there)) now.clear();
    }
    return true;
}
