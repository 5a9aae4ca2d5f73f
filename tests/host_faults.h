// Faults put into the host's DOS services from outside, for the tests only:
// the test programs are linked with their system calls and the services
// themselves wrapped (tests/host_faults.cpp, -Wl,--wrap), so the installer
// program holds none of this.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

// Each file and directory service (change, make and remove directory, open,
// create, create temporary, delete, rename, read, write, close) counts
// itself in DosCallCount. The call numbered FailDosCall fails with code 5
// without acting; right after the call numbered KillAfterDosCall the process
// kills itself with SIGKILL. 0 turns either off.
extern u32 DosCallCount;
extern u32 FailDosCall;
extern u32 KillAfterDosCall;
// More calls to fail as FailDosCall does.
extern std::vector<u32> FailDosCallsToo;
// Every service, the disk reset included, by its name ("DosWrite"), in the
// order called.
extern std::vector<std::string> DosCalls;
// When not 0, the code an open or delete of a name that is not there fails
// with, instead of 02h: DOSes answer with any of the codes the references
// list (DOSBox-X gives the code of the last failed call, 05h after a 39h of
// a directory that exists).
extern u16 MissingNameCode;
// The host cannot say how much room a folder has; the system's random source
// fails; writes to files are reported as done and nothing is kept, as a full
// disk does under some emulators; reads of files hand back every byte
// inverted, as a drive with bad sectors that does not notice.
extern bool FailFreeSpace;
extern bool FailRandomSource;
extern bool DropWrites;
extern bool CorruptReads;
// When not -1: reads of files hand back the byte at this offset of the file
// inverted, and every other byte as it is.
extern long CorruptByteAt;
// What the kernel was asked to commit (each successful fsync, by host path,
// in order), and each entry opened as a file (by host path: directories and
// path-only opens left out).
extern std::vector<std::string> Committed;
extern std::vector<std::string> OpenedFiles;
// When set: an existing file is swapped for a link to this host path right
// before it is opened, as another process could.
extern std::string LinkBeforeOpen;
// When set: a file with this text appears under the name about to be
// created, or renamed to, right before the call (once), as another run could
// make it.
extern std::string AppearsBeforeCreate;
extern std::string AppearsBeforeRename;
// When set: called at these points of a rename, with the directory and host
// name of the file to be renamed (at Start: -1 and the DOS path given to
// DosRename), as another process with write access could act there.
// Returning true at NoReplaceFlag makes the file system one without
// RENAME_NOREPLACE (the rename fails with EINVAL); at Unlink, the unlink of
// the old name right after its new link fails.
enum class RenamePoint { Start, BeforeRename, NoReplaceFlag, Unlink };
extern std::function<bool(RenamePoint, int, const char*)> OnRename;

// While CountInterrupts is set, each system call of the host's services
// that a signal may interrupt counts itself in InterruptibleCount and is
// noted by name in Interruptible; the one numbered InterruptCall fails with
// EINTR without acting, as on a network or FUSE file system at a signal.
extern bool CountInterrupts;
extern u32 InterruptibleCount;
extern u32 InterruptCall;
extern std::vector<std::string> Interruptible;
