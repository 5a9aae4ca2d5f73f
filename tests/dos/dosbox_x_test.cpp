// INSTALL.COM end to end in DOSBox-X, a second emulator beside DOSBox: the
// scenarios of tests/scenarios.txt run by the same batch file
// (tests/dos/dos_run.h) and checked like a host run. DOSBox-X is the
// WebAssembly build in the npm package "emulators", run headless by Node
// (tests/dos/dosbox-x.js) on a folder holding the drives. Unlike DOSBox it
// has real processors below the 386 (cputype 8086 and 286); the others run
// on a 386, the least INSTALL.COM asks for.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/dos/dos_run.h"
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

class Scenario : public DrivesTest, public ::testing::WithParamInterface<::Scenario> {};

TEST_P(Scenario, Run) {
    const ::Scenario& s = GetParam();
    if (!s.DosBoxXCannot.empty()) GTEST_SKIP() << s.DosBoxXCannot;
    // STUFF.COM is 386 code like INSTALL.COM: it cannot type on an older
    // processor.
    ASSERT_TRUE(s.Processor.empty() || s.Keys.empty()) << "no keys can be typed ahead on an " << s.Processor;
    ASSERT_EQ(std::system("command -v node >/dev/null 2>&1"), 0)
        << "node is not installed: ./test installs Debian's nodejs package";

    const std::string pc = Folder(PcFolder);
    PrepareDrives(s, pc);
    ASSERT_NO_FATAL_FAILURE(PrepareDosRun(s, pc, DosBuild));
    // A fixed free size, not the smaller of it and the host's; core=normal
    // is the one core that has the 8086 and the 286.
    std::string conf = "[dosbox]\nmachine=" + s.Machine + "\nfastbioslogo=true\n[cpu]\ncore=normal\ncputype=" +
                       (s.Processor.empty() ? "386" : s.Processor) +
                       "\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dos]\nfreesizecap=fixed\n"
                       "[autoexec]\n" +
                       MountCommands(s, "") + "echo " + EndLine + "\n";
    std::ofstream(Folder("dosbox-x.conf")) << conf;

    auto started = std::chrono::steady_clock::now();
    std::string command = "NODE_PATH=" + Quoted(DOSBOX_X_MODULES) + " node " + Quoted(DOSBOX_X_RUNNER) + " " +
                          Quoted(Folder("dosbox-x.conf")) + " " + Quoted(pc) + " " + Quoted(EndLine) + " >" +
                          Quoted(Folder("dosbox-x.log")) + " 2>&1";
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("DOSBox-X ran for %.2f s\n", seconds);
    ASSERT_EQ(status, 0) << "DOSBox-X failed or did not finish (the installer may be waiting for a key):\n"
                         << ReadWhole(Folder("dosbox-x.log"));

    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(ReadDosOutcome(s, pc, outcome));
    CheckOutcome(s, pc, outcome);
}

INSTANTIATE_TEST_SUITE_P(DosBoxX, Scenario, ::testing::ValuesIn(Scenarios()), ScenarioName);

}  // namespace
