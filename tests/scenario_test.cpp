// The whole-run scenarios of tests/scenarios.txt on the host build.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "installer/installer.h"
#include "platform/dos_services.h"
#include "tests/harness.h"
#include "tests/scenarios.h"

namespace {

// Each scenario of the table becomes one OnTheHost test on a fresh drives tree, and ScenarioName
// gives the instance its suffix.
class Table : public DrivesTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Table, OnTheHost) {
    const Scenario& s = GetParam();
    ASSERT_IN_TABLE(s);
    if (!s.HostCannot.empty()) GTEST_SKIP() << s.HostCannot;
    PrepareDrives(s, Root);
    for (const DriveEntry& drive : s.Drives)
        if (drive.ReadOnly) MountReadOnly(std::string(1, drive.Letter));
    // A failed assertion in PrepareDrives or MountReadOnly only leaves its own function, so this
    // return keeps the installer from running on a half-made tree.
    if (HasFatalFailure()) return;
    std::string entries;
    for (const DriveEntry& drive : s.Drives) {
        // Builds Map's entry list: drives C plain and D full, for example, give "C D,free=0".
        entries += std::string(entries.empty() ? "" : " ") + drive.Letter;
        if (drive.Free >= 0) entries += ",free=" + std::to_string(drive.Free);
        if (drive.Full) entries += ",free=0";
        if (drive.NotReady) entries += ",notready";
    }
    // The start path is made relative to Root: Root "/r" with start "C:\GAMES" gives "/r/C/GAMES",
    // then "C/GAMES".
    std::string start = HostPath(Root, s.Start).substr(Root.size() + 1);
    Map(entries, start);
    // Cleared so that the check below sees only what these directory changes report.
    PendingIoError = 0;
    for (const std::string& dir : s.Cds) ChangeDir(TextView{dir.data(), static_cast<u8>(dir.size())});
    std::string startDrive = s.Start.substr(0, 2);
    ChangeDir(TextView{startDrive.data(), 2});
    ASSERT_EQ(TakeIoError(), 0) << "setting the current directories beforehand";

    std::vector<int> keys;
    // A key of 0, which the table writes as Break, is passed on as the harness's Break key.
    for (u16 key : s.Keys) keys.push_back(key == 0 ? Break : key);
    // Tandy and PCjr have CGA's text modes and no 8-by-8 font mode.
    bool cga = s.Machine == "cga" || s.Machine == "tandy" || s.Machine == "pcjr";
    // ega gives Ega, cga, tandy and pcjr give Cga, and every other machine (svga_s3, hercules,
    // none) gives Vga.
    Adapter adapter = s.Machine == "ega" ? Adapter::Ega : cga ? Adapter::Cga : Adapter::Vga;
    RunResult result = RunWholeInstaller(keys, adapter);

    Outcome outcome;
    outcome.ExitCode = result.ExitCode;
    outcome.Current = DirOf(CurrentDrive());
    for (const DriveEntry& drive : s.Drives)
        if (!drive.NotReady) outcome.Dirs[drive.Letter] = DirOf(drive.Letter);
    outcome.Screen = Screen;
    outcome.DrewNothing = result.Wakes == 0;
    outcome.KeysLeft = static_cast<int>(result.KeysLeft);
    for (const Shot& shot : result.AtKey) {
        KeyWait wait;
        wait.Column = shot.Cells.CursorColumn;
        wait.Row = shot.Cells.CursorRow;
        wait.Rows = shot.Cells.Rows;
        // Cells are row-major, 80 to a row, two bytes each (character, attribute), with a 1-based
        // cursor: column 38 of row 23 is at byte ((22*80)+37)*2 = 3594.
        const u8* cell = &shot.Cells.Cells[((wait.Row - 1) * 80 + wait.Column - 1) * 2];
        wait.Char = cell[0];
        wait.Attr = cell[1];
        outcome.Waits.push_back(wait);
    }
    CheckOutcome(s, Root, outcome);
}

INSTANTIATE_TEST_SUITE_P(Scenario, Table, ::testing::ValuesIn(Scenarios()), ScenarioName);

// A scenario every runner passes over tests nothing.
TEST(ScenarioTable, EveryScenarioRunsSomewhere) {
    // Each scenario must leave at least one runner free to run it.
    for (const Scenario& s : Scenarios())
        EXPECT_TRUE(s.HostCannot.empty() || s.DosBoxCannot.empty() || s.DosBoxXCannot.empty() ||
                    s.FreeDosCannot.empty())
            << s << " runs on neither the host, DOSBox, DOSBox-X nor FreeDOS";
}

// A test list made before a scenario was renamed names one the table no
// longer has: that test fails instead of passing with nothing run.
TEST(ScenarioTable, AScenarioNoLongerInTheTableFails) {
    // Runs this same binary again through /proc with a filter naming an unknown scenario.
    // TableAndMissing then adds that name with InTable false, so ASSERT_IN_TABLE fails and the
    // child exits with 1.
    std::string command = "/proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=Scenario/Table.OnTheHost/NoSuchScenario >/dev/null 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
