// INSTALL.COM on a real DOS kernel: FreeDOS booted in QEMU
// (tests/dos/freedos.h), through SeaBIOS's keyboard handling, real FAT
// disks and DOS's own memory blocks. The scenarios of tests/scenarios.txt
// run by the same batch file as in DOSBox and DOSBox-X (tests/dos/dos_run.h),
// from the boot floppy, with the drives as partitions of a hard disk read
// back after the run; the table of failed DOS calls; and what only a real
// machine gives: keys through the emulated keyboard controller (Ctrl-Break
// among them), and a program started with little memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/dos/dos_run.h"
#include "tests/dos/fault_table.h"
#include "tests/dos/freedos.h"
#include "tests/harness.h"
#include "tests/scenarios.h"

namespace {

const std::string DosBuild = DOS_BUILD_DIR;
// The floppy holds the run's files and the programs.
const RunDrives OnTheFloppy{'A', 'A'};
// Against a machine that hangs, not a measure: a run takes a few seconds.
const int HangSeconds = 300;

#define SKIP_WITHOUT_FREEDOS()                       \
    do {                                             \
        std::string why;                             \
        if (FreeDosImage(why).empty()) GTEST_SKIP() << why; \
    } while (0)

void CopyProgram(const std::string& program, const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::error_code error;
    std::filesystem::copy_file(DosBuild + "/" + program, folder + "/" + program,
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << DosBuild << "/" << program << ": " << error.message();
}

// The scenario's drives as the FreeDOS PC's disk.
std::vector<FreeDosDrive> DisksOf(const Scenario& s) {
    std::vector<FreeDosDrive> drives;
    for (const DriveEntry& entry : s.Drives) {
        FreeDosDrive drive;
        drive.Letter = entry.Letter;
        drive.Free = entry.Full ? 0 : entry.Free;
        if (drive.Free > 0x7FFFFFFFLL) {
            drive.Big = true;
            drive.Free = -1;
        }
        for (const std::string& file : s.ReadOnly)
            if (file[0] == entry.Letter) drive.ReadOnly.push_back(file.substr(3));
        drives.push_back(drive);
    }
    return drives;
}

// Boots the PC on the files below root and runs it until POWEROFF.COM.
void RunPc(FreeDosPc& pc) {
    ASSERT_TRUE(StartPc(pc)) << pc.Failure;
    ASSERT_TRUE(WaitForPowerOff(pc, HangSeconds)) << pc.Failure;
    ASSERT_TRUE(ReadBack(pc)) << pc.Failure;
}

class Scenario : public DrivesTest, public ::testing::WithParamInterface<::Scenario> {};

TEST_P(Scenario, Run) {
    const ::Scenario& s = GetParam();
    ASSERT_IN_TABLE(s);
    if (!s.FreeDosCannot.empty()) GTEST_SKIP() << s.FreeDosCannot;
    SKIP_WITHOUT_FREEDOS();
    ASSERT_EQ(s.Machine, "svga_s3") << "QEMU's PC has a VGA only: the scenario needs a freedos line";
    ASSERT_TRUE(s.Processor.empty()) << "QEMU's PC has a 486 or later: the scenario needs a freedos line";
    for (const DriveEntry& drive : s.Drives)
        ASSERT_TRUE(!drive.NotReady && !drive.ReadOnly) << "the scenario needs a freedos line";

    PrepareDrives(s, Root);
    ASSERT_NO_FATAL_FAILURE(PrepareDosRun(s, Root, DosBuild, OnTheFloppy));
    ASSERT_NO_FATAL_FAILURE(CopyProgram("POWEROFF.COM", Folder("A")));
    FreeDosPc pc;
    pc.Root = Root;
    pc.Drives = DisksOf(s);
    pc.Autoexec = "@echo off\ncall A:\\RUN.BAT\nA:\\POWEROFF\n";
    // The kernel reports the version CONFIG.SYS gives it.
    if (!s.DosVersion.empty()) {
        std::string version = s.DosVersion;
        version[version.find(' ')] = '.';
        pc.Config = "VERSION=" + version + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(RunPc(pc));
    CheckDosRun(s, Root, OnTheFloppy);
}

INSTANTIATE_TEST_SUITE_P(FreeDos, Scenario, ::testing::ValuesIn(Scenarios()), ScenarioName);

}  // namespace
