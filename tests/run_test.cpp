#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "installer/installer.h"
#include "platform/dos_services.h"
#include "platform/host/drives.h"
#include "tests/harness.h"

namespace {

class WholeRun : public DrivesTest {
  protected:
    // The names in a folder, sorted.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        DIR* dir = opendir(Folder(folder).c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr)
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        if (dir) closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the run left, as the user finds it: installed, with the file and
    // the directory and nothing else; or not, with C and E as they were.
    void ExpectInstalledOrUntouched(const RunResult& result, const std::vector<std::string>& cBefore) {
        bool success = !result.AtKey.empty() && result.AtKey.back().Row(16, 27, 52) == "INSTALLATION WAS A SUCCESS";
        if (success) {
            EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
            EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record("D:\\"));
            EXPECT_EQ(Names("E"), std::vector<std::string>{"QELSAVES"});
        } else {
            EXPECT_EQ(Names("C"), cBefore);
            EXPECT_EQ(Names("E"), std::vector<std::string>{});
        }
    }
    const std::vector<int> TypicalKeys = Keys("e") + std::vector<int>{Enter, Enter, 'x'};
};

// A system call interrupted by a signal (EINTR, which network and FUSE file
// systems give even where the handler asks for calls to restart) is made
// again: a run with any one of its interruptible calls interrupted, from
// mapping the drives to the last, installs as an uninterrupted run does.
TEST_F(WholeRun, AnInterruptedCallAnywhereInARunIsMadeAgain) {
    auto run = [&](u32 interrupt) {
        EmptyFolder("C");
        EmptyFolder("E");
        CountInterrupts = true;
        InterruptibleCount = 0;
        InterruptCall = interrupt;
        Interruptible.clear();
        Map("C D E", "D/SETUP");
        RunResult result = RunWholeInstaller(TypicalKeys);
        CountInterrupts = false;
        InterruptCall = 0;
        return result;
    };
    run(0);
    const std::vector<std::string> calls = Interruptible;
    // The kinds of call a run makes: reaching each of them is what this
    // test is for.
    for (const char* kind : {"open", "openat", "fstat", "fstatat", "stat", "realpath", "readdir", "mkdirat", "read",
                             "write", "fsync", "renameat2", "fstatvfs"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), kind), calls.end()) << kind;
    for (u32 n = 1; n <= calls.size(); ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls.size()) + ", " + calls[n - 1] +
                     ", interrupted");
        RunResult result = run(n);
        EXPECT_EQ(result.ExitCode, 0);
        ASSERT_FALSE(result.AtKey.empty());
        EXPECT_EQ(result.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
        EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record("D:\\SETUP"));
        EXPECT_EQ(Names("E"), std::vector<std::string>{"QELSAVES"});
        EXPECT_EQ(DirOf('D'), "D:\\SETUP");
        EXPECT_GE(Interruptible.size(), n);
    }
}

// A folder that cannot be listed (mode 333) or neither listed nor written
// (111) is no empty folder: names written as DOS writes them are found
// without a listing, and where a listing is needed the run fails, noting
// the drive as unread, rather than taking a name for absent. Nothing is made
// that could not be committed there, so nothing is left behind.
TEST_F(WholeRun, FoldersThatCannotBeListedAreNeverTakenForEmpty) {
    struct Case {
        const char* What;
        const char* Drive;
        mode_t Mode;
        bool Configured;  // a valid QELOX001.CFG in C beforehand
        bool Installs;
        char Unread;  // the drive said to be unread, 0 for none
    };
    const Case cases[] = {
        {"C of mode 333, nothing installed", "C", 0333, false, false, 'C'},
        {"C of mode 111, nothing installed", "C", 0111, false, false, 'C'},
        {"C of mode 333, installed", "C", 0333, true, false, 0},
        {"C of mode 111, installed", "C", 0111, true, false, 0},
        {"E of mode 333", "E", 0333, false, false, 'E'},
        {"E of mode 111", "E", 0111, false, false, 'E'},
    };
    const std::string config = Record("E:\\GAMES\\") + Record("D:\\");
    ForEachCase(cases, [&](const Case& c) {
        Map("C D E", "D");
        EmptyFolder("C");
        EmptyFolder("E");
        if (c.Configured) WriteFile("C/QELOX001.CFG", config);
        std::vector<std::string> cBefore = Names("C");
        ASSERT_EQ(chmod(Folder(c.Drive).c_str(), c.Mode), 0);
        RunResult result;
        {
            ModesHoldForRoot asAnyUser;
            result = RunWholeInstaller(TypicalKeys);
        }
        ASSERT_EQ(chmod(Folder(c.Drive).c_str(), 0755), 0);
        EXPECT_EQ(result.ExitCode, 0);
        if (c.Configured) {
            // Found as written: the run ends at once, drawing nothing.
            EXPECT_TRUE(result.AtKey.empty());
            EXPECT_EQ(ReadFile("C/QELOX001.CFG"), config);
            return;
        }
        ASSERT_FALSE(result.AtKey.empty());
        EXPECT_NE(result.AtKey.back().Text(1, 50).find("ERROR!!!"), std::string::npos);
        ExpectInstalledOrUntouched(result, cBefore);
        EXPECT_EQ(UnreadDriveLetter, c.Unread);
    });
}

// Short of file descriptors, at every limit from none spare upwards, the run
// either installs whole or leaves C and E as they were: no directory made
// and then not found again, no fresh file left in C.
TEST_F(WholeRun, TooFewFileDescriptorsEndInATrueOutcome) {
    bool installedOnce = false;
    for (unsigned spare = 0; spare <= 8; ++spare) {
        SCOPED_TRACE(std::to_string(spare) + " descriptors spare");
        Map("C D E", "D");
        EmptyFolder("C");
        EmptyFolder("E");
        RunResult result;
        {
            SpareDescriptors limited(spare);
            result = RunWholeInstaller(TypicalKeys);
        }
        EXPECT_EQ(result.ExitCode, 0);
        ExpectInstalledOrUntouched(result, {});
        installedOnce = installedOnce || Exists("C/QELOX001.CFG");
    }
    // The limits reach one where the run has all it needs.
    EXPECT_TRUE(installedOnce);
}

// With a umask of 777 the fresh file has no mode at all: it cannot be read
// back, and is still this run's to delete.
TEST_F(WholeRun, AUmaskThatAllowsNothingLeavesNothingBehind) {
    Map("C D E", "D");
    mode_t saved = umask(0777);
    RunResult result;
    {
        ModesHoldForRoot asAnyUser;
        result = RunWholeInstaller(TypicalKeys);
    }
    umask(saved);
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_FALSE(result.AtKey.empty());
    EXPECT_NE(result.AtKey.back().Text(1, 50).find("ERROR!!!"), std::string::npos);
    EXPECT_EQ(Names("C"), std::vector<std::string>{});
    EXPECT_EQ(Names("E"), std::vector<std::string>{});
}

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
