#include "config/config_file.h"

#include <sys/stat.h>

#include "platform/dos.h"
#include "tests/harness.h"

namespace {

class ConfigFile : public DrivesTest {};

TEST_F(ConfigFile, ProbeAnswersByWhetherAWholeRecordCanBeRead) {
    Map("C");
    struct Case {
        const char* what;
        int size;  // -1: no file
        bool readable;
    };
    const Case cases[] = {
        {"no file", -1, false},    {"empty", 0, false},        {"one byte", 1, false},
        {"255 bytes", 255, false}, {"256 bytes", 256, true},   {"512 bytes", 512, true},
        {"1000 bytes", 1000, true},
    };
    for (const Case& c : cases) {
        std::remove(Folder("C/QELOX001.CFG").c_str());
        if (c.size >= 0) WriteFile("C/QELOX001.CFG", std::string(c.size, 'z'));
        PendingIoError = 0;
        EXPECT_EQ(ProbeConfig(), c.readable) << c.what;
        EXPECT_EQ(PendingIoError, 0) << c.what << ": the probe takes the code";
    }
}

TEST_F(ConfigFile, ProbeFindsTheNameInAnyLetterCase) {
    Map("C");
    WriteFile("C/qelox001.cfg", std::string(256, 'a'));
    EXPECT_TRUE(ProbeConfig());
}

TEST_F(ConfigFile, ReadOnlyFileFailsTheProbeAndTheWrite) {
    Map("C");
    WriteFile("C/QELOX001.CFG", std::string(512, 'a'));
    chmod(Folder("C/QELOX001.CFG").c_str(), 0444);
    EXPECT_FALSE(ProbeConfig());
    ShortText saves, start;
    SetText(saves, Lit("E:\\GAMES\\"));
    SetText(start, Lit("D:\\"));
    WriteConfig(saves, start);
    EXPECT_NE(TakeIoError(), 0);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), std::string(512, 'a'));
}

TEST_F(ConfigFile, WrittenFileIsTwoRecordsWithZeroFiller) {
    Map("C");
    WriteFile("C/QELOX001.CFG", std::string(2000, 'x'));  // truncated by the write
    ShortText saves, start;
    SetText(saves, Lit("E:\\GAMES\\"));
    SetText(start, Lit("D:\\SETUP"));
    WriteConfig(saves, start);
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
    WriteConfig(saves, start);
    EXPECT_EQ(TakeIoError(), 0);
    std::string file = ReadFile("C/QELOX001.CFG");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 255);
    EXPECT_EQ(file.substr(1, 255), "C:\\" + std::string(252, 'A'));
}

TEST_F(ConfigFile, DiskFullLeavesShortWriteCodePending) {
    Map("C,free=300");
    ShortText saves, start;
    SetText(saves, Lit("C:\\QELSAVES\\"));
    SetText(start, Lit("C:\\"));
    WriteConfig(saves, start);
    EXPECT_EQ(TakeIoError(), 101);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG").size(), 300u);
}

}  // namespace
