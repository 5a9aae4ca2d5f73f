// The whole-run scenarios of tests/scenarios.txt, shared by the host harness
// and the DOSBox and DOSBox-X runners: reading the table, preparing the drives' folders, and
// checking what a run left behind. Each build only runs the program and
// gathers an Outcome.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/video_memory.h"
#include "platform/types.h"

struct DriveEntry {
    char Letter = 'C';
    long long Free = -1;  // fixed free bytes, -1 for whatever the folder has
    bool NotReady = false;
    bool Full = false;      // a disk with no room left at all
    bool ReadOnly = false;  // a write-protected disk
};

struct Scenario {
    std::string Name;
    int Line = 0;  // where it starts in the table
    std::vector<DriveEntry> Drives;
    std::string Machine = "svga_s3";
    std::vector<std::string> Folders;
    std::vector<std::pair<std::string, std::string>> Files;  // DOS path, content
    std::vector<std::string> ReadOnly;                       // files without write permission
    std::vector<std::string> Cds;
    std::string Start = "C:\\";
    std::vector<u16> Keys;  // BIOS key words; 0000h is Ctrl-Break
    std::string Processor;   // "" (a 386 or later), "8086" or "286"
    std::string DosVersion;  // "" or what the shells' VER SET takes: "2 11"
    int MemoryKb = 0;        // the memory block DOS gives the program, 0 for all there is

    int Exit = 0;
    std::string Config = "unchecked";  // unchecked, none, kept or records
    std::vector<std::string> Records;
    std::vector<std::string> Made, Absent;
    std::vector<std::vector<std::string>> Contents;  // a folder, then its names
    std::string Current;
    std::vector<std::string> Dirs;
    std::string Screen = "unchecked";  // unchecked, cleared, untouched, says, picture
    std::string Says;
    std::string Picture;
    int PictureRows = 0;
    int CursorColumn = 0, CursorRow = 0;  // 0: not checked
    int FirstLine = -1, LastLine = -1;    // -1: not checked
    int Left = -1;                        // -1: not checked

    std::string HostCannot, DosBoxCannot, DosBoxXCannot, FreeDosCannot;  // the reasons
    // False for a name the test run asks for that the table no longer has
    // (renamed or removed since the test lists were made): its test fails.
    bool InTable = true;
};

// The table; a bad line fails the test program at once, naming the line.
// Then a scenario for each name the test filter asks for that the table does
// not hold, marked as not in it, so that its test fails rather than none
// running.
const std::vector<Scenario>& Scenarios();
// Fails the test when the scenario is no longer in the table.
#define ASSERT_IN_TABLE(s) \
    ASSERT_TRUE((s).InTable) << (s).Name << " is not in " << SCENARIO_TABLE << " (renamed or removed)"

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info);
std::ostream& operator<<(std::ostream& out, const Scenario& scenario);

// The host folder of a DOS path below root, where each drive is a folder
// named by its letter: "E:\GAMES" is root/E/GAMES.
std::string HostPath(const std::string& root, const std::string& dosPath);
// Makes the drives' folders, the folders and the files the scenario asks for.
void PrepareDrives(const Scenario& scenario, const std::string& root);
// A whole file, "" when there is none.
std::string ReadWhole(const std::string& path);
// The content of a "file" line: its text, or N bytes of a fixed pattern.
std::string FileContent(const std::string& what);

// Where the cursor stood as a key was awaited, and the cell under it.
struct KeyWait {
    int Column = 0, Row = 0;
    u8 Char = 0, Attr = 0;
    int Rows = 0;                       // the screen's
    int FirstLine = -1, LastLine = -1;  // the cursor's scan lines, where known (bit 5: off)
};

// What a run left, gathered by either build.
struct Outcome {
    int ExitCode = 0;
    std::string Current;               // "D:\SETUP"
    std::map<char, std::string> Dirs;  // each drive's current directory
    HostScreen Screen{};
    bool DrewNothing = false;
    int ModeAtStart = -1;               // the video mode before the run, where known
    int FirstLine = -1, LastLine = -1;  // the cursor's scan lines, where known
    int KeysLeft = -1;                  // where known
    std::vector<KeyWait> Waits;         // every key awaited, in order
};

void CheckOutcome(const Scenario& scenario, const std::string& root, const Outcome& outcome);

// A screen picture file: each row as its text (UTF-8, the shade as U+2592),
// foreground digits and background digits (blink as bit 3).
struct PictureRow {
    std::string Text, Fg, Bg;
};
std::vector<PictureRow> ReadPicture(const std::string& name);
PictureRow RowOf(const HostScreen& screen, int row);
