#include <sys/stat.h>
#include <unistd.h>

#include "installer/installer.h"
#include "platform/dos_services.h"
#include "tests/harness.h"

namespace {

class WholeRun : public DrivesTest {};

// What the typical run shows on its way; what it leaves behind is checked by
// the scenario table (Typical).
TEST_F(WholeRun, TypicalRunScreensAndPause) {
    Map("C D E", "D");
    RunResult result = RunWholeInstaller(Keys("e") + std::vector<int>{Enter} + Keys("GAMES") +
                                         std::vector<int>{Enter, 'x'});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.KeysLeft, 0u);
    EXPECT_FALSE(result.RanOutOfKeys);
    EXPECT_EQ(result.Pauses, std::vector<int>{1000});

    // The form as the first key was awaited.
    const Shot& form = result.AtKey.at(0);
    EXPECT_EQ(form.Cells.Rows, 50);
    EXPECT_EQ(form.Row(1, 30, 48), "MORVEL-INSTALLATION");
    EXPECT_EQ(form.Row(16, 24, 54), "SELECT THE DRIVE TO SAVE ONTO  ");
    EXPECT_EQ(form.Row(23, 38, 40), "C:\\");
    EXPECT_EQ(form.Colours(23, 23, 38, 40), "EEE 111\n");

    // The success box, as its key was awaited: green in columns 26 to 53 of
    // rows 15 to 18, the shadow in black right of it and below.
    const Shot& done = result.AtKey.back();
    EXPECT_EQ(done.Text(15, 19, 25, 54),
              "▒                            ▒\n"
              "▒ INSTALLATION WAS A SUCCESS ▒\n"
              "▒ hit any key to cancel....  ▒\n"
              "▒                            ▒\n"
              "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n");
    EXPECT_EQ(done.Colours(15, 19, 25, 54),
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEE1 722222222222222222222222222227\n"
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEE1 722222222222222222222222222220\n"
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEE1 722222222222222222222222222220\n"
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEE1 722222222222222222222222222220\n"
              "111111111111111111111111111111 770000000000000000000000000000\n");
}

TEST_F(WholeRun, ConfigurationFileThatIsALinkOutsideIsReplacedNotFollowed) {
    Map("C E");
    WriteFile("outside.cfg", std::string(512, 'o'));
    chmod(Folder("outside.cfg").c_str(), 0444);
    ASSERT_EQ(symlink(Folder("outside.cfg").c_str(), Folder("C/QELOX001.CFG").c_str()), 0);
    RunResult result = RunWholeInstaller(Keys("e") + std::vector<int>{Enter} + Keys("GAMES") +
                                         std::vector<int>{Enter, ' '});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
    EXPECT_EQ(ReadFile("outside.cfg"), std::string(512, 'o'));
    struct stat st;
    ASSERT_EQ(lstat(Folder("C/QELOX001.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("C:\\"));
}

TEST_F(WholeRun, FortyThreeRowsShowEveryScreenOfTheFiftyRowFormMinusRows44To50) {
    // Every dialog and status message of a run: a refused key, a missing
    // drive, typed path characters, a refused path key, Backspace, the
    // success box.
    const std::vector<int> keys = Keys("af") + std::vector<int>{Enter} + Keys("e") + std::vector<int>{Enter} +
                                  Keys("GA!") + std::vector<int>{Backspace} + Keys("MES") +
                                  std::vector<int>{Enter, 'x'};
    RunResult runs[2];
    for (int i = 0; i < 2; ++i) {
        Map("C E");
        runs[i] = RunWholeInstaller(keys, i == 0 ? Adapter::Vga : Adapter::Ega);
        ASSERT_EQ(runs[i].ExitCode, 0);
        std::remove(Folder("C/QELOX001.CFG").c_str());
    }
    const RunResult& vga = runs[0];
    const RunResult& ega = runs[1];
    ASSERT_EQ(ega.AtKey.size(), keys.size());
    ASSERT_EQ(ega.AtKey.size(), vga.AtKey.size());
    ASSERT_EQ(ega.AtPause.size(), 1u);
    std::vector<std::pair<const Shot*, const Shot*>> pairs;
    for (size_t k = 0; k < ega.AtKey.size(); ++k) pairs.push_back({&vga.AtKey[k], &ega.AtKey[k]});
    pairs.push_back({&vga.AtPause[0], &ega.AtPause[0]});
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Shot& a = *pairs[k].first;
        const Shot& b = *pairs[k].second;
        EXPECT_EQ(b.Cells.Rows, 43);
        EXPECT_EQ(b.Row(1, 30, 48), "MORVEL-INSTALLATION") << "screen " << k;
        for (int row = 1; row <= 43; ++row) {
            EXPECT_EQ(b.Row(row), a.Row(row)) << "screen " << k << " row " << row;
            EXPECT_EQ(b.Fg(row) + b.Bg(row), a.Fg(row) + a.Bg(row)) << "screen " << k << " row " << row;
        }
    }
    // Spot checks that the screens compared are the ones meant.
    EXPECT_EQ(ega.AtKey[3].Row(43, 28, 50), "DRIVE DOES NOT EXIST...");
    EXPECT_EQ(ega.AtKey[8].Row(43, 25, 53), "Keys allowed are: A-Z,0-9,\\,_");
    EXPECT_EQ(ega.AtKey[12].Row(23, 37, 42), " GMES ");
    EXPECT_EQ(ega.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
}

}  // namespace
