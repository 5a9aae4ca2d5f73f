// Free space on a drive's folder: the host's own figure, or the drive's
// fixed free= bytes, in the three 16-bit figures DOS gives.
#include <sys/statvfs.h>

#include "platform/dos_backend.h"
#include "platform/dos_services.h"
#include "platform/host/drive_table.h"
#include "platform/host/drives.h"
#include "platform/host/retry.h"

namespace {

// False when the folder's file system cannot say.
bool HostFreeBytes(int rootFd, u64& bytes) {
    struct statvfs fs;
    if (Retried([&] { return fstatvfs(rootFd, &fs); }) != 0) return false;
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

void DosDiskFree(u8 number, DiskSpace& space) {
    u16& sectorsPerCluster = space.SectorsPerCluster;
    u8 index = static_cast<u8>(number == 0 ? Current : number - 1);
    sectorsPerCluster = 0xFFFF;
    if (index >= 26 || !Drives[index].Mapped || Drives[index].NotReady) return;
    const HostDrive& drive = Drives[index];
    u64 free = drive.Free;
    // A drive whose free space cannot be read is one DOS cannot use, not
    // one that is short of space.
    if (!drive.FixedFree && !HostFreeBytes(drive.RootFd, free)) {
        UnreadFreeSpaceLetter = DriveLetter(static_cast<u8>(index + 1));
        return;
    }
    SplitFreeBytes(free, sectorsPerCluster, space.FreeClusters, space.BytesPerSector);
}

