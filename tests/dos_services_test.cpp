#include "platform/dos.h"

#include <sys/stat.h>
#include <unistd.h>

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
    for (const Case& c : cases) {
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
    }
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

TEST_F(DosServices, PathsAreCutTo127Characters) {
    Map("C E");
    std::string name = "E:\\" + std::string(124, 'A') + "XYZ";  // 130 characters
    // The cut path ends in ...AAAA: one long name, itself cut to 8.
    EXPECT_EQ(Make(name), 0);
    EXPECT_TRUE(Exists("E/AAAAAAAA"));
}

TEST_F(DosServices, NoPathLeadsOutOfItsDrive) {
    MakeFolder("outside/SECRET");
    MakeFolder("E/INSIDE");
    Map("C E");
    ASSERT_EQ(symlink(Folder("outside").c_str(), Folder("E/ESCAPE").c_str()), 0);
    ASSERT_EQ(symlink(Folder("E/INSIDE").c_str(), Folder("E/SHORTCUT").c_str()), 0);
    EXPECT_EQ(Change("E:\\.."), 3);
    EXPECT_EQ(Change("E:\\INSIDE\\..\\.."), 3);
    EXPECT_EQ(Change("E:\\ESCAPE"), 3);
    EXPECT_EQ(Make("E:\\ESCAPE\\SECRET\\NEW"), 3);
    EXPECT_FALSE(Exists("outside/SECRET/NEW"));
    EXPECT_EQ(Change("E:\\SHORTCUT"), 0);  // a link within the drive is fine
    EXPECT_EQ(DirOf('E'), "E:\\SHORTCUT");
}

TEST_F(DosServices, DiskFreeFiguresMultiplyToTheFreeBytes) {
    for (u64 bytes : {0ull, 1ull, 2048ull, 2050ull, 5000000000ull, 32768ull * 65535ull}) {
        u16 perCluster = 0, clusters = 0, sectorBytes = 0;
        SplitFreeBytes(bytes, perCluster, clusters, sectorBytes);
        EXPECT_EQ(static_cast<u64>(perCluster) * clusters * sectorBytes, bytes) << bytes;
        EXPECT_NE(perCluster, 0xFFFF) << bytes;
    }
    u16 perCluster = 0, clusters = 0, sectorBytes = 0;
    SplitFreeBytes(1000000007ull, perCluster, clusters, sectorBytes);  // a prime: rounded down
    u64 product = static_cast<u64>(perCluster) * clusters * sectorBytes;
    EXPECT_LE(product, 1000000007ull);
    EXPECT_GT(product, 999000000ull);
}

TEST_F(DosServices, DiskFreeOfMissingAndNotReadyDrives) {
    Map("C E,free=4096 F,notready");
    u16 perCluster = 0, clusters = 0, sectorBytes = 0;
    DosDiskFree(5, perCluster, clusters, sectorBytes);
    EXPECT_EQ(static_cast<u64>(perCluster) * clusters * sectorBytes, 4096u);
    for (u8 drive : {4, 6, 26, 27}) {  // D unmapped, F not ready, Z unmapped, beyond Z
        DosDiskFree(drive, perCluster, clusters, sectorBytes);
        EXPECT_EQ(perCluster, 0xFFFF) << int(drive);
    }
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
    OpenRecords(Lit("C:\\MISSING.DAT"));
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
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ConfigureDrives(c.value.c_str(), "", error)) << c.value;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.value << " -> " << error;
    }
}

}  // namespace
