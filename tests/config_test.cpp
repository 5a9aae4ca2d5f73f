#include "config/config_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstdio>
#include <cstdlib>

#include "installer/installer.h"
#include "platform/dos_services.h"
#include "platform/host/drives.h"
#include "tests/harness.h"

namespace {

// WriteConfig, true when the name reads back as the records written.
bool WrittenWhole(const ShortText& saves, const ShortText& start) { return WriteConfig(saves, start) == ConfigWritten; }

class ConfigFile : public DrivesTest {
  protected:
    // The names in a drive folder, sorted.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        DIR* dir = opendir(Folder(folder).c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr)
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        if (dir) closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs WriteConfig in a child process; returns how the child ended
    // (waitpid's status).
    int WriteInChild(const ShortText& saves, const ShortText& start, u32 killAfter) {
        pid_t child = fork();
        if (child == 0) {
            KillAfterDosCall = killAfter == 0 ? 0 : DosCallCount + killAfter;
            PendingIoError = 0;
            _exit(WrittenWhole(saves, start) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
};

ShortText Text(const std::string& text) {
    ShortText out;
    SetText(out, TextView{text.data(), static_cast<u8>(text.size())});
    return out;
}

TEST_F(ConfigFile, ProbeAnswersByWhetherAWholeRecordCanBeRead) {
    Map("C");
    struct Case {
        const char* What;
        int size;  // -1: no file
        bool readable;
    };
    const Case cases[] = {
        {"no file", -1, false},    {"empty", 0, false},        {"one byte", 1, false},
        {"255 bytes", 255, false}, {"256 bytes", 256, true},   {"512 bytes", 512, true},
        {"1000 bytes", 1000, true},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::remove(Folder("C/QELOX001.CFG").c_str());
        if (c.size >= 0) WriteFile("C/QELOX001.CFG", std::string(c.size, 'z'));
        PendingIoError = 0;
        EXPECT_EQ(ProbeConfig(), c.readable);
        EXPECT_EQ(PendingIoError, 0) << ": the probe takes the code";
    });
}

TEST_F(ConfigFile, ProbeFindsTheNameInAnyLetterCase) {
    Map("C");
    WriteFile("C/qelox001.cfg", std::string(256, 'a'));
    EXPECT_TRUE(ProbeConfig());
}

// Host files whose long names cut to the configuration's 8.3 name are other
// files: the probe does not take them for it, and a run neither reads,
// replaces nor deletes them.
TEST_F(ConfigFile, LongHostNamesThatCutToTheNameAreOtherFiles) {
    const char* names[] = {"QELOX001 (copy).CFG", "qelox001.cfg.bak", "QELOX001.CFG.old"};
    Map("C");
    WriteFile("C/QELOX001.CFG.old", std::string(512, 'o'));
    EXPECT_FALSE(ProbeConfig()) << "a 512-byte QELOX001.CFG.old alone";
    for (const char* name : names) WriteFile(std::string("C/") + name, std::string("keep ") + name);
    RunResult result = RunWholeInstaller({Enter, Enter, ' '});
    EXPECT_FALSE(State.AlreadyInstalled);
    EXPECT_EQ(result.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("C:\\QELSAVES\\") + Record("C:\\"));
    for (const char* name : names)
        EXPECT_EQ(ReadFile(std::string("C/") + name), std::string("keep ") + name) << name;
}

// The probe only reads: a finished configuration that cannot be written
// (no write permission, a read-only disk) still counts. Replacing it fails.
TEST_F(ConfigFile, ReadOnlyFilePassesTheProbeAndFailsTheWrite) {
    Map("C");
    WriteFile("C/QELOX001.CFG", std::string(512, 'a'));
    chmod(Folder("C/QELOX001.CFG").c_str(), 0444);
    EXPECT_TRUE(ProbeConfig());
    ShortText saves, start;
    SetText(saves, Lit("E:\\GAMES\\"));
    SetText(start, Lit("D:\\"));
    EXPECT_FALSE(WrittenWhole(saves, start));
    EXPECT_EQ(TakeIoError(), 0) << "the write takes its codes";
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), std::string(512, 'a'));
}

TEST_F(ConfigFile, WrittenFileIsTwoRecordsWithZeroFiller) {
    Map("C");
    WriteFile("C/QELOX001.CFG", std::string(2000, 'x'));  // truncated by the write
    ShortText saves, start;
    SetText(saves, Lit("E:\\GAMES\\"));
    SetText(start, Lit("D:\\SETUP"));
    EXPECT_TRUE(WrittenWhole(saves, start));
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\SETUP"));
    EXPECT_TRUE(ProbeConfig());
}

TEST_F(ConfigFile, FullLengthTextFillsItsRecord) {
    Map("C");
    ShortText saves, start;
    SetText(saves, Lit("C:\\"));
    while (saves.Length < 255) AppendChar(saves, 'A');
    SetText(start, Lit("C:\\"));
    EXPECT_TRUE(WrittenWhole(saves, start));
    EXPECT_EQ(TakeIoError(), 0);
    std::string file = ReadFile("C/QELOX001.CFG");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 255);
    EXPECT_EQ(file.substr(1, 255), "C:\\" + std::string(252, 'A'));
}

// A disk that reports every write as done and keeps nothing: only reading
// the file back shows it. The previous file stays, and no other is left.
TEST_F(ConfigFile, WritesTheDiskDidNotKeepLeaveThePreviousFile) {
    Map("C");
    WriteFile("C/QELOX001.CFG", "short");
    DropWrites = true;
    PendingIoError = 0;
    bool written = WrittenWhole(Text("C:\\QELSAVES\\"), Text("C:\\"));
    DropWrites = false;
    EXPECT_FALSE(written);
    EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), "short");
}

// A drive that hands back other bytes than were written, every byte or a
// single one (the middle of record 2's filler, the first and the last byte):
// the file does not count, and the previous one stays.
TEST_F(ConfigFile, AFileThatReadsBackWrongIsNotTaken) {
    Map("C");
    for (long at : {-1L, 0L, 300L, 511L}) {
        SCOPED_TRACE(at < 0 ? "every byte" : "byte " + std::to_string(at));
        WriteFile("C/QELOX001.CFG", "short");
        CorruptReads = at < 0;
        CorruptByteAt = at;
        PendingIoError = 0;
        bool written = WrittenWhole(Text("C:\\QELSAVES\\"), Text("C:\\"));
        CorruptReads = false;
        CorruptByteAt = -1;
        EXPECT_FALSE(written);
        EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), "short");
    }
}

// Another run's file that appears under the fresh name between the look at
// the directory and the create is not written into: the records go to
// another name, and that file keeps its own.
TEST_F(ConfigFile, AFileThatAppearsUnderTheFreshNameIsLeftAlone) {
    Map("C");
    AppearsBeforeCreate = "another run's";
    PendingIoError = 0;
    bool written = WrittenWhole(Text("E:\\GAMES\\"), Text("D:\\"));
    AppearsBeforeCreate.clear();
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
    std::vector<std::string> names = Names("C");
    ASSERT_EQ(names.size(), 2u);
    std::string other = names[0] == "QELOX001.CFG" ? names[1] : names[0];
    EXPECT_EQ(ReadFile("C/" + other), "another run's");
}

// A configuration file another installer finished just before the rename
// takes the name first: the rename fails, that file goes and this run's
// takes its place. The name holds one file written and read back whole,
// never a mixture, and nothing else is left.
TEST_F(ConfigFile, AConfigurationFileThatAppearsBeforeTheRenameGivesWayToAWholeOne) {
    Map("C");
    AppearsBeforeRename = Record("F:\\OTHER\\") + Record("C:\\");
    PendingIoError = 0;
    bool written = WrittenWhole(Text("E:\\GAMES\\"), Text("D:\\"));
    AppearsBeforeRename.clear();
    EXPECT_TRUE(written);
    EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
}

// Without the system's random source the temporary file still gets a name
// of its own, one each time.
TEST_F(ConfigFile, NoRandomSourceStillGivesFreshNames) {
    Map("C");
    FailRandomSource = true;
    const ShortText saves = Text("E:\\GAMES\\"), start = Text("D:\\");
    int status = WriteInChild(saves, start, 1);  // killed after the create: its file stays
    PendingIoError = 0;
    bool written = WrittenWhole(saves, start);
    FailRandomSource = false;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
    EXPECT_EQ(Names("C").size(), 2u);
}

TEST_F(ConfigFile, DiskFullLeavesNoFile) {
    Map("C,free=300");
    ShortText saves, start;
    SetText(saves, Lit("C:\\QELSAVES\\"));
    SetText(start, Lit("C:\\"));
    EXPECT_FALSE(WrittenWhole(saves, start));
    EXPECT_EQ(Names("C"), std::vector<std::string>{});  // the part-written file is gone too
}

// Every DOS call of the write, in order, made to fail, and the program
// killed right after it: the name holds the previous file, a whole new one,
// or nothing, and a failure leaves no other file behind. The rename is tried
// first; only when it fails is the name's file deleted and the rename tried
// again, and what the name then holds decides.
TEST_F(ConfigFile, EachCallFailingOrKilledAfterLeavesTheOldFileOrAWholeNewOne) {
    const ShortText saves = Text("E:\\GAMES\\"), start = Text("D:\\SETUP");
    const std::string fresh = Record("E:\\GAMES\\") + Record("D:\\SETUP");
    const std::string previous = Record("C:\\OLD\\") + Record("C:\\");
    enum Left { Previous, Fresh, None };
    struct Call {
        const char* name;
        bool written;  // WriteConfig's answer when this call fails
        Left afterFailure;
        Left afterKill;
    };
    const std::vector<Call> common = {
        {"create temporary (5Ah)", false, Previous, Previous},
        {"write the records (40h)", false, Previous, Previous},
        // Nothing to fail: it returns nothing.
        {"commit: disk reset (0Dh)", true, Fresh, Previous},
        {"close (3Eh)", false, Previous, Previous},
        {"open to read back (3Dh)", false, Previous, Previous},
        {"read it back (3Fh)", false, Previous, Previous},
        {"close (3Eh)", false, Previous, Previous},
    };
    // The name's file read back after the rename: when that read fails, it
    // is read once more, and the new file in place counts.
    const std::vector<Call> confirm = {
        {"open the name (3Dh)", true, Fresh, Fresh},
        {"read it (3Fh)", true, Fresh, Fresh},
        {"close (3Eh)", true, Fresh, Fresh},
    };
    std::vector<Call> withoutFile = common, withFile = common;
    // With no file in the way, a failed rename is tried again and succeeds.
    withoutFile.push_back({"rename (56h)", true, Fresh, Fresh});
    // With one, the first rename fails anyway: the old file goes and the
    // rename comes again.
    withFile.push_back({"rename onto the old file (56h)", true, Fresh, Previous});
    withFile.push_back({"delete the old file (41h)", false, Previous, None});
    withFile.push_back({"rename again (56h)", false, None, Fresh});
    for (const Call& call : confirm) {
        withoutFile.push_back(call);
        withFile.push_back(call);
    }
    for (bool hadFile : {true, false}) {
        const std::vector<Call>& calls = hadFile ? withFile : withoutFile;
        // The calls as made when nothing fails.
        EmptyFolder("C");
        Map("C");
        if (hadFile) WriteFile("C/QELOX001.CFG", previous);
        u32 before = DosCallCount;
        PendingIoError = 0;
        EXPECT_TRUE(WrittenWhole(saves, start));
        EXPECT_EQ(DosCallCount - before, calls.size()) << (hadFile ? "previous file" : "no previous file");
        for (size_t n = 0; n < calls.size(); ++n) {
            const Call& call = calls[n];
            std::string what = std::to_string(n + 1) + " " + call.name + (hadFile ? ", previous file" : ", no previous file");
            SCOPED_TRACE(what);
            auto expectLeft = [&](Left left, const char* how) {
                if (left == Previous && !hadFile) left = None;
                EXPECT_EQ(Exists("C/QELOX001.CFG"), left != None) << how;
                if (left != None) {
                    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), left == Fresh ? fresh : previous) << how;
                }
                EXPECT_EQ(ProbeConfig(), left != None) << how;
            };

            EmptyFolder("C");
            Map("C");
            if (hadFile) WriteFile("C/QELOX001.CFG", previous);
            FailDosCall = DosCallCount + static_cast<u32>(n + 1);
            PendingIoError = 0;
            bool written = WrittenWhole(saves, start);
            FailDosCall = 0;
            EXPECT_EQ(written, call.written);
            EXPECT_EQ(TakeIoError(), 0) << "the write takes its codes";
            expectLeft(call.afterFailure, ": failed");
            std::vector<std::string> others = Names("C");
            others.erase(std::remove(others.begin(), others.end(), "QELOX001.CFG"), others.end());
            EXPECT_EQ(others, std::vector<std::string>{}) << "the temporary file is deleted";

            EmptyFolder("C");
            if (hadFile) WriteFile("C/QELOX001.CFG", previous);
            int status = WriteInChild(saves, start, static_cast<u32>(n + 1));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            expectLeft(call.afterKill, ": killed");
            others = Names("C");
            others.erase(std::remove(others.begin(), others.end(), "QELOX001.CFG"), others.end());
            // Only a run killed before its rename leaves its temporary file,
            // which nothing reads.
            EXPECT_EQ(others.size(), call.afterKill == Fresh ? 0u : 1u);
            for (const std::string& other : others)
                EXPECT_EQ(ReadFile("C/" + other).size(), n == 0 ? 0u : 512u);
        }
    }
    // The run after a kill uses a name of its own: the leftover stays unread.
    EmptyFolder("C");
    WriteInChild(saves, start, 3);
    ASSERT_EQ(Names("C").size(), 1u);
    std::string leftover = Names("C")[0];
    PendingIoError = 0;
    EXPECT_TRUE(WrittenWhole(saves, start));
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), fresh);
    EXPECT_EQ(ReadFile("C/" + leftover).size(), 512u);
}

// The write's DOS calls in order: the records written, committed to the
// disk, the file closed and read back, and only then renamed; then the name
// read back. With a file in the way the rename fails, the file is deleted
// and the rename made again.
TEST_F(ConfigFile, WritesCommitsClosesReadsBackThenRenames) {
    const std::vector<std::string> written = {"DosCreateTemp", "DosWrite", "DosDiskReset", "DosClose",
                                              "DosOpen",       "DosRead",  "DosClose"};
    const std::vector<std::string> confirmed = {"DosOpen", "DosRead", "DosClose"};
    for (bool hadFile : {false, true}) {
        SCOPED_TRACE(hadFile ? "a file in the way" : "no file");
        EmptyFolder("C");
        Map("C");
        if (hadFile) WriteFile("C/QELOX001.CFG", "old");
        std::vector<std::string> expected = written;
        expected.push_back("DosRename");
        if (hadFile) {
            expected.push_back("DosDelete");
            expected.push_back("DosRename");
        }
        expected.insert(expected.end(), confirmed.begin(), confirmed.end());
        DosCalls.clear();
        Committed.clear();
        PendingIoError = 0;
        EXPECT_TRUE(WrittenWhole(Text("E:\\GAMES\\"), Text("D:\\")));
        EXPECT_EQ(DosCalls, expected);
        // The commit reached the file itself while it was open, under its
        // temporary name.
        char real[PATH_MAX];
        ASSERT_TRUE(realpath(Folder("C").c_str(), real));
        ASSERT_FALSE(Committed.empty());
        EXPECT_EQ(Committed[0].rfind(std::string(real) + "/", 0), 0u) << Committed[0];
        EXPECT_NE(Committed[0], std::string(real) + "/QELOX001.CFG");
    }
}

// DOSes answer a delete or open of a name that is not there with any of the
// codes the references list for it: DOSBox-X with the last failure's, 05h
// after a 39h of a directory that exists. None of them decides the write.
TEST_F(ConfigFile, AnyCodeForAMissingNameStillWritesTheFile) {
    for (u16 code : {u16{FileNotFound}, u16{PathNotFound}, u16{AccessDenied}}) {
        for (bool hadFile : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (hadFile ? ", a file in the way" : ", no file"));
            EmptyFolder("C");
            Map("C");
            if (hadFile) WriteFile("C/QELOX001.CFG", "old");
            MissingNameCode = code;
            PendingIoError = 0;
            bool written = WrittenWhole(Text("E:\\GAMES\\"), Text("D:\\"));
            MissingNameCode = 0;
            EXPECT_TRUE(written);
            EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
            EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"});
        }
    }
}

TEST_F(ConfigFile, TwoWritersAtOnceNeverMixTheirRecords) {
    Map("C");
    const ShortText savesA = Text("E:\\AAAA\\"), savesB = Text("F:\\BBBBBBBB\\");
    const ShortText startA = Text("D:\\A"), startB = Text("D:\\B");
    const std::string fileA = Record("E:\\AAAA\\") + Record("D:\\A");
    const std::string fileB = Record("F:\\BBBBBBBB\\") + Record("D:\\B");
    int mixed = 0, bothSucceeded = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t a = fork();
        if (a == 0) _exit(WrittenWhole(savesA, startA) ? 0 : 1);
        pid_t b = fork();
        if (b == 0) _exit(WrittenWhole(savesB, startB) ? 0 : 1);
        int statusA = 0, statusB = 0;
        waitpid(a, &statusA, 0);
        waitpid(b, &statusB, 0);
        std::string file = ReadFile("C/QELOX001.CFG");
        if (file != fileA && file != fileB) ++mixed;
        if (WEXITSTATUS(statusA) == 0 && WEXITSTATUS(statusB) == 0) ++bothSucceeded;
        EXPECT_EQ(Names("C"), std::vector<std::string>{"QELOX001.CFG"}) << round;
    }
    EXPECT_EQ(mixed, 0) << "of 40 rounds; " << bothSucceeded << " rounds where both succeeded";
}

}  // namespace

namespace {

// The fresh file swapped for something else after it was read back, before
// and while it is renamed (by another process with write access to C, as
// the hook stands for): only the file read back is ever renamed into place,
// and the rename is checked. On a file system without RENAME_NOREPLACE the
// file is linked under the new name and its old name unlinked; when that
// unlink fails the new link goes again, so the file never keeps two names.
TEST_F(ConfigFile, OnlyTheFileReadBackIsRenamedIntoPlace) {
    enum Swap { None, ForLinkAtStart, ForFileAtStart, ForLinkBeforeRename };
    struct Case {
        const char* What;
        Swap Swapped;
        bool NoReplaceFlag;  // the file system lacks RENAME_NOREPLACE
        bool UnlinkFails;
        bool Written;
    };
    const Case cases[] = {
        {"a link swapped in after the read-back", ForLinkAtStart, false, false, false},
        {"another file swapped in after the read-back", ForFileAtStart, false, false, false},
        {"a link swapped in right before the rename", ForLinkBeforeRename, false, false, false},
        {"no RENAME_NOREPLACE", None, true, false, true},
        {"no RENAME_NOREPLACE, and the old name cannot be unlinked", None, true, true, false},
        {"a link swapped in before a rename without RENAME_NOREPLACE", ForLinkBeforeRename, true, false, false},
    };
    const std::string records = Record("E:\\GAMES\\") + Record("D:\\");
    ForEachCase(cases, [&](const Case& c) {
        Map("C");
        EmptyFolder("C");
        WriteFile("outside.cfg", records);
        std::string fresh;  // the fresh file's host name
        // Swapped once, at the first rename: the rename that follows it (the
        // name may be taken) meets the same swap.
        bool swapped = false, swappedLink = false;
        OnRename = [&](RenamePoint point, int dirFd, const char* name) {
            if (point == RenamePoint::Start && !swapped) {
                swapped = true;
                fresh = std::string(name).substr(3);
                std::string path = Folder("C/" + fresh);
                if (c.Swapped == ForLinkAtStart) {
                    std::remove(path.c_str());
                    EXPECT_EQ(symlink(Folder("outside.cfg").c_str(), path.c_str()), 0);
                } else if (c.Swapped == ForFileAtStart) {
                    std::rename(path.c_str(), Folder("C/MOVED").c_str());
                    WriteFile("C/" + fresh, records);
                }
            } else if (point == RenamePoint::BeforeRename && c.Swapped == ForLinkBeforeRename && !swappedLink) {
                swappedLink = true;
                unlinkat(dirFd, name, 0);
                EXPECT_EQ(symlinkat(Folder("outside.cfg").c_str(), dirFd, name), 0);
            }
            return (point == RenamePoint::NoReplaceFlag && c.NoReplaceFlag) ||
                   (point == RenamePoint::Unlink && c.UnlinkFails);
        };
        PendingIoError = 0;
        bool written = WrittenWhole(Text("E:\\GAMES\\"), Text("D:\\"));
        OnRename = nullptr;
        EXPECT_EQ(written, c.Written);
        struct stat st;
        bool there = lstat(Folder("C/QELOX001.CFG").c_str(), &st) == 0;
        EXPECT_EQ(there, c.Written);
        if (there) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u) << "the file has one name";
            EXPECT_EQ(ReadFile("C/QELOX001.CFG"), records);
        }
        // Nothing under the fresh name is left, whatever was swapped in.
        EXPECT_FALSE(Exists("C/" + fresh)) << fresh;
        EXPECT_EQ(ReadFile("outside.cfg"), records);
    });
}

}  // namespace
