// The pictures in docs/screens, drawn from the emulated screen of scripted
// runs. Run plainly, every picture is drawn again and compared with the
// committed file; with --write (tools/screens) the files are replaced.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/screen_image.h"
#include "tests/harness.h"

namespace {

bool WriteMode = false;
const std::string ScreensDir = SCREENS_DIR;

// A still: the screen as the installer waits for the key after Keys, on
// drives mapped as DrivesTest::Map takes them, started from drive D.
struct Still {
    const char* File;
    const char* Drives;
    Adapter Display;
    std::vector<int> Keys;
};

// Names the picture in test names and messages.
void PrintTo(const Still& still, std::ostream* out) { *out << still.File; }

const std::vector<int> EnterKey = {Enter};

const Still Stills[] = {
    {"drive-dialog.png", "C D E", Adapter::Vga, {}},
    {"refused-key.png", "C D E", Adapter::Vga, Keys("a")},
    {"missing-drive.png", "C D", Adapter::Vga, Keys("e") + EnterKey},
    {"path-typing.png", "C D E", Adapter::Vga, Keys("e") + EnterKey + Keys("GAM")},
    {"success.png", "C D E", Adapter::Vga, Keys("e") + EnterKey + Keys("GAMES") + EnterKey},
    {"short-of-space.png", "C D E,free=2048", Adapter::Vga, Keys("e") + EnterKey + Keys("GAMES") + EnterKey},
    {"ega-form.png", "C D E", Adapter::Ega, {}},
    {"cga-form.png", "C D E", Adapter::Cga, {}},
    {"cga-short-of-space.png", "C D E,free=2048", Adapter::Cga, Keys("e") + EnterKey + Keys("GAMES") + EnterKey},
};

// The typical run, start to end, for the animation.
const char* const AnimationFile = "typical-run.gif";
const char* const AnimationDrives = "C D E";
const std::vector<int> AnimationKeys = Keys("e") + EnterKey + Keys("GAMES") + EnterKey + Keys("x");
// How long each screen stays: the first and the last awaited key longer, so
// the form and the result can be read; a pause lasts as long as it does.
const int FirstMilliseconds = 2500;
const int KeyMilliseconds = 600;
const int ResultMilliseconds = 3000;
const int EndMilliseconds = 1500;

class Pictures : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadPcFont(PcFontPath, Font, error)) << error << " (the font comes with console-setup-linux)";
    }

    RunResult Run(const char* drives, Adapter display, const std::vector<int>& keys) {
        Map(drives, "D");
        return RunWholeInstaller(keys, display);
    }

    // Compares the bytes with the committed file, or replaces it.
    void Keep(const std::string& file, const std::vector<u8>& bytes) {
        ASSERT_FALSE(bytes.empty()) << file << ": the encoder failed";
        const std::string path = ScreensDir + "/" + file;
        if (WriteMode) {
            std::string temporary = path + ".XXXXXX";
            int fd = mkstemp(&temporary[0]);
            ASSERT_GE(fd, 0) << temporary << ": " << std::strerror(errno);
            bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            written = fchmod(fd, 0644) == 0 && written;
            written = close(fd) == 0 && written;
            if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
                std::remove(temporary.c_str());
                FAIL() << path << ": could not be written";
            }
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<u8> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(in && committed == bytes)
            << "docs/screens/" << file << (in ? " differs from" : " is missing; it is")
            << " what the code draws now: run tools/screens and commit the pictures";
    }

    PcFont Font;
};

class StillPicture : public Pictures, public ::testing::WithParamInterface<Still> {};

TEST_P(StillPicture, IsWhatTheCodeDraws) {
    const Still& still = GetParam();
    RunResult result = Run(still.Drives, still.Display, still.Keys);
    // The program must still be waiting for a key, on the screen it shows.
    ASSERT_TRUE(result.RanOutOfKeys) << still.File << ": the run ended before its keys were used";
    Keep(still.File, EncodePng(DrawScreen(result.AtKey.back().Cells, Font)));
}

INSTANTIATE_TEST_SUITE_P(Screens, StillPicture, ::testing::ValuesIn(Stills),
                         [](const ::testing::TestParamInfo<Still>& info) {
                             std::string name = info.param.File;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(Pictures, TypicalRunAnimationIsWhatTheCodeDraws) {
    RunResult result = Run(AnimationDrives, Adapter::Vga, AnimationKeys);
    ASSERT_EQ(result.ExitCode, 0);
    std::vector<Frame> frames;
    for (size_t i = 0; i < result.Seen.size(); ++i) {
        int milliseconds = result.Seen[i].second;
        if (milliseconds == 0)
            milliseconds = i == 0 ? FirstMilliseconds : i + 1 == result.Seen.size() ? ResultMilliseconds : KeyMilliseconds;
        frames.push_back({DrawScreen(result.Seen[i].first.Cells, Font), milliseconds});
    }
    // The screen it leaves behind: cleared, 25 rows.
    frames.push_back({DrawScreen(Screen, Font), EndMilliseconds});
    Keep(AnimationFile, EncodeGif(frames));
}

// A picture nothing draws any more would stay in the README unnoticed.
TEST(ScreensFolder, HoldsOnlyThePicturesDrawnHere) {
    if (WriteMode) GTEST_SKIP() << "tools/screens empties the folder before drawing";
    std::set<std::string> expected = {AnimationFile};
    for (const Still& still : Stills) expected.insert(still.File);
    std::set<std::string> found;
    if (DIR* dir = opendir(ScreensDir.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') found.insert(entry->d_name);
        closedir(dir);
    }
    EXPECT_EQ(found, expected) << "docs/screens is out of date: run tools/screens and commit the pictures";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--write") == 0) WriteMode = true;
    auto start = std::chrono::steady_clock::now();
    int failed = RUN_ALL_TESTS();
    if (WriteMode)
        std::printf("Drew %zu pictures into %s in %lld ms\n", std::size(Stills) + 1, ScreensDir.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
    return failed;
}
