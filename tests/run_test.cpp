#include <sys/stat.h>
#include <unistd.h>

#include "installer/installer.h"
#include "platform/dos.h"
#include "tests/harness.h"

namespace {

class WholeRun : public DrivesTest {};

TEST_F(WholeRun, InstalledAlreadyEndsAtOnceDrawingNothing) {
    MakeFolder("D/SETUP");
    Map("C D E", "D/SETUP");
    const std::string content = std::string(256, '\x07');
    WriteFile("C/QELOX001.CFG", content);
    RunResult result = RunWholeInstaller({Enter});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Wakes, 0);  // the terminal is never taken over
    EXPECT_EQ(result.KeysLeft, 1u);
    EXPECT_EQ(Screen.Rows, 25);
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(DirOf('D'), "D:\\SETUP");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), content);
}

TEST_F(WholeRun, TypicalRunFromTheRootOfD) {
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
    EXPECT_EQ(form.Fg(23, 38, 40) + form.Bg(23, 38, 40), "EEE111");

    // The success box, as its key was awaited.
    const Shot& done = result.AtKey.back();
    for (int row = 15; row <= 18; ++row) {
        // Green in columns 26 to 53, the shadow in black right of it.
        EXPECT_EQ(done.Bg(row, 25, 54), "7" + std::string(28, '2') + (row == 15 ? "7" : "0")) << row;
    }
    EXPECT_EQ(done.Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
    EXPECT_EQ(done.Row(17, 27, 51), "hit any key to cancel....");
    EXPECT_EQ(done.Fg(16, 27, 52), std::string(26, 'E'));

    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
    struct stat st;
    EXPECT_EQ(stat(Folder("E/GAMES").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(DirOf('E'), "E:\\");
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(DirOf('D'), "D:\\");

    // The console is left cleared in 25 rows, light grey on black.
    EXPECT_EQ(Screen.Rows, 25);
    for (int row : {1, 16, 25}) {
        EXPECT_EQ(RowText(row), std::string(80, ' '));
        EXPECT_EQ(FgRow(row) + BgRow(row), std::string(80, '7') + std::string(80, '0'));
    }
}

TEST_F(WholeRun, SavesOnTheStartDriveGiveTheStartDirectoryBack) {
    MakeFolder("D/SETUP");
    Map("C D", "D/SETUP");
    RunResult result = RunWholeInstaller(Keys("d") + std::vector<int>{Enter, Enter, ' '});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("D:\\QELSAVES\\") + Record("D:\\SETUP"));
    EXPECT_TRUE(Exists("D/QELSAVES"));
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(DirOf('D'), "D:\\SETUP");
}

TEST_F(WholeRun, ShortConfigurationFileIsReplaced) {
    Map("C");
    WriteFile("C/QELOX001.CFG", std::string(255, 'q'));
    RunResult result = RunWholeInstaller({Enter, Enter, 'k'});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("C:\\QELSAVES\\") + Record("C:\\"));
    EXPECT_TRUE(Exists("C/QELSAVES"));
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

TEST_F(WholeRun, FortyThreeRowsScrollTheFormButDrawingKeepsItsRows) {
    Map("C");
    HostAdapter = Adapter::Ega;
    RunResult result = RunWholeInstaller({Break});
    HostAdapter = Adapter::Vga;
    EXPECT_EQ(result.ExitCode, 255);
    EXPECT_EQ(Screen.Rows, 43);
    // The form scrolled up twice (its own status bar, then the help text):
    // the title has gone, the prompt drawn before the help text moved up one
    // row, the input box drawn after it stayed.
    EXPECT_EQ(RowText(1), Repeat(Shade, 80));
    EXPECT_EQ(RowText(15, 24, 54), "SELECT THE DRIVE TO SAVE ONTO  ");
    EXPECT_EQ(RowText(23, 38, 42), "C:\\^C");
    EXPECT_EQ(RowText(43, 12, 67), "RETURN = Use shown path     -  Other key    = New path  ");
}

}  // namespace
