// The drive table the host's DOS services and the DOS_DRIVES configuration
// share: one entry a drive letter, each a folder opened once.
#pragma once
#include <fcntl.h>

#include <string>
#include <vector>

#include "platform/types.h"

struct HostDrive {
    bool Mapped = false;
    std::string Root;  // canonical host folder
    int RootFd = -1;   // that folder, opened once: every path starts here
    bool FixedFree = false;
    u64 Free = 0;  // with FixedFree: bytes left, used up by writes
    bool NotReady = false;
    std::vector<std::string> Dir;  // current directory, as host names
};

extern HostDrive Drives[26];
// The current drive, 0 for A.
extern u8 Current;

// Directories are opened by path only, never through a link.
const int DirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes every file a DOS service opened, and forgets what the services
// made, read and could not read, as a new drive table starts.
void CloseAllFiles();
