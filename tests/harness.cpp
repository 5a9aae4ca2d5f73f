#include "tests/harness.h"

#include <csetjmp>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/host/cp437.h"
#include "platform/host/drives.h"
#include "platform/host/video_memory.h"

namespace {

std::vector<int> Script;
size_t ScriptPosition = 0;
bool BreakFlag = false;
RunResult* Current = nullptr;
std::jmp_buf ExitPoint;

std::string Utf8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

const char* Hex = "0123456789ABCDEF";

}  // namespace

const std::string Shade = "\u2592";

// ---- the backend primitives ---------------------------------------------------

void PresenterWake() {
    if (Current) ++Current->Wakes;
}

u16 KeyRead() {
    Current->AtKey.push_back(Shot{Screen});
    Current->Seen.push_back({Shot{Screen}, 0});
    if (ScriptPosition >= Script.size()) {
        Current->RanOutOfKeys = true;
        std::longjmp(ExitPoint, 1);
    }
    int key = Script[ScriptPosition++];
    if (key == Break) {
        BreakFlag = true;
        return 0;
    }
    return static_cast<u16>(key);
}

void KeyFlush() { ScriptPosition = Script.size(); }

void TimerWait(u16 milliseconds) {
    Current->Pauses.push_back(milliseconds);
    Current->AtPause.push_back(Shot{Screen});
    Current->Seen.push_back({Shot{Screen}, milliseconds});
}

bool BreakPending() { return BreakFlag; }

void ProgramExit(u8 code) {
    Current->ExitCode = code;
    std::longjmp(ExitPoint, 1);
}

void RefuseStartDir() { ProgramExit(2); }

// ---- running ----------------------------------------------------------------------

std::vector<int> Keys(const std::string& text) {
    std::vector<int> keys;
    for (unsigned char ch : text) keys.push_back(ch);
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

RunResult RunProgram(const std::function<void()>& body, const std::vector<int>& keys, Adapter adapter) {
    RunResult result;
    HostAdapter = adapter;
    Script = keys;
    ScriptPosition = 0;
    BreakFlag = false;
    Current = &result;
    CurrentAttr = 0x07;
    PendingIoError = 0;
    ResetHostScreen();
    ConsoleStart();
    if (setjmp(ExitPoint) == 0) {
        body();
        ConsoleEnd();
        result.ExitCode = 0;
    } else if (result.RanOutOfKeys) {
        result.ExitCode = -1;
    }
    result.KeysLeft = Script.size() - ScriptPosition;
    Current = nullptr;
    return result;
}

void PressBreak() { BreakFlag = true; }

RunResult RunWholeInstaller(const std::vector<int>& keys, Adapter adapter) {
    return RunProgram(RunInstaller, keys, adapter);
}

std::string Shot::Row(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column)
        text += Utf8(Cp437ToUnicode[Cells.Cells[((row - 1) * 80 + column - 1) * 2]]);
    return text;
}

std::string Shot::Fg(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) text += Hex[Cells.Cells[((row - 1) * 80 + column - 1) * 2 + 1] & 15];
    return text;
}

std::string Shot::Bg(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column)
        text += Hex[(Cells.Cells[((row - 1) * 80 + column - 1) * 2 + 1] >> 4) & 7];
    return text;
}

std::string Shot::Text(int top, int bottom, int from, int to) const {
    std::string text;
    for (int row = top; row <= bottom; ++row) text += Row(row, from, to) + "\n";
    return text;
}

std::string Shot::Colours(int top, int bottom, int from, int to) const {
    std::string text;
    for (int row = top; row <= bottom; ++row) text += Fg(row, from, to) + " " + Bg(row, from, to) + "\n";
    return text;
}

std::string RowText(int row, int from, int to) { return Shot{Screen}.Row(row, from, to); }
std::string ScreenText(int top, int bottom, int from, int to) { return Shot{Screen}.Text(top, bottom, from, to); }
std::string ScreenColours(int top, int bottom, int from, int to) {
    return Shot{Screen}.Colours(top, bottom, from, to);
}
std::string FgRow(int row, int from, int to) { return Shot{Screen}.Fg(row, from, to); }
std::string BgRow(int row, int from, int to) { return Shot{Screen}.Bg(row, from, to); }

std::string Repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// ---- drives --------------------------------------------------------------------------

ModesHoldForRoot::ModesHoldForRoot() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2];
    if (syscall(SYS_capget, &header, caps) != 0) return;
    std::memcpy(Saved, caps, sizeof caps);
    caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header, caps);
}

ModesHoldForRoot::~ModesHoldForRoot() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, reinterpret_cast<__user_cap_data_struct*>(Saved));
}

SpareDescriptors::SpareDescriptors(unsigned spare) {
    rlimit limits;
    getrlimit(RLIMIT_NOFILE, &limits);
    SavedSoft = limits.rlim_cur;
    // Below the (spare + 1)th descriptor free now.
    rlim_t limit = 0;
    for (unsigned free = 0;; ++limit)
        if (fcntl(static_cast<int>(limit), F_GETFD) == -1 && free++ == spare) break;
    limits.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &limits);
}

SpareDescriptors::~SpareDescriptors() {
    rlimit limits;
    getrlimit(RLIMIT_NOFILE, &limits);
    limits.rlim_cur = static_cast<rlim_t>(SavedSoft);
    setrlimit(RLIMIT_NOFILE, &limits);
}

void DrivesTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    SavedCwd = cwd;
    char pattern[] = "/tmp/installer-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
}

void DrivesTest::MountReadOnly(const std::string& relative) {
    std::string folder = Folder(relative);
    ASSERT_EQ(std::system(("mount --bind '" + folder + "' '" + folder + "'").c_str()), 0)
        << "a read-only drive needs a bind mount, which needs root";
    Mounts.push_back(folder);
    ASSERT_EQ(std::system(("mount -o remount,ro,bind '" + folder + "'").c_str()), 0);
}

void DrivesTest::TearDown() {
    namespace fs = std::filesystem;
    EXPECT_EQ(chdir(SavedCwd.c_str()), 0);
    for (auto it = Mounts.rbegin(); it != Mounts.rend(); ++it)
        EXPECT_EQ(std::system(("umount -l '" + *it + "'").c_str()), 0) << *it;
    Mounts.clear();
    // Folders a test made read-only are opened up first; links are not
    // followed.
    std::error_code ignored;
    fs::permissions(Root, fs::perms::owner_write, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(Root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    std::error_code error;
    fs::remove_all(Root, error);
    EXPECT_FALSE(error) << Root << ": " << error.message();
}

void DrivesTest::Map(const std::string& entries, const std::string& startFolder) {
    std::istringstream words(entries);
    std::string word, value;
    while (words >> word) {
        std::string letter = word.substr(0, 1);
        std::string options = word.size() > 1 ? word.substr(1) : "";
        MakeFolder(letter);
        value += (value.empty() ? "" : ";") + letter + "=" + Folder(letter) + options;
    }
    MakeFolder(startFolder);
    ASSERT_EQ(chdir(Folder(startFolder).c_str()), 0);
    std::string error;
    ASSERT_TRUE(ConfigureDrives(value.c_str(), {}, error)) << error;
}

std::string DrivesTest::Folder(const std::string& relative) const { return Root + "/" + relative; }

void DrivesTest::MakeFolder(const std::string& relative) const {
    std::error_code error;
    std::filesystem::create_directories(Folder(relative), error);
    ASSERT_FALSE(error) << Folder(relative) << ": " << error.message();
}

void DrivesTest::EmptyFolder(const std::string& relative) const {
    MakeFolder(relative);
    for (const auto& entry : std::filesystem::directory_iterator(Folder(relative))) {
        std::error_code error;
        std::filesystem::remove_all(entry.path(), error);
        ASSERT_FALSE(error) << entry.path() << ": " << error.message();
    }
}

void DrivesTest::WriteFile(const std::string& relative, const std::string& content) const {
    std::ofstream out(Folder(relative), std::ios::binary);
    out << content;
}

std::string DrivesTest::ReadFile(const std::string& relative) const {
    std::ifstream in(Folder(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool DrivesTest::Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Folder(relative).c_str(), &st) == 0;
}

char DrivesTest::CurrentDrive() const { return DriveLetter(static_cast<u8>(DosCurrentDrive() + 1)); }

std::string DrivesTest::DirOf(char drive) const {
    ShortText dir;
    GetDriveDir(DriveNumber(UpperCase(drive)), dir);
    return std::string(dir.Chars, dir.Length);
}

std::string DrivesTest::Record(const std::string& text) {
    std::string record(256, '\0');
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    return record;
}

bool EndsInTime(int child, int& status) {
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}
