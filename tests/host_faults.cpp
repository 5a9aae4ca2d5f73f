#include "tests/host_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dos_backend.h"

u32 DosCallCount = 0;
u32 FailDosCall = 0;
u32 KillAfterDosCall = 0;
std::vector<u32> FailDosCallsToo;
std::vector<std::string> DosCalls;
u16 MissingNameCode = 0;
bool FailFreeSpace = false;
bool FailRandomSource = false;
bool DropWrites = false;
bool CorruptReads = false;
long CorruptByteAt = -1;
std::vector<std::string> Committed;
std::vector<std::string> OpenedFiles;
std::string LinkBeforeOpen;
std::string AppearsBeforeCreate;
std::string AppearsBeforeRename;
std::function<bool(RenamePoint, int, const char*)> OnRename;
bool CountInterrupts = false;
u32 InterruptibleCount = 0;
u32 InterruptCall = 0;
std::vector<std::string> Interruptible;

namespace {

// Counts an interruptible call; true (errno EINTR) for the one to fail.
bool Interrupted(const char* call) {
    if (!CountInterrupts) return false;
    Interruptible.push_back(call);
    if (++InterruptibleCount != InterruptCall) return false;
    errno = EINTR;
    return true;
}

std::string PathOfFd(int fd) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

bool RegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- the system calls ---------------------------------------------------------------

extern "C" {

int __real_fsync(int fd);
int __real_openat(int dirFd, const char* path, int flags, ...);
int __real_renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags);
int __real_linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags);
int __real_unlinkat(int dirFd, const char* path, int flags);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_fstatvfs(int fd, struct statvfs* fs);
int __real_getentropy(void* buffer, size_t length);
int __real_open(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* st);
int __real_fstatat(int dirFd, const char* path, struct stat* st, int flags);
int __real_stat(const char* path, struct stat* st);
int __real_ftruncate(int fd, off_t length);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dirFd, const char* path, mode_t mode);
int __real_rmdir(const char* path);
struct dirent* __real_readdir(DIR* dir);
ssize_t __real_readlink(const char* path, char* buffer, size_t size);
char* __real_realpath(const char* path, char* resolved);

#define INTERRUPTIBLE(name, result, failed, params, args) \
    result __wrap_##name params {                         \
        if (Interrupted(#name)) return failed;            \
        return __real_##name args;                        \
    }
INTERRUPTIBLE(fstat, int, -1, (int fd, struct stat* st), (fd, st))
INTERRUPTIBLE(fstatat, int, -1, (int dirFd, const char* path, struct stat* st, int flags), (dirFd, path, st, flags))
INTERRUPTIBLE(stat, int, -1, (const char* path, struct stat* st), (path, st))
INTERRUPTIBLE(ftruncate, int, -1, (int fd, off_t length), (fd, length))
INTERRUPTIBLE(mkdir, int, -1, (const char* path, mode_t mode), (path, mode))
INTERRUPTIBLE(mkdirat, int, -1, (int dirFd, const char* path, mode_t mode), (dirFd, path, mode))
INTERRUPTIBLE(rmdir, int, -1, (const char* path), (path))
INTERRUPTIBLE(readdir, struct dirent*, nullptr, (DIR* dir), (dir))
INTERRUPTIBLE(readlink, ssize_t, -1, (const char* path, char* buffer, size_t size), (path, buffer, size))
INTERRUPTIBLE(realpath, char*, nullptr, (const char* path, char* resolved), (path, resolved))
#undef INTERRUPTIBLE

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list more;
        va_start(more, flags);
        mode = va_arg(more, mode_t);
        va_end(more);
    }
    if (Interrupted("open")) return -1;
    return __real_open(path, flags, mode);
}

int __wrap_fsync(int fd) {
    if (Interrupted("fsync")) return -1;
    int result = __real_fsync(fd);
    if (result == 0) Committed.push_back(PathOfFd(fd));
    return result;
}

namespace {

void Appear(int dirFd, const char* name, std::string& text) {
    std::string content = text;
    text.clear();
    int fd = __real_openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (__real_write(fd, content.data(), content.size())) {}
    close(fd);
}

}  // namespace

int __wrap_openat(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list more;
        va_start(more, flags);
        mode = va_arg(more, mode_t);
        va_end(more);
    }
    if (Interrupted("openat")) return -1;
    bool asFile = (flags & (O_PATH | O_DIRECTORY)) == 0;
    if (asFile && (flags & O_CREAT) && !AppearsBeforeCreate.empty()) Appear(dirFd, path, AppearsBeforeCreate);
    if (asFile && !(flags & O_CREAT) && !LinkBeforeOpen.empty()) {
        unlinkat(dirFd, path, 0);
        if (symlinkat(LinkBeforeOpen.c_str(), dirFd, path) != 0) return -1;
    }
    int fd = __real_openat(dirFd, path, flags, mode);
    if (fd >= 0 && asFile) OpenedFiles.push_back(PathOfFd(fd));
    return fd;
}

int __wrap_renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
    if (Interrupted("renameat2")) return -1;
    if (!AppearsBeforeRename.empty()) Appear(newDir, newPath, AppearsBeforeRename);
    if (OnRename) {
        OnRename(RenamePoint::BeforeRename, oldDir, oldPath);
        if ((flags & RENAME_NOREPLACE) && OnRename(RenamePoint::NoReplaceFlag, oldDir, oldPath)) {
            errno = EINVAL;
            return -1;
        }
    }
    return __real_renameat2(oldDir, oldPath, newDir, newPath, flags);
}

namespace {
// A new link was just made: the unlink that follows is the old name's.
bool JustLinked = false;
}  // namespace

int __wrap_linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    if (Interrupted("linkat")) return -1;
    int result = __real_linkat(oldDir, oldPath, newDir, newPath, flags);
    JustLinked = result == 0;
    return result;
}

int __wrap_unlinkat(int dirFd, const char* path, int flags) {
    if (Interrupted("unlinkat")) return -1;
    bool afterLink = JustLinked;
    JustLinked = false;
    if (afterLink && OnRename && OnRename(RenamePoint::Unlink, dirFd, path)) {
        errno = EPERM;
        return -1;
    }
    return __real_unlinkat(dirFd, path, flags);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (Interrupted("read")) return -1;
    off_t start = CorruptByteAt >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    ssize_t got = __real_read(fd, buffer, count);
    if (got > 0 && (CorruptReads || CorruptByteAt >= 0) && RegularFile(fd)) {
        unsigned char* bytes = static_cast<unsigned char*>(buffer);
        if (CorruptReads)
            for (ssize_t i = 0; i < got; ++i) bytes[i] ^= 0xFF;
        if (start >= 0 && CorruptByteAt >= start && CorruptByteAt < start + got)
            bytes[CorruptByteAt - start] ^= 0xFF;
    }
    return got;
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
    if (Interrupted("write")) return -1;
    if (DropWrites && RegularFile(fd)) return static_cast<ssize_t>(count);
    return __real_write(fd, buffer, count);
}

int __wrap_fstatvfs(int fd, struct statvfs* fs) {
    if (Interrupted("fstatvfs")) return -1;
    if (FailFreeSpace) {
        errno = EIO;
        return -1;
    }
    return __real_fstatvfs(fd, fs);
}

int __wrap_getentropy(void* buffer, size_t length) {
    if (FailRandomSource) {
        errno = ENOSYS;
        return -1;
    }
    return __real_getentropy(buffer, length);
}

}  // extern "C"

// ---- the DOS services, counted ----------------------------------------------------------

// Each is linked as __wrap_ of its own name and reaches the program's service
// as __real_ of it. CountedCall fails the call FailDosCall names before it
// acts, and kills the process after the one KillAfterDosCall names.
namespace {

struct CountedCall {
    u32 Number;
    explicit CountedCall(const char* service) : Number(++DosCallCount) { DosCalls.push_back(service); }
    CountedCall(const CountedCall&) = delete;
    CountedCall& operator=(const CountedCall&) = delete;
    bool Fails() const {
        return Number == FailDosCall ||
               std::find(FailDosCallsToo.begin(), FailDosCallsToo.end(), Number) != FailDosCallsToo.end();
    }
    ~CountedCall() {
        if (Number == KillAfterDosCall) raise(SIGKILL);
    }
};

}  // namespace

// A name that is not there gets MissingNameCode where it is set.
static u16 Missing(u16 code) { return code == FileNotFound && MissingNameCode != 0 ? MissingNameCode : code; }

#define COUNTED(mangled, service, params, args, before, after)                  \
    extern "C" u16 __real_##mangled params;                                        \
    extern "C" u16 __wrap_##mangled params {                                       \
        CountedCall call(service);                                                 \
        before;                                                                    \
        return call.Fails() ? u16{AccessDenied} : after(__real_##mangled args);    \
    }

COUNTED(_Z12DosChangeDirPKc, "DosChangeDir", (const char* path), (path), , )
COUNTED(_Z10DosMakeDirPKc, "DosMakeDir", (const char* path), (path), , )
COUNTED(_Z12DosRemoveDirPKc, "DosRemoveDir", (const char* path), (path), , )
COUNTED(_Z7DosOpenPKchRt, "DosOpen", (const char* path, u8 mode, u16& handle), (path, mode, handle), , Missing)
COUNTED(_Z9DosCreatePKcRt, "DosCreate", (const char* path, u16& handle), (path, handle), , )
COUNTED(_Z13DosCreateTempPcRt, "DosCreateTemp", (char* path, u16& handle), (path, handle), , )
COUNTED(_Z9DosDeletePKc, "DosDelete", (const char* path), (path), , Missing)
COUNTED(_Z9DosRenamePKcS0_, "DosRename", (const char* from, const char* to), (from, to),
        if (OnRename) OnRename(RenamePoint::Start, -1, from), )
COUNTED(_Z7DosReadtPvRt, "DosRead", (u16 handle, void* buffer, u16& count), (handle, buffer, count),
        if (call.Fails()) count = 0, )
COUNTED(_Z8DosWritetPKvRt, "DosWrite", (u16 handle, const void* buffer, u16& count), (handle, buffer, count),
        if (call.Fails()) count = 0, )

// A close that fails still lets the handle go, as a failed close on DOS does.
extern "C" u16 __real__Z8DosCloset(u16 handle);
extern "C" u16 __wrap__Z8DosCloset(u16 handle) {
    CountedCall call("DosClose");
    u16 code = __real__Z8DosCloset(handle);
    return call.Fails() ? u16{AccessDenied} : code;
}

// The disk reset cannot fail; it is only noted.
extern "C" void __real__Z12DosDiskResetv();
extern "C" void __wrap__Z12DosDiskResetv() {
    CountedCall call("DosDiskReset");
    __real__Z12DosDiskResetv();
}
