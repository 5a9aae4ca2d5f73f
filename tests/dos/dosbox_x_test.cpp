// INSTALL.COM end to end in DOSBox-X, a second emulator beside DOSBox: the
// scenarios of tests/scenarios.txt run by the same batch file
// (tests/dos/dos_run.h) and checked like a host run. DOSBox-X is the
// WebAssembly build in the npm package "emulators", run headless by Node
// (tests/dos/dosbox-x.js) on a folder holding the drives. Unlike DOSBox it
// has real processors below the 386 (cputype 8086 and 286); the others run
// on a 386, the least INSTALL.COM asks for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/dos/dos_run.h"
#include "tests/dos/fault_table.h"
#include "tests/harness.h"
#include "tests/scenarios.h"

namespace {

const std::string DosBuild = DOS_BUILD_DIR;
// The emulator's folder holds only the drives: the configuration and the
// console text stay beside it.
const char* const PcFolder = "pc";
// The line the configuration echoes when RUN.BAT is over.
const char* const EndLine = "RUN.BAT ENDED";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Against a real hang only: a start takes a few seconds on a quiet machine
// and many times that beside other emulators on a busy one.
const int HangSeconds = 300;
// This build now and then stops with a WebAssembly error of its own
// ("RuntimeError: null function or function signature mismatch"), mostly
// while its shell mounts folders and more often under load, never inside
// INSTALL.COM. Such a start leaves the folder as it was (dosbox-x.js writes
// it back only after a run that ended) and is made again, up to this many
// starts in all; a start that did not end for another reason is not.
const int CrashStarts = 6;
const char* const CrashLine = "DOSBox-X crashed: ";

// DOSBox-X on a machine ("svga_s3", "ega"...) and a processor ("8086",
// "286", "386"), its shell running commands and then echoing EndLine, with
// the folder pc as its working folder; root keeps the configuration and the
// console text (dosbox-x.log). Prints how long each start took
// (tools/dosbox-x-times reads it). "" when it ended, else what went wrong:
// the emulator's crash with its message, or the run that did not end with
// what the console showed.
std::string RunDosBoxX(const std::string& root, const std::string& pc, const std::string& machine,
                       const std::string& processor, const std::string& commands, int timeout = HangSeconds) {
    // A fixed free size, not the smaller of it and the host's; core=normal
    // is the one core that has the 8086 and the 286.
    std::ofstream(root + "/dosbox-x.conf")
        << "[dosbox]\nmachine=" << machine << "\nfastbioslogo=true\n[cpu]\ncore=normal\ncputype=" << processor
        << "\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dos]\nfreesizecap=fixed\n"
        << "[autoexec]\n"
        << commands << "echo " << EndLine << "\n";
    std::string command = "NODE_PATH=" + Quoted(DOSBOX_X_MODULES) + " node " + Quoted(DOSBOX_X_RUNNER) + " " +
                          Quoted(root + "/dosbox-x.conf") + " " + Quoted(pc) + " " + Quoted(EndLine) + " " +
                          std::to_string(timeout) + " >" + Quoted(root + "/dosbox-x.log") + " 2>&1";
    for (int start = 1;; ++start) {
        auto started = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("DOSBox-X on %s ran for %.2f s\n", machine.c_str(), seconds);
        if (status == 0) return "";
        std::string log = ReadWhole(root + "/dosbox-x.log");
        size_t at = log.find(CrashLine);
        if (at == std::string::npos)
            return "DOSBox-X failed or did not end within " + std::to_string(timeout) +
                   " s (the installer may be waiting for a key):\n" + log;
        std::string crash = log.substr(at, log.find('\n', at) - at);
        if (start < CrashStarts) {
            // Where it was: the console's last line before the crash.
            std::string before = log.substr(0, at);
            while (!before.empty() && (before.back() == '\n' || before.back() == '\r')) before.pop_back();
            size_t line = before.find_last_of('\n');
            before = line == std::string::npos ? before : before.substr(line + 1);
            std::printf("%s after %.2f s, at \"%s\"; started again\n", crash.c_str(), seconds, before.c_str());
            continue;
        }
        return crash + " (on each of " + std::to_string(CrashStarts) + " starts):\n" + log;
    }
}

void ExpectNode() {
    ASSERT_EQ(std::system("command -v node >/dev/null 2>&1"), 0)
        << "node is not installed: ./test installs Debian's nodejs package";
}

// DOSBox-X starting and ending with nothing to run, on each machine of the
// table: the baseline of the scenarios' times (tools/dosbox-x-times).
class DosBoxXAlone : public DrivesTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DosBoxXAlone, StartsAndEnds) {
    ASSERT_NO_FATAL_FAILURE(ExpectNode());
    MakeFolder(PcFolder);
    EXPECT_EQ(RunDosBoxX(Root, Folder(PcFolder), GetParam(), "386", ""), "");
}

std::vector<std::string> Machines() {
    std::vector<std::string> machines;
    for (const ::Scenario& s : Scenarios())
        if (std::find(machines.begin(), machines.end(), s.Machine) == machines.end()) machines.push_back(s.Machine);
    return machines;
}

INSTANTIATE_TEST_SUITE_P(Machine, DosBoxXAlone, ::testing::ValuesIn(Machines()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

class Scenario : public DrivesTest, public ::testing::WithParamInterface<::Scenario> {};

TEST_P(Scenario, Run) {
    const ::Scenario& s = GetParam();
    ASSERT_IN_TABLE(s);
    if (!s.DosBoxXCannot.empty()) GTEST_SKIP() << s.DosBoxXCannot;
    ASSERT_NO_FATAL_FAILURE(ExpectNode());

    const std::string pc = Folder(PcFolder);
    PrepareDrives(s, pc);
    ASSERT_NO_FATAL_FAILURE(PrepareDosRun(s, pc, DosBuild));
    ASSERT_EQ(RunDosBoxX(Root, pc, s.Machine, s.Processor.empty() ? "386" : s.Processor, MountCommands(s, "", true)),
              "");

    CheckDosRun(s, pc);
}

INSTANTIATE_TEST_SUITE_P(DosBoxX, Scenario, ::testing::ValuesIn(Scenarios()), ScenarioName);

// The table of failed DOS calls (tests/dos/fault_table.h), its cases
// shared out among FaultGroups tests that CTest runs side by side. The
// configuration and console text of each start go beside its folder.
const int FaultGroups = 12;

class DosFaults : public DrivesTest, public ::testing::WithParamInterface<int> {};

TEST_P(DosFaults, Group) {
    ASSERT_NO_FATAL_FAILURE(ExpectNode());
    FaultEmulator emulator;
    emulator.RelativeMounts = true;
    emulator.Start = [&](const std::string& folder, const std::string& commands, int seconds) {
        std::filesystem::create_directories(folder + "-run");
        return RunDosBoxX(folder + "-run", folder, "svga_s3", "386", commands, seconds);
    };
    RunFaultGroup(GetParam(), FaultGroups, Root, DosBuild, emulator);
}

INSTANTIATE_TEST_SUITE_P(DosBoxX, DosFaults, ::testing::Range(0, FaultGroups));

}  // namespace
