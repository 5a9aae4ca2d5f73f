// What the host's DOS services on folders share (drive_paths.cpp,
// drive_files.cpp, drive_dirs.cpp, drive_space.cpp, host_paths.cpp): DOS
// paths resolved name by name on a drive's folder, and the commit of a
// directory changed. Only they include it; the program sees drives.h.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/drive_table.h"
#include "platform/types.h"

// A name as DOS keeps it: upper case, at most 8 characters and a 3-character
// extension.
std::string DosName(const std::string& name);
// Whether DOS would make a file or directory of that name.
bool ValidNewName(const std::string& name);
// Whether a DOS name (code page 437) is one DOS may hold: what DOS would
// make, with at most one dot; longer than 8.3 it stands for its cut form.
bool DosMayHold(const std::string& name);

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

// Opens the directory that host names lead to below the drive's folder;
// -1 when one of them is missing, not a directory, or a link, or when one
// cannot be opened at all (errno says which).
int OpenDir(const HostDrive& drive, const std::vector<std::string>& names);
// Whether a failed open or lookup's error shows the name absent.
bool Absence(int error);
// Notes a drive whose folders could not be read, for the run's last line.
void NoteUnread(u8 drive);

enum class Lookup { Found, Absent, Unreadable };
// Finds the entry of a directory that a DOS name refers to (its host name).
Lookup FindEntry(int dirFd, const std::string& dosName, std::string& hostName);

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
u16 Resolve(const char* path, Resolved& out);

// A file or directory service on a path: the path resolved. Code is 0, or
// the code the service fails with at once.
struct PathCall {
    Resolved Target;
    u16 Code;
    explicit PathCall(const char* path) : Code(Resolve(path, Target)) {}
};

// The same entry: device, inode and type alike.
bool SameFile(const struct stat& a, const struct stat& b);

// Opens the directory that holds target's last name so that a change in it
// can be committed; -1 (the drive noted as unread) when it cannot be.
int OpenToCommit(const Resolved& target);
// Commits what was changed in a directory opened by OpenToCommit.
void Commit(int fd);
// Takes target's last name away (flags as unlinkat's: AT_REMOVEDIR for a
// directory) and commits its directory; nothing is changed when that
// directory cannot be opened for the commit.
u16 UnlinkAndCommit(const Resolved& target, int flags);
// The DOS error code of errno after a failed change; fallback for the rest.
u16 ErrnoCode(u16 fallback);
