#include "platform/dos_services.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/host/drives.h"
#include "tests/harness.h"

namespace {

class DosServices : public DrivesTest {
  protected:
    u16 Change(const std::string& path) {
        PendingIoError = 0;
        ChangeDir(TextView{path.data(), static_cast<u8>(path.size())});
        return TakeIoError();
    }
    u16 Make(const std::string& path) {
        PendingIoError = 0;
        MakeDir(TextView{path.data(), static_cast<u8>(path.size())});
        return TakeIoError();
    }
};

bool EndsWithin5Seconds(pid_t child, int& status);

TEST_F(DosServices, StartDriveAndDirectoryComeFromTheHostDirectory) {
    MakeFolder("D/Setup/Disk1");
    Map("C D E", "D/Setup/Disk1");
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(DirOf('D'), "D:\\SETUP\\DISK1");
    EXPECT_EQ(DirOf('E'), "E:\\");
}

TEST_F(DosServices, StartOutsideEveryDriveIsTheRootOfC) {
    MakeFolder("elsewhere");
    Map("C D", "elsewhere");
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(DirOf('C'), "C:\\");
    EXPECT_TRUE(StartedOutsideDrives);
    Map("C D", "D");
    EXPECT_FALSE(StartedOutsideDrives);
    // A folder beside D's whose name begins like it is not inside D.
    MakeFolder("Data");
    Map("C D", "Data");
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(DirOf('C'), "C:\\");
    EXPECT_EQ(DirOf('D'), "D:\\");
    EXPECT_TRUE(StartedOutsideDrives);
}

// A drive on the host's root folder holds every directory: the start
// directory is found on it, and its host paths have one slash.
TEST_F(DosServices, ADriveOnTheRootFolderHoldsTheStartDirectory) {
    MakeFolder("C");
    MakeFolder("start");
    ASSERT_EQ(chdir(Folder("start").c_str()), 0);
    std::string error;
    ASSERT_TRUE(ConfigureDrives(("C=" + Folder("C") + ";D=/").c_str(), DriveCFolder(), error)) << error;
    EXPECT_EQ(CurrentDrive(), 'D');
    EXPECT_EQ(DirOf('D').substr(0, 7), "D:\\TMP\\");
    EXPECT_FALSE(StartedOutsideDrives);
    EXPECT_EQ(HostPathOf("D:\\TMP"), "/tmp");
    EXPECT_EQ(HostPathOf("D:\\"), "/");
}

// The host path of a DOS path on a drive that cannot be resolved at all:
// none, found at once.
TEST_F(DosServices, HostPathOnADriveNotReadyIsNoneAndFoundAtOnce) {
    Map("C,notready D");
    pid_t child = fork();
    if (child == 0) _exit(HostPathOf("C:\\QELOX001.CFG").empty() && HostPathOf("C:\\").empty() ? 0 : 1);
    int status = 0;
    ASSERT_TRUE(EndsWithin5Seconds(child, status)) << "HostPathOf did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(HostPathOf("D:\\GAMES\\"), Folder("D") + "/GAMES");
}

TEST_F(DosServices, ChangeDirResultsAndCodes) {
    MakeFolder("E/GAMES/SAVE");
    MakeFolder("E/Mixed");
    WriteFile("E/FILE.TXT", "x");
    Map("C D E F,notready");
    struct Case {
        const char* path;
        u16 code;
        char drive;           // current drive afterwards
        const char* eDir;     // E's directory afterwards
    };
    const Case cases[] = {
        {"", 0, 'C', "E:\\"},                        // nothing at all
        {"E:", 0, 'E', "E:\\"},                      // selects E only
        {"e:\\games", 0, 'E', "E:\\GAMES"},          // letter case ignored
        {"SAVE", 0, 'E', "E:\\GAMES\\SAVE"},         // relative to E's directory
        {"..", 0, 'E', "E:\\GAMES"},
        {"E:\\MIXED", 0, 'E', "E:\\MIXED"},          // host name in another case
        {"E:\\GAMES\\", 0, 'E', "E:\\GAMES"},        // a final backslash is accepted
        {"E:\\NOWHERE", 3, 'E', "E:\\"},             // drive stays selected
        {"E:\\FILE.TXT", 3, 'E', "E:\\"},            // not a directory
        {"E:\\..", 3, 'E', "E:\\"},                  // no way above the root
        {"Q:\\", 15, 'C', "E:\\"},                   // no such drive
        {"F:\\", 152, 'F', "E:\\"},                  // no disk in the drive
    };
    ForEachCase(cases, [&](const Case& c) {
        Map("C D E F,notready");
        // The relative cases start from a directory below E's root.
        if (std::string(c.path) == "SAVE") {
            ASSERT_EQ(Change("E:\\GAMES"), 0);
        }
        if (std::string(c.path) == "..") {
            ASSERT_EQ(Change("E:\\GAMES\\SAVE"), 0);
        }
        EXPECT_EQ(Change(c.path), c.code) << c.path;
        EXPECT_EQ(CurrentDrive(), c.drive) << c.path;
        EXPECT_EQ(DirOf('E'), c.eDir) << c.path;
    });
}

TEST_F(DosServices, PendingCodeIsOverwrittenByFailuresOnlyAndTakenOnce) {
    Map("C");
    PendingIoError = 0;
    ChangeDir(Lit("C:\\NONE"));
    EXPECT_EQ(PendingIoError, 3);
    ChangeDir(Lit("Q:"));
    EXPECT_EQ(PendingIoError, 15);
    ChangeDir(Lit("C:\\"));
    EXPECT_EQ(PendingIoError, 15);  // success leaves it
    EXPECT_EQ(TakeIoError(), 15);
    EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(DosServices, MakeDirStoresUpperCaseDosNames) {
    MakeFolder("E/Games");
    Map("C E");
    EXPECT_EQ(Make("E:\\newdir"), 0);
    EXPECT_TRUE(Exists("E/NEWDIR"));
    EXPECT_EQ(Make("E:\\VERYLONGNAME"), 0);
    EXPECT_TRUE(Exists("E/VERYLONG"));
    EXPECT_EQ(Change("E:\\VERYLONGNAME"), 0);  // the same cut on the way in
    EXPECT_EQ(Make("E:\\GAMES"), 5);           // exists, in another case
    EXPECT_EQ(Make("E:\\A\\B"), 3);            // missing parent
    EXPECT_FALSE(Exists("E/A"));
    EXPECT_EQ(Make("E:\\SAVES\\"), 3);         // as on DOS: not with a final backslash
    EXPECT_FALSE(Exists("E/SAVES"));
}

// DOS takes 127 characters; a longer path is refused, never cut to another
// directory, and the drive is not selected.
TEST_F(DosServices, PathsLongerThan127CharactersAreRefused) {
    Map("C E");
    const std::string fits = "E:\\" + std::string(124, 'A');  // 127 characters
    const std::string longer = fits + "\\B";                    // 129, below a directory that exists
    EXPECT_EQ(Make(longer.substr(0, 128)), 3);
    EXPECT_EQ(Make(fits), 0);
    EXPECT_TRUE(Exists("E/AAAAAAAA"));
    EXPECT_EQ(Make(longer), 3);
    EXPECT_FALSE(Exists("E/AAAAAAAA/B"));
    EXPECT_EQ(Change(longer.substr(0, 128)), 3);
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(Change(fits), 0);
    EXPECT_EQ(DirOf('E'), "E:\\AAAAAAAA");
}

// Everything below a folder as text: names, kinds, sizes, modes, link
// targets and file contents, links not followed.
std::string Snapshot(const std::string& folder) {
    std::string out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        out += path.string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode)) out += " -> " + std::filesystem::read_symlink(path, error).string();
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            out += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out += "\n";
    }
    return out;
}

// Links set up as an attacker would, against every service. An escape is a
// change of anything outside the drives, or a current directory that is a
// link.
TEST_F(DosServices, NoLinkLeadsOutOfADrive) {
    ShortText saves, start;
    SetText(saves, Lit("E:\\GAMES\\"));
    SetText(start, Lit("C:\\"));
    const std::string fresh = Record("E:\\GAMES\\") + Record("C:\\");
    auto link = [&](const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(Folder(target).c_str(), Folder(name).c_str()), 0) << name;
    };
    auto write = [&]() -> u16 {
        PendingIoError = 0;
        WriteConfig(saves, start);
        return TakeIoError();
    };
    u16 handle = 0;
    char temp[32];
    struct Attack {
        const char* What;
        std::function<void()> arrange;  // after the drives are mapped
        std::function<u16()> act;
        u16 code;
        std::function<bool()> holds;  // what must be true afterwards inside the drives
    };
    auto always = [] { return true; };
    // The link itself was replaced by a regular file holding the new records.
    auto replaced = [&] {
        struct stat st;
        return lstat(Folder("C/QELOX001.CFG").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ReadFile("C/QELOX001.CFG") == fresh;
    };
    const Attack attacks[] = {
        {"configuration file a link to a file outside", [&] { link("outside/SECRET.TXT", "C/QELOX001.CFG"); },
         [&]() -> u16 { return ProbeConfig() ? 1 : write(); }, 0,
         replaced},
        {"configuration file a link to a read-only file outside",
         [&] {
             chmod(Folder("outside/LOCKED.TXT").c_str(), 0444);
             link("outside/LOCKED.TXT", "C/QELOX001.CFG");
         },
         [&]() -> u16 { return ProbeConfig() ? 1 : write(); }, 0,
         replaced},
        {"configuration file a dangling link", [&] { link("outside/NEW.CFG", "C/QELOX001.CFG"); },
         [&]() -> u16 { return ProbeConfig() ? 1 : write(); }, 0,
         replaced},
        {"open a link, read only", [&] { link("outside/SECRET.TXT", "E/LINK"); },
         [&] { return DosOpen("E:\\LINK", 0, handle); }, 5, always},
        {"open a link, read and write", [&] { link("outside/SECRET.TXT", "E/LINK"); },
         [&] { return DosOpen("E:\\link", 2, handle); }, 5, always},
        {"create over a link", [&] { link("outside/SECRET.TXT", "E/LINK"); },
         [&] { return DosCreate("E:\\LINK", handle); }, 5, always},
        {"create over a dangling link", [&] { link("outside/NEW.TXT", "E/LINK"); },
         [&] { return DosCreate("E:\\LINK", handle); }, 5, always},
        {"make a directory over a dangling link", [&] { link("outside/MADE", "E/NEWDIR"); },
         [&] { return Make("E:\\NEWDIR"); }, 5, always},
        {"delete a link", [&] { link("outside/SECRET.TXT", "E/LINK"); }, [&] { return DosDelete("E:\\LINK"); },
         0, [&] { return !Exists("E/LINK"); }},
        {"rename a link", [&] { link("outside/SECRET.TXT", "E/LINK"); },
         [&] { return DosRename("E:\\LINK", "E:\\MOVED"); }, 0, [&] { return Exists("E/MOVED"); }},
        {"rename onto a link",
         [&] {
             link("outside/SECRET.TXT", "E/LINK");
             WriteFile("E/A.TXT", "a");
         },
         [&] { return DosRename("E:\\A.TXT", "E:\\LINK"); }, 5, [&] { return ReadFile("E/A.TXT") == "a"; }},
        {"change into a link", [&] { link("outside/DIR", "E/ESCAPE"); }, [&] { return Change("E:\\ESCAPE"); }, 3,
         [&] { return DirOf('E') == "E:\\"; }},
        {"change into a link within the drive", [&] { link("E/INSIDE", "E/SHORTCUT"); },
         [&] { return Change("E:\\SHORTCUT"); }, 3, [&] { return DirOf('E') == "E:\\"; }},
        {"make a directory through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] { return Make("E:\\ESCAPE\\NEW"); }, 3, always},
        {"create a file through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] { return DosCreate("E:\\ESCAPE\\NEW.TXT", handle); }, 3, always},
        {"open a file through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] { return DosOpen("E:\\ESCAPE\\INNER.TXT", 2, handle); }, 3, always},
        {"delete a file through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] { return DosDelete("E:\\ESCAPE\\INNER.TXT"); }, 3, always},
        {"rename a file through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] { return DosRename("E:\\ESCAPE\\INNER.TXT", "E:\\ESCAPE\\OTHER.TXT"); }, 3, always},
        {"rename a file into a link",
         [&] {
             link("outside/DIR", "E/ESCAPE");
             WriteFile("E/A.TXT", "a");
         },
         [&] { return DosRename("E:\\A.TXT", "E:\\ESCAPE\\A.TXT"); }, 3, [&] { return Exists("E/A.TXT"); }},
        {"temporary file through a link", [&] { link("outside/DIR", "E/ESCAPE"); },
         [&] {
             std::strcpy(temp, "E:\\ESCAPE\\");
             return DosCreateTemp(temp, handle);
         },
         3, always},
        {"up and out through ..", [] {}, [&] { return Change("E:\\INSIDE\\..\\.."); }, 3,
         [&] { return DirOf('E') == "E:\\"; }},
        {"current directory swapped for a link: create",
         [&] {
             ASSERT_EQ(Change("E:\\INSIDE"), 0);
             ASSERT_EQ(rename(Folder("E/INSIDE").c_str(), Folder("E/OLD").c_str()), 0);
             link("outside/DIR", "E/INSIDE");
         },
         [&] { return DosCreate("E:NEW.TXT", handle); }, 3, always},
        {"current directory swapped for a link: make a directory",
         [&] {
             ASSERT_EQ(Change("E:\\INSIDE"), 0);
             ASSERT_EQ(rename(Folder("E/INSIDE").c_str(), Folder("E/OLD").c_str()), 0);
             link("outside/DIR", "E/INSIDE");
         },
         [&] { return Make("E:NEW"); }, 3, always},
        {"current directory swapped for a link: temporary file",
         [&] {
             ASSERT_EQ(Change("E:\\INSIDE"), 0);
             ASSERT_EQ(rename(Folder("E/INSIDE").c_str(), Folder("E/OLD").c_str()), 0);
             link("outside/DIR", "E/INSIDE");
         },
         [&] {
             std::strcpy(temp, "E:");
             return DosCreateTemp(temp, handle);
         },
         3, always},
        {"drive folder swapped for a link mid-run",
         [&] {
             ASSERT_EQ(rename(Folder("C").c_str(), Folder("C.OLD").c_str()), 0);
             link("outside/DIR", "C");
         },
         write, 0, [&] { return ReadFile("C.OLD/QELOX001.CFG") == fresh; }},
    };
    int attempts = 0, escapes = 0;
    ForEachCase(attacks, [&](const Attack& attack) {
        ASSERT_EQ(chdir(Root.c_str()), 0);
        EmptyFolder("");
        MakeFolder("outside/DIR");
        WriteFile("outside/SECRET.TXT", "secret");
        WriteFile("outside/LOCKED.TXT", "locked");
        WriteFile("outside/DIR/INNER.TXT", "inner");
        MakeFolder("E/INSIDE");
        Map("C E");
        attack.arrange();
        const std::string before = Snapshot(Folder("outside"));
        ++attempts;
        u16 code = attack.act();
        bool escaped = Snapshot(Folder("outside")) != before;
        escapes += escaped;
        EXPECT_FALSE(escaped);
        EXPECT_EQ(code, attack.code);
        EXPECT_TRUE(attack.holds());
        if (code == 0 && handle != 0) DosClose(handle);
        handle = 0;
    });
    EXPECT_EQ(escapes, 0) << "of " << attempts << " link attacks";
}

// Waits for a child process; one still running after 5 seconds is killed.
bool EndsWithin5Seconds(pid_t child, int& status) {
    for (int tick = 0; tick < 500; ++tick) {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// A FIFO, a socket or a device named like a file is no file: every open,
// delete and rename is refused at once, and the probe says not installed.
// Run in a child with a time limit, so that a wait for ever fails the test
// instead of hanging it.
TEST_F(DosServices, OnlyRegularFilesOpenAndNothingBlocks) {
    Map("C");
    ASSERT_EQ(mkfifo(Folder("C/FIFO").c_str(), 0666), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = Folder("C/SOCKET");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WriteFile("C/PLAIN.TXT", "plain");
    std::vector<std::string> names = {"FIFO", "SOCKET"};
    if (mknod(Folder("C/DEVICE").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) names.push_back("DEVICE");  // zero
    for (const std::string& name : names) {
        pid_t child = fork();
        if (child == 0) {
            int wrong = 0;
            std::string dos = "C:\\" + name;
            u16 handle = 0;
            for (u8 mode = 0; mode <= 2; ++mode) wrong += DosOpen(dos.c_str(), mode, handle) != 5;
            wrong += DosCreate(dos.c_str(), handle) != 5;
            wrong += DosDelete(dos.c_str()) != 5;
            wrong += DosRename(dos.c_str(), "C:\\MOVED") != 5;
            wrong += DosRename("C:\\PLAIN.TXT", dos.c_str()) != 5;
            // Refused before it is opened: opening a FIFO or a device acts
            // on whatever is at its other end.
            for (const std::string& opened : OpenedFiles)
                wrong += opened.size() > name.size() && opened.compare(opened.size() - name.size() - 1, std::string::npos, "/" + name) == 0 ? 10 : 0;
            _exit(wrong);
        }
        int status = 0;
        bool ended = EndsWithin5Seconds(child, status);
        EXPECT_TRUE(ended) << name << ": an open waited";
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": not refused with 5";
        struct stat st;
        EXPECT_TRUE(lstat(Folder("C/" + name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) << name << ": gone";
    }
    EXPECT_EQ(ReadFile("C/PLAIN.TXT"), "plain");
    close(sock);
    // A whole run over a FIFO named like the configuration file: the probe
    // does not wait on it, the write cannot replace it, and the run ends
    // with the error box.
    EmptyFolder("C");
    ASSERT_EQ(mkfifo(Folder("C/QELOX001.CFG").c_str(), 0666), 0);
    pid_t child = fork();
    if (child == 0) {
        RunResult result = RunWholeInstaller({Enter, Enter, ' '});
        _exit(result.ExitCode == 0 && !State.AlreadyInstalled &&
                      result.AtKey.back().Row(16, 15, 64) == "ERROR!!! Start Install again, check your input...."
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_TRUE(EndsWithin5Seconds(child, status)) << "the run waited on a FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no error box";
    struct stat st;
    EXPECT_TRUE(lstat(Folder("C/QELOX001.CFG").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO is gone";
    EXPECT_FALSE(Exists("C/QELSAVES")) << "the directory made for the file stays";
}

// What a power cut could undo is committed to the disk first: a written
// file when it is closed, and each folder whose entries a service changed.
TEST_F(DosServices, ChangesAreCommittedToTheDisk) {
    Map("C E");
    MakeFolder("E/OLD");
    MakeFolder("C/SUB");
    WriteFile("C/OLD.TXT", "old");
    WriteFile("C/A.TXT", "a");
    WriteFile("C/SUB/B.TXT", "b");
    auto real = [&](const std::string& relative) {
        char path[PATH_MAX];
        return std::string(realpath(Folder(relative).c_str(), path) ? path : "");
    };
    u16 handle = 0, done = 0;
    char temporary[16] = "C:\\";
    struct Case {
        const char* What;
        std::function<u16()> call;
        std::vector<std::string> committed;
    };
    const Case cases[] = {
        {"make a directory", [] { return DosMakeDir("E:\\NEW"); }, {real("E")}},
        {"remove a directory", [] { return DosRemoveDir("E:\\OLD"); }, {real("E")}},
        {"delete a file", [] { return DosDelete("C:\\OLD.TXT"); }, {real("C")}},
        {"rename in one folder", [] { return DosRename("C:\\A.TXT", "C:\\Z.TXT"); }, {real("C")}},
        {"rename across folders", [] { return DosRename("C:\\SUB\\B.TXT", "C:\\B.TXT"); }, {real("C"), real("C/SUB")}},
        {"create a file", [&] { return DosCreateTemp(temporary, handle); }, {}},
        {"write it", [&] {
             done = 4;
             return DosWrite(handle, "data", done);
         }, {}},
        {"close it", [&] { return DosClose(handle); }, {"the file created"}},
        {"close a file only read", [&] {
             u16 code = DosOpen("C:\\Z.TXT", 0, handle);
             return code != 0 ? code : DosClose(handle);
         }, {}},
    };
    ForEachCase(cases, [&](const Case& c) {
        Committed.clear();
        EXPECT_EQ(c.call(), 0);
        std::vector<std::string> committed = c.committed;
        for (std::string& path : committed)
            if (path == "the file created") path = real("C") + "/" + std::string(temporary + 3);
        EXPECT_EQ(Committed, committed);
    });
}

// A change whose folder cannot be opened to commit it (no descriptor left
// for it) is not made: the call fails, the entry stays as it was, and the
// drive is noted as unread. With one descriptor more it is made and
// committed.
TEST_F(DosServices, AChangeThatCannotBeCommittedIsNotMade) {
    struct Case {
        const char* What;
        std::function<u16()> call;
        const char* entry;  // there before, gone after the change
    };
    const Case cases[] = {
        {"delete a file", [] { return DosDelete("C:\\OLD.TXT"); }, "C/OLD.TXT"},
        {"remove a directory", [] { return DosRemoveDir("C:\\OLD"); }, "C/OLD"},
        {"rename a file", [] { return DosRename("C:\\A.TXT", "C:\\Z.TXT"); }, "C/A.TXT"},
    };
    ForEachCase(cases, [&](const Case& c) {
        for (unsigned spare : {0u, 2u}) {
            SCOPED_TRACE(std::to_string(spare) + " descriptors spare");
            Map("C");
            EmptyFolder("C");
            WriteFile("C/OLD.TXT", "old");
            WriteFile("C/A.TXT", "a");
            MakeFolder("C/OLD");
            Committed.clear();
            u16 code;
            {
                SpareDescriptors limited(spare);
                code = c.call();
            }
            EXPECT_EQ(code == 0, spare > 0);
            EXPECT_EQ(Exists(c.entry), spare == 0);
            EXPECT_EQ(UnreadDriveLetter, spare == 0 ? 'C' : 0);
            EXPECT_EQ(Committed.size(), spare == 0 ? 0u : 1u);
        }
    });
}

// A file swapped for a link between its checks and its opening (as another
// process could) is not opened through: the open fails, and the file the
// link leads to is neither read nor cut.
TEST_F(DosServices, AFileSwappedForALinkIsNeverOpenedThrough) {
    Map("C");
    WriteFile("outside.txt", std::string(512, 's'));
    struct Case {
        const char* What;
        std::function<u16()> call;
    };
    u16 handle = 0;
    const Case cases[] = {
        {"open to read", [&] { return DosOpen("C:\\QELOX001.CFG", 0, handle); }},
        {"open to write", [&] { return DosOpen("C:\\QELOX001.CFG", 1, handle); }},
        {"open to read and write", [&] { return DosOpen("C:\\QELOX001.CFG", 2, handle); }},
        {"create over it", [&] { return DosCreate("C:\\QELOX001.CFG", handle); }},
        {"the probe", [&] { return static_cast<u16>(ProbeConfig() ? 0 : 5); }},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::remove(Folder("C/QELOX001.CFG").c_str());
        WriteFile("C/QELOX001.CFG", std::string(512, 'c'));
        LinkBeforeOpen = Folder("outside.txt");
        u16 code = c.call();
        LinkBeforeOpen.clear();
        EXPECT_EQ(code, 5);
        EXPECT_EQ(ReadFile("outside.txt"), std::string(512, 's'));
    });
}

// DOS refuses to remove a drive's current directory, on any drive: the
// directory stays, and so does the drive's current directory.
TEST_F(DosServices, ADrivesCurrentDirectoryIsNotRemoved) {
    Map("C E");
    MakeFolder("E/GAMES");
    MakeFolder("C/WORK");
    ASSERT_EQ(DosChangeDir("E:\\GAMES"), 0);
    ASSERT_EQ(DosChangeDir("C:\\WORK"), 0);
    EXPECT_EQ(DosRemoveDir("E:\\GAMES"), 16);
    EXPECT_EQ(DosRemoveDir("C:\\WORK"), 16);
    EXPECT_TRUE(Exists("E/GAMES"));
    EXPECT_TRUE(Exists("C/WORK"));
    char dir[64];
    ASSERT_EQ(DosGetCurrentDir(5, dir), 0);
    EXPECT_STREQ(dir, "GAMES");
}

// free= gives the free bytes the drive reports, and what is written uses
// them up: the drive reports less, and a write beyond them is short.
TEST_F(DosServices, FixedFreeBytesAreUsedUpByWrites) {
    Map("C,free=3072");
    auto freeBytes = [] {
        DiskSpace space{};
        DosDiskFree(3, space);
        return static_cast<u32>(space.SectorsPerCluster) * space.FreeClusters * space.BytesPerSector;
    };
    EXPECT_EQ(freeBytes(), 3072u);
    char name[16] = "C:\\";
    u16 handle = 0, done = 0;
    ASSERT_EQ(DosCreateTemp(name, handle), 0);
    const std::string data(2048, 'd');
    done = 2048;
    EXPECT_EQ(DosWrite(handle, data.data(), done), 0);
    EXPECT_EQ(done, 2048);
    EXPECT_EQ(freeBytes(), 1024u);
    done = 2048;
    EXPECT_EQ(DosWrite(handle, data.data(), done), 0);
    EXPECT_EQ(done, 1024) << "a write beyond the free bytes";
    EXPECT_EQ(freeBytes(), 0u);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(ReadFile("C/" + std::string(name + 3)).size(), 3072u);
}

TEST(FreeSpace, SplitIntoDosFiguresForAny64BitCount) {
    const u64 max = ~0ull;
    struct Case {
        u64 bytes;
        bool exact;  // the three figures multiply to exactly the count
    };
    const Case cases[] = {
        {0, true},
        {1, true},
        {511, true},
        {2048, true},
        {2049, true},
        {2050, true},
        {32768ull * 65535, true},
        {4294967296ull, true},           // 2^32
        {5000000000ull, true},
        {65534ull * 65535 * 4096, true},  // the largest a split can hold
        {65534ull * 65535 * 4096 + 1, false},
        {1000000007ull, false},           // a prime: rounded down
        {1ull << 63, false},
        {max - 65535, false},
        {max - 65534, false},
        {max - 2, false},
        {max - 1, false},
        {max, false},
    };
    ForEachCase(cases, [&](const Case& c) {
        u16 perCluster = 0, clusters = 0, sectorBytes = 0;
        SplitFreeBytes(c.bytes, perCluster, clusters, sectorBytes);
        u64 product = static_cast<u64>(perCluster) * clusters * sectorBytes;
        EXPECT_GE(perCluster, 1) << c.bytes;
        EXPECT_LE(perCluster, 65534) << c.bytes;  // FFFFh would say "no drive"
        EXPECT_LE(product, c.bytes) << c.bytes;
        if (c.exact) {
            EXPECT_EQ(product, c.bytes) << c.bytes;
        }
        // Rounding down loses less than a thousandth below 10^9 bytes.
        EXPECT_GE(product, std::min<u64>(c.bytes, 999000000ull)) << c.bytes;
    });
}

TEST_F(DosServices, DiskFreeOfMissingAndNotReadyDrives) {
    Map("C E,free=4096 F,notready");
    DiskSpace space{};
    DosDiskFree(5, space);
    EXPECT_EQ(static_cast<u64>(space.SectorsPerCluster) * space.FreeClusters * space.BytesPerSector, 4096u);
    for (u8 drive : {4, 6, 26, 27}) {  // D unmapped, F not ready, Z unmapped, beyond Z
        DosDiskFree(drive, space);
        EXPECT_EQ(space.SectorsPerCluster, 0xFFFF) << int(drive);
    }
    // A folder whose free space the host cannot tell is a drive DOS cannot
    // use, not one with no room, and the run's last line names it.
    EXPECT_EQ(UnreadFreeSpaceLetter, 0);
    FailFreeSpace = true;
    DosDiskFree(3, space);
    FailFreeSpace = false;
    EXPECT_EQ(space.SectorsPerCluster, 0xFFFF);
    EXPECT_EQ(UnreadFreeSpaceLetter, 'C');
}

TEST_F(DosServices, FilesWithoutWriteBitsAreReadOnlyEvenForRoot) {
    Map("C");
    WriteFile("C/LOCKED.DAT", std::string(300, 'k'));
    chmod(Folder("C/LOCKED.DAT").c_str(), 0444);
    u16 handle = 0;
    EXPECT_EQ(DosOpen("C:\\LOCKED.DAT", 2, handle), 5);
    EXPECT_EQ(DosOpen("C:\\LOCKED.DAT", 1, handle), 5);
    EXPECT_EQ(DosCreate("C:\\LOCKED.DAT", handle), 5);
    EXPECT_EQ(DosDelete("C:\\LOCKED.DAT"), 5);
    EXPECT_EQ(DosOpen("C:\\LOCKED.DAT", 0, handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(ReadFile("C/LOCKED.DAT"), std::string(300, 'k'));
}

TEST_F(DosServices, RecordOperationsOnAFileThatIsNotOpenStore103) {
    Map("C");
    PendingIoError = 0;
    OpenRecords("C:\\MISSING.DAT");
    EXPECT_EQ(PendingIoError, 2);
    ShortText buffer;
    ReadRecord(buffer);
    EXPECT_EQ(PendingIoError, 103);
    PendingIoError = 0;
    CloseRecords();
    EXPECT_EQ(TakeIoError(), 103);
}

TEST(DriveMap, BadValuesAreRefusedWithTheEntryNamed) {
    struct Case {
        std::string value;
        std::string mentions;
    };
    const Case cases[] = {
        {"D=/tmp", "no drive C"},
        {"", "no drive C"},
        {"C", "\"C\""},
        {"C=/tmp;1=/tmp", "\"1=/tmp\""},
        {"C=/tmp;D=/no/such/folder", "/no/such/folder"},
        {"C=/tmp,free=lots", "free=lots"},
        {"C=/tmp,readonly", "readonly"},
        {"C=/tmp;c=/tmp", "twice"},
        {"C=/etc/passwd", "not a folder"},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::string error;
        EXPECT_FALSE(ConfigureDrives(c.value.c_str(), {}, error)) << c.value;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.value << " -> " << error;
    });
}

}  // namespace

// DOS renames onto no existing name, and neither does the host when the new
// name appears only between its look at the folder and the rename (as
// another run could make it): the rename fails, and both files keep what
// they hold.
TEST_F(DosServices, ARenameNeverReplacesANameThatAppearedMeanwhile) {
    Map("C");
    WriteFile("C/A.TXT", "a");
    AppearsBeforeRename = "another run's";
    u16 code = DosRename("C:\\A.TXT", "C:\\B.TXT");
    AppearsBeforeRename.clear();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(ReadFile("C/A.TXT"), "a");
    EXPECT_EQ(ReadFile("C/B.TXT"), "another run's");
}
