// The test backend: the console runs on the emulated cell screen with keys
// from a script, pauses are recorded instead of slept, and the end of the
// program (normal, Ctrl-Break, or a script that ran dry) comes back to the
// test as a result.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "platform/host/video_memory.h"
#include "platform/types.h"
#include "tests/host_faults.h"

// Script entries: a character code, Ext(scan) for a key without a character
// (the BIOS word scan:00), or Break for Ctrl-Break.
inline int Ext(u8 scan) { return scan << 8; }
const int Break = -1;
const int Enter = 13;
const int Backspace = 8;
// The characters of a text as script entries.
std::vector<int> Keys(const std::string& text);
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b);

// A picture of the screen: a row's characters (the shade as U+2592) and its
// colours as one hex digit a cell.
struct Shot {
    HostScreen Cells;
    std::string Row(int row, int from = 1, int to = 80) const;
    std::string Fg(int row, int from = 1, int to = 80) const;
    std::string Bg(int row, int from = 1, int to = 80) const;
    // Rows top to bottom between the columns from and to as a picture, a
    // line a row: their characters, and their colours (each row's foreground
    // digits, a blank, its background digits).
    std::string Text(int top, int bottom, int from = 1, int to = 80) const;
    std::string Colours(int top, int bottom, int from = 1, int to = 80) const;
};

// Checks a table case by case: check(c) for each case c. Whatever check fails
// while a case is checked is reported with that case (its What, or else its
// place in the table), so the checks themselves never name it.
template <class Case>
auto CaseName(const Case& c, size_t, int) -> decltype(std::string(c.What)) {
    return std::string(c.What);
}
template <class Case>
std::string CaseName(const Case&, size_t number, long) {
    return "case " + std::to_string(number) + " of the table";
}
template <class Table, class Check>
void ForEachCase(const Table& table, Check check) {
    size_t number = 0;
    for (const auto& c : table) {
        SCOPED_TRACE(CaseName(c, ++number, 0));
        check(c);
    }
}

struct RunResult {
    int ExitCode = 0;           // as the process would end; -1 when the script ran dry
    bool RanOutOfKeys = false;  // the program waited for a key the script did not have
    size_t KeysLeft = 0;
    std::vector<int> Pauses;  // milliseconds of each Pause
    std::vector<Shot> AtKey;    // the screen as each key was awaited
    std::vector<Shot> AtPause;  // the screen as each pause began
    // Both of the above in the order they came, with each pause's length (0
    // for a key): what the user saw, and for how long when it is known.
    std::vector<std::pair<Shot, int>> Seen;
    int Wakes = 0;              // screen changes that would take over the terminal
};

// Runs body as a program on a fresh screen (mode 3, 25 blank rows) of a PC
// with the given display adapter.
//
// The program ends as a process would: ProgramExit, and a script that runs
// dry, jump straight back into RunProgram with longjmp, past every frame of
// body and of what it called, whose destructors never run. So body owns no
// object with a destructor (std::string, std::vector, a lambda holding one
// by value...) while it calls the program: a test keeps such objects
// outside the lambda and captures them by reference. The core owns none.
RunResult RunProgram(const std::function<void()>& body, const std::vector<int>& keys = {},
                     Adapter adapter = Adapter::Vga);
// Ctrl-Break pressed now, while the program is not reading keys.
void PressBreak();
// Runs the whole installer.
RunResult RunWholeInstaller(const std::vector<int>& keys, Adapter adapter = Adapter::Vga);

// The same for the screen as it is now.
std::string RowText(int row, int from = 1, int to = 80);
std::string FgRow(int row, int from = 1, int to = 80);
std::string BgRow(int row, int from = 1, int to = 80);
std::string ScreenText(int top, int bottom, int from = 1, int to = 80);
std::string ScreenColours(int top, int bottom, int from = 1, int to = 80);
std::string Repeat(const std::string& piece, int count);
extern const std::string Shade;

// Waits up to ten seconds for a child process to end, and kills it when it
// has not; status is waitpid's. True when it ended by itself.
bool EndsInTime(int child, int& status);

// While it lives, root is held to the modes of folders and files as any
// user is: the capabilities that override them are off for this thread. So
// a folder of mode 333 cannot be listed and one of 111 not written to. For
// another user it changes nothing.
class ModesHoldForRoot {
  public:
    ModesHoldForRoot();
    ~ModesHoldForRoot();
    ModesHoldForRoot(const ModesHoldForRoot&) = delete;
    ModesHoldForRoot& operator=(const ModesHoldForRoot&) = delete;

  private:
    unsigned Saved[6] = {};
};

// While it lives, the process may open exactly spare more file descriptors
// (the limit of open files is set just above those open now, holes counted).
class SpareDescriptors {
  public:
    explicit SpareDescriptors(unsigned spare);
    ~SpareDescriptors();
    SpareDescriptors(const SpareDescriptors&) = delete;
    SpareDescriptors& operator=(const SpareDescriptors&) = delete;

  private:
    unsigned long long SavedSoft = 0;
};

// Temporary folders as drives, and the DOS view of them.
class DrivesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Maps drives from entries such as "C D E,free=2048 F,notready", each a
    // folder under a fresh temporary root, with the host's current directory
    // in startFolder (relative to that root, e.g. "D" or "D/SETUP").
    void Map(const std::string& entries, const std::string& startFolder = "C");
    std::string Folder(const std::string& relative) const;
    // Makes a folder and those above it.
    void MakeFolder(const std::string& relative) const;
    // Removes everything in a folder, making it when it is missing.
    void EmptyFolder(const std::string& relative) const;
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // The DOS current drive letter and a drive's current directory ("E:\GAMES").
    char CurrentDrive() const;
    std::string DirOf(char drive) const;
    // A 256-byte record holding text, with zero filler.
    static std::string Record(const std::string& text);
    // Makes a folder read-only for everyone, root included, as a read-only
    // disk is: a read-only bind mount of it over itself, undone at the end
    // of the test. Needs root; fails the test without it.
    void MountReadOnly(const std::string& relative);

    std::string Root;
    // Host file systems mounted over folders of the test, undone in reverse
    // before the folders are removed.
    std::vector<std::string> Mounts;

  private:
    std::string SavedCwd;
};
