// The MS-DOS services through int 21h.
#include "platform/dos.h"
#include "platform/dos/bios.h"

namespace {

// A call failed by our critical-error handler comes back as 83 ("fail on
// int 24h"); report it as 150 plus the critical error number instead, 152
// for a drive that is not ready.
u16 Failure(u16 code) {
    if (code == 83) return static_cast<u16>(150 + (CriticalCode & 0xFF));
    return code;
}

// AX after the last PathCall: the handle of a file it opened.
u16 CallResult;

// Runs a call that takes a path in DS:DX, CX = 0 (normal attributes for a
// new file) and, for a rename, the new name in ES:DI (ES is DS in a .COM
// program); returns 0 or the error code. Kept out of line: it is the one
// copy of this sequence for every path service.
__attribute__((noinline)) u16 PathCall(u16 ax, const char* path, const char* to = nullptr) {
    bool carry;
    u16 cx = 0, dx = Near(path);
    u32 di = Near(to);
    asm volatile("int $0x21"
                 : "+a"(ax), "+c"(cx), "+d"(dx), "+D"(di), "=@ccc"(carry)
                 :
                 : "memory", "bx", "si");
    CallResult = ax;
    return carry ? Failure(ax) : 0;
}

// The same for a call that opens a file, giving its handle.
__attribute__((noinline)) u16 HandleCall(u16 ax, const char* path, u16& handle) {
    u16 code = PathCall(ax, path);
    handle = CallResult;
    return code;
}

}  // namespace

u8 DosCurrentDrive() {
    Registers r = {0x1900, 0, 0, 0, 0};
    Int21(r);
    return static_cast<u8>(r.ax);
}

void DosSelectDrive(u8 drive) {
    Registers r = {0x0E00, 0, 0, drive, 0};
    Int21(r);
}

void DosDiskFree(u8 drive, u16& sectorsPerCluster, u16& freeClusters, u16& bytesPerSector) {
    Registers r = {0x3600, 0, 0, drive, 0};
    Int21(r);
    sectorsPerCluster = r.ax;
    freeClusters = r.bx;
    bytesPerSector = r.cx;
}

u16 DosGetCurrentDir(u8 drive, char* path) {
    Registers r = {0x4700, 0, 0, drive, Near(path)};
    return Int21(r) ? Failure(r.ax) : 0;
}

u16 DosChangeDir(const char* path) { return PathCall(0x3B00, path); }

u16 DosMakeDir(const char* path) { return PathCall(0x3900, path); }

u16 DosDelete(const char* path) { return PathCall(0x4100, path); }

u16 DosOpen(const char* path, u8 accessMode, u16& handle) {
    return HandleCall(static_cast<u16>(0x3D00 | accessMode), path, handle);
}

u16 DosCreate(const char* path, u16& handle) { return HandleCall(0x3C00, path, handle); }

u16 DosCreateTemp(char* path, u16& handle) { return HandleCall(0x5A00, path, handle); }

u16 DosRename(const char* from, const char* to) { return PathCall(0x5600, from, to); }

u16 DosRead(u16 handle, void* buffer, u16 count, u16& done) {
    Registers r = {0x3F00, handle, count, Near(buffer), 0};
    done = 0;
    if (Int21(r)) return Failure(r.ax);
    done = r.ax;
    return 0;
}

u16 DosWrite(u16 handle, const void* buffer, u16 count, u16& done) {
    Registers r = {0x4000, handle, count, Near(buffer), 0};
    done = 0;
    if (Int21(r)) return Failure(r.ax);
    done = r.ax;
    return 0;
}

u16 DosClose(u16 handle) {
    Registers r = {0x3E00, handle, 0, 0, 0};
    return Int21(r) ? Failure(r.ax) : 0;
}
