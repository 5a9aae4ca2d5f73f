// INSTALL.COM on a real DOS kernel: FreeDOS booted in QEMU
// (tests/dos/freedos.h), through SeaBIOS's keyboard handling, real FAT
// disks and DOS's own memory blocks. The scenarios of tests/scenarios.txt
// run by the same batch file as in DOSBox and DOSBox-X (tests/dos/dos_run.h),
// from the boot floppy, with the drives as partitions of a hard disk read
// back after the run; the table of failed DOS calls; and what only a real
// machine gives: keys through the emulated keyboard controller (Ctrl-Break
// among them), and a program started with little memory.
#include <algorithm>
#include <cstdlib>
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
// FREEDOS_HANG_SECONDS sets another limit (to see a hang sooner).
const int HangSeconds = std::getenv("FREEDOS_HANG_SECONDS") ? std::atoi(std::getenv("FREEDOS_HANG_SECONDS")) : 300;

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
        drive.WritesFail = entry.ReadOnly;
        drive.NotReady = entry.NotReady;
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

// The PC for a scenario below root: its drives, RUN.BAT and the programs on
// the floppy, and AUTOEXEC.BAT calling RUN.BAT, noting that the batch file
// went on (A:\LOG2.TXT), and switching the PC off.
void PreparePc(const ::Scenario& s, const std::string& root, FreeDosPc& pc) {
    PrepareDrives(s, root);
    ASSERT_NO_FATAL_FAILURE(PrepareDosRun(s, root, DosBuild, OnTheFloppy));
    ASSERT_NO_FATAL_FAILURE(CopyProgram("POWEROFF.COM", root + "/A"));
    pc.Root = root;
    pc.Drives = DisksOf(s);
    pc.Autoexec = "@echo off\ncall A:\\RUN.BAT\necho batch-went-on>>A:\\LOG2.TXT\nA:\\POWEROFF\n";
    // The kernel reports the version CONFIG.SYS gives it.
    if (!s.DosVersion.empty()) {
        std::string version = s.DosVersion;
        version[version.find(' ')] = '.';
        pc.Config = "VERSION=" + version + "\n";
    }
}

// Boots the PC on the files below root and runs it until POWEROFF.COM.
void RunPc(FreeDosPc& pc) {
    ASSERT_TRUE(StartPc(pc)) << pc.Failure;
    ASSERT_TRUE(WaitForPowerOff(pc, HangSeconds)) << pc.Failure;
    ASSERT_TRUE(ReadDrivesBack(pc)) << pc.Failure;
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
        ASSERT_TRUE(!drive.ReadOnly || drive.Letter == 'C') << "the scenario needs a freedos line";

    FreeDosPc pc;
    ASSERT_NO_FATAL_FAILURE(PreparePc(s, Root, pc));
    ASSERT_NO_FATAL_FAILURE(RunPc(pc));
    CheckDosRun(s, Root, OnTheFloppy);
}

INSTANTIATE_TEST_SUITE_P(FreeDos, Scenario, ::testing::ValuesIn(Scenarios()), ScenarioName);

// Keys typed through the emulated keyboard controller (the QEMU monitor's
// sendkey: IRQ 1 and the BIOS's int 09h, the way a real keyboard goes)
// while INSTALL.COM waits, each step once the screen shows what it waits
// for. Ctrl-Break raises int 1Bh and sets the BIOS's break flag, which the
// emulators' BIOSes never do: after the run the screen must hold exactly
// one "^C" (nothing after the program takes the break again) and the batch
// file must go on to its end.
struct KeyCase {
    const char* Name;
    const char* Drives;
    std::vector<std::string> Steps;  // "=TEXT": wait until the screen shows TEXT; otherwise a sendkey name
    int Exit;
    std::vector<std::string> Records;  // empty: no configuration file
    int Breaks;                        // the "^C" the screen must show after the run
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.Name; }

const char* const DriveDialog = "=SELECT THE DRIVE";
const char* const PathDialog = "=SELECT THE PATH";
const char* const SuccessBox = "=INSTALLATION WAS A SUCCESS";

const KeyCase KeyCases[] = {
    {"BreakAtTheDriveDialog", "C D E", {DriveDialog, "ctrl-pause"}, 255, {}, 1},
    {"BreakAtThePathDialog", "C D E", {DriveDialog, "e", "ret", PathDialog, "ctrl-pause"}, 255, {}, 1},
    // Sent right after the Enter that accepts the drive: during the pause.
    {"BreakInThePause", "C D E", {DriveDialog, "e", "ret", "ctrl-pause"}, 255, {}, 1},
    {"BreakAtTheResultBox", "C D E",
     {DriveDialog, "e", "ret", PathDialog, "g", "a", "m", "e", "s", "ret", SuccessBox, "ctrl-pause"}, 255,
     {"E:\\GAMES\\", "D:\\"}, 1},
    {"CtrlCAtTheDriveDialog", "C D E", {DriveDialog, "ctrl-c"}, 255, {}, 1},
    // Grey Up is E0h and the scan code 72, H; keypad Enter is E00Dh.
    {"GreyUpAndKeypadEnter", "C D E H", {DriveDialog, "up", "kp_enter", PathDialog, "kp_enter", SuccessBox, "x"}, 0,
     {"H:\\QELSAVES\\", "D:\\"}, 0},
};

class FreeDosKeys : public DrivesTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FreeDosKeys, TypedWhileTheProgramWaits) {
    SKIP_WITHOUT_FREEDOS();
    const KeyCase& c = GetParam();
    ::Scenario s;
    s.Name = c.Name;
    for (const char* letter = c.Drives; *letter; ++letter)
        if (*letter != ' ') s.Drives.push_back(DriveEntry{*letter, -1, false, false, false});
    s.Start = "D:\\";
    s.Exit = c.Exit;
    s.Config = c.Records.empty() ? "none" : "records";
    s.Records = c.Records;
    s.Current = "D:\\";
    FreeDosPc pc;
    ASSERT_NO_FATAL_FAILURE(PreparePc(s, Root, pc));
    ASSERT_TRUE(StartPc(pc)) << pc.Failure;
    for (const std::string& step : c.Steps) {
        if (step[0] == '=') {
            int rows = 0;
            ASSERT_TRUE(WaitForScreen(pc, step.substr(1), HangSeconds))
                << "the screen never showed " << step.substr(1) << ":\n"
                << ScreenText(ScreenCells(pc, rows)) << pc.Failure;
        } else {
            Monitor(pc, "sendkey " + step);
        }
    }
    ASSERT_TRUE(WaitForPowerOff(pc, HangSeconds)) << pc.Failure;
    ASSERT_TRUE(ReadDrivesBack(pc)) << pc.Failure;
    CheckDosRun(s, Root, OnTheFloppy);
    EXPECT_EQ(ReadWhole(Folder("A/LOG2.TXT")), "batch-went-on\r\n") << "the batch file did not go on";
    // The screen after the run, from the dump RUN.BAT took then.
    const std::string after = ReadWhole(Folder("A/AFTER.BIN"));
    ASSERT_GT(after.size(), 18u);
    std::string text;
    for (size_t at = 18; at + 1 < after.size() && at < 18 + static_cast<u8>(after[0]) * 160u; at += 2) text += after[at];
    int breaks = 0;
    for (size_t at = 0; (at = text.find("^C", at)) != std::string::npos; at += 2) ++breaks;
    EXPECT_EQ(breaks, c.Breaks) << "\"^C\" on the screen after the run:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(FreeDos, FreeDosKeys, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

// The table of failed DOS calls (tests/dos/fault_table.h), its cases shared
// out among FaultGroups tests that CTest runs side by side. A real kernel
// cannot mount another folder as drive C, so every run boots a PC of its
// own, its drives made from the run's folders and read back into them.
const int FaultGroups = 12;

class DosFaults : public DrivesTest, public ::testing::WithParamInterface<int> {};

TEST_P(DosFaults, Group) {
    SKIP_WITHOUT_FREEDOS();
    FaultEmulator emulator;
    emulator.Remounts = false;
    emulator.At = OnTheFloppy;
    emulator.Start = [&](const std::string& folder, const std::string&, int) {
        // The run's drives: the single letters below its folder K0.
        FreeDosPc pc;
        pc.Root = folder + "/pc";
        pc.DrivesRoot = folder + "/K0";
        pc.Files = folder + "/A";
        for (const auto& entry : std::filesystem::directory_iterator(pc.DrivesRoot)) {
            const std::string name = entry.path().filename().string();
            if (name.size() != 1) continue;
            pc.Drives.emplace_back();
            pc.Drives.back().Letter = name[0];
        }
        std::sort(pc.Drives.begin(), pc.Drives.end(),
                  [](const FreeDosDrive& a, const FreeDosDrive& b) { return a.Letter < b.Letter; });
        pc.Autoexec = "@echo off\ncall A:\\RUN.BAT\nA:\\POWEROFF\n";
        std::filesystem::create_directories(pc.Root);
        std::error_code error;
        std::filesystem::copy_file(DosBuild + "/POWEROFF.COM", pc.Files + "/POWEROFF.COM",
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (!error && StartPc(pc) && WaitForPowerOff(pc, HangSeconds) && ReadDrivesBack(pc)) return std::string();
        return error ? error.message() : pc.Failure;
    };
    RunFaultGroup(GetParam(), FaultGroups, Root, DosBuild, emulator);
}

INSTANTIATE_TEST_SUITE_P(FreeDos, DosFaults, ::testing::Range(0, FaultGroups));

}  // namespace
