// A real DOS kernel for the tests: FreeDOS booted in QEMU (qemu-system-i386,
// SeaBIOS and its VGA BIOS) from a copy of the FreeDOS floppy, with the
// run's files on that floppy (drive A) and a scenario's drives C, D, E...
// as FAT partitions of two hard disk images: C alone on the first, D as the
// second's primary partition and the others as its logical drives, so that
// DOS gives them their letters in order.
// The disk is made from the drives' folders with mtools before the run and
// read back into them after it. The batch file ends with POWEROFF.COM,
// which ends QEMU through its isa-debug-exit device; the QEMU monitor reads
// the screen and types keys through the emulated keyboard controller while
// the machine runs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// The FreeDOS floppy beside the checkout (FREEDOS_IMAGE), or "" with the
// reason in why when it or QEMU or mtools is not there.
std::string FreeDosImage(std::string& why);

// A drive of the hard disk. Free: the free bytes it must have (a multiple
// of 512; -1 for room enough); Big: a FAT32 drive of more than 2 GB.
struct FreeDosDrive {
    char Letter = 'C';
    long long Free = -1;
    bool Big = false;
    std::vector<std::string> ReadOnly;  // files given the read-only attribute ("GAMES\SLOT1.SAV")
    bool WritesFail = false;            // every write fails, as on a write-protected disk (drive C only)
    bool NotReady = false;              // every look at it after the boot fails, as without a disk
};

// The machine of one run below root: root/A (or Files) is copied onto the
// boot floppy with autoexec as AUTOEXEC.BAT (and config lines added to
// CONFIG.SYS), the folders root/C, root/D... (or below DrivesRoot) onto the
// drives of the hard disk; every letter from C to the last drive's has a
// partition. The images, the monitor's socket and QEMU's output stay in root.
struct FreeDosPc {
    std::string Root;
    std::string DrivesRoot;  // where the drives' folders are, when not Root
    std::string Files;       // the folder copied onto the floppy, when not Root/A
    std::vector<FreeDosDrive> Drives;
    std::string Autoexec;
    std::string Config;  // extra CONFIG.SYS lines
    pid_t Qemu = -1;
    int Status = 0;  // QEMU's wait status once it ended
    std::string Failure;  // why the last step failed, "" when it did not
    std::vector<long long> Offsets;  // each drive's partition, in bytes from its disk's start
    std::string FailingRules[2];     // each disk's blkdebug rules for the sectors that fail

    ~FreeDosPc();
};

// Makes the floppy and the disk and starts QEMU; false (Failure says why)
// when something could not be made or started.
bool StartPc(FreeDosPc& pc);
// True once QEMU has ended (its wait status in Status).
bool Ended(FreeDosPc& pc);
// Waits until QEMU ends, at most seconds (a limit against a hang only):
// true when POWEROFF.COM ended it. Otherwise Failure says whether QEMU
// failed on its own (with its message), was killed by a signal, or did not
// end (with the text on the screen then), and the machine is stopped.
bool WaitForPowerOff(FreeDosPc& pc, int seconds);
// Reads the drives back into root/C, root/D... (each emptied first) and the
// floppy's files into root/A.
bool ReadDrivesBack(FreeDosPc& pc);

// The QEMU monitor while the machine runs: one command, its reply.
std::string Monitor(FreeDosPc& pc, const std::string& command);
// The text screen as video memory holds it (character, attribute pairs),
// rows x 80 cells; the rows from the BIOS data area.
std::string ScreenCells(FreeDosPc& pc, int& rows);
// The screen's text, one line a row, trailing blanks cut.
std::string ScreenText(const std::string& cells);
// Waits until the screen shows text (at most seconds); true when it did.
bool WaitForScreen(FreeDosPc& pc, const std::string& text, int seconds);
