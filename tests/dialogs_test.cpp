#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>

#include "config/config_file.h"
#include "installer/installer.h"
#include "platform/dos_services.h"
#include "platform/host/drives.h"
#include "tests/harness.h"

namespace {

const std::string Help = "RETURN = Use shown path     -  Other key    = New path  ";
const std::string Refused = "PLEASE ENTER DRIVE NAMES LARGER THAN B (EXAMPLE:C)";
const std::string NoSpace = "Not enough space on HD..you need 2048 byte";
const std::string NoDrive = "DRIVE DOES NOT EXIST...";
const std::string KeysAllowed = "Keys allowed are: A-Z,0-9,\\,_";

// The status row showing text from the given column on a bar of 80 blanks.
std::string StatusRow(int column, const std::string& text) {
    std::string row(80, ' ');
    return row.replace(column - 1, text.size(), text);
}

// The foreground of the status row's first non-blank character.
char StatusColour(const Shot& shot) {
    std::string row = shot.Row(43);
    size_t first = row.find_first_not_of(' ');
    return first == std::string::npos ? '-' : shot.Fg(43)[first];
}

std::vector<int> Then(std::initializer_list<int> keys) { return std::vector<int>(keys); }

class Dialogs : public DrivesTest {};

// ---- drive dialog ---------------------------------------------------------------

TEST_F(Dialogs, RefusedDriveKeysComplainInRedAndChangeNothing) {
    Map("C");
    struct Case {
        const char* What;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"A", Keys("A")},   {"b", Keys("b")},         {"digit", Keys("5")},
        {"Esc", {27}},      {"Backspace", {Backspace}}, {"the 0 of F1 (and its scan, a ';')", {Ext(59)}},
    };
    ForEachCase(cases, [&](const Case& c) {
        RunResult result = RunWholeInstaller(c.keys + Then({Enter, Enter, ' '}));
        ASSERT_EQ(result.ExitCode, 0);
        const Shot& shot = result.AtKey.at(1);
        EXPECT_EQ(shot.Row(43), StatusRow(15, Refused));
        EXPECT_EQ(StatusColour(shot), '4');
        EXPECT_EQ(shot.Row(23, 38, 40), "C:\\");
        EXPECT_EQ(ReadFile("C/QELOX001.CFG").substr(0, 12), Record("C:\\QELSAVES\\").substr(0, 12));
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

TEST_F(Dialogs, AcceptedLetterBringsTheHelpBackAndShowsTheDrive) {
    Map("C E");
    RunResult result = RunWholeInstaller(Keys("ae") + Then({Enter, Enter, ' '}));
    const Shot& start = result.AtKey.at(0);
    EXPECT_EQ(start.Row(43), StatusRow(12, Help));
    EXPECT_EQ(StatusColour(start), 'E');
    const Shot& afterE = result.AtKey.at(2);
    EXPECT_EQ(afterE.Row(43), StatusRow(12, Help));
    EXPECT_EQ(StatusColour(afterE), 'E');
    EXPECT_EQ(afterE.Row(23, 38, 40), "E:\\");
    EXPECT_EQ(afterE.Colours(23, 23, 38, 40), "EEE 111\n");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG").substr(0, 13), Record("E:\\QELSAVES\\").substr(0, 13));
}

TEST_F(Dialogs, ExtendedKeysArriveAsZeroThenScanCode) {
    Map("C H I Q");
    struct Case {
        int key;
        char drive;
    };
    // Up (scan 72) is the letter H; Alt+F1 .. Alt+F10 (104..113) are h..q.
    const Case cases[] = {{Ext(72), 'H'}, {Ext(104), 'H'}, {Ext(105), 'I'}, {Ext(113), 'Q'}};
    ForEachCase(cases, [&](const Case& c) {
        RunResult result = RunWholeInstaller(Then({c.key, Enter, Enter, ' '}));
        ASSERT_EQ(result.ExitCode, 0);
        // The 0 was refused, then the scan code taken as a letter, which
        // brought the help text back.
        EXPECT_EQ(result.AtKey.at(1).Row(43), StatusRow(12, Help));
        EXPECT_EQ(result.AtKey.at(1).Row(23, 38, 40), std::string(1, c.drive) + ":\\");
        EXPECT_TRUE(Exists(std::string(1, c.drive) + "/QELSAVES")) << c.drive;
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

TEST_F(Dialogs, MissingOrNotReadyDriveIsRefusedUntilAnExistingOneIsChosen) {
    Map("C F,notready");
    for (const char* letter : {"e", "f"}) {
        RunResult result = RunWholeInstaller(Keys(letter) + Then({Enter}) + Keys("c") + Then({Enter, Enter, ' '}));
        ASSERT_EQ(result.ExitCode, 0) << letter;
        const Shot& shot = result.AtKey.at(2);
        EXPECT_EQ(shot.Row(43), StatusRow(28, NoDrive)) << letter;
        EXPECT_EQ(StatusColour(shot), '4') << letter;
        EXPECT_EQ(result.Pauses, std::vector<int>{1000});
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("C:\\QELSAVES\\") + Record("C:\\")) << letter;
        std::remove(Folder("C/QELOX001.CFG").c_str());
    }
}

TEST_F(Dialogs, DriveShortOfSpaceFailsTheRunAndWritesNothing) {
    Map("C E,free=2048");
    RunResult result = RunWholeInstaller(Keys("e") + Then({Enter, Enter, ' '}));
    EXPECT_EQ(result.ExitCode, 0);
    const Shot& paused = result.AtPause.at(0);
    EXPECT_EQ(paused.Row(43), StatusRow(19, NoSpace));
    EXPECT_EQ(StatusColour(paused), '4');
    // Rows 15 to 28 got the pattern back: both boxes are gone.
    EXPECT_EQ(paused.Row(16), Repeat(Shade, 80));
    EXPECT_EQ(paused.Row(28), Repeat(Shade, 80));

    const Shot& box = result.AtKey.back();
    EXPECT_EQ(box.Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
    EXPECT_EQ(box.Bg(16, 14, 65), std::string(52, '4'));
    EXPECT_EQ(box.Row(17, 27, 51), "hit any key to cancel....");
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    // The directory step still runs, with the final backslash kept, which
    // DOS does not make a directory of.
    EXPECT_FALSE(Exists("E/QELSAVES"));
    EXPECT_EQ(DirOf('E'), "E:\\");
    EXPECT_EQ(CurrentDrive(), 'C');

    // Nor are the parents of a deeper path made.
    result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys("GAMES\\SAVE") + Then({Enter, ' '}));
    EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
    EXPECT_FALSE(Exists("E/GAMES"));
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
}

TEST_F(Dialogs, FreeSpaceThreshold) {
    struct Case {
        const char* free;
        bool installed;
    };
    // 3 GiB reads negative in a signed 32-bit product, 4 GiB as 0.
    const Case cases[] = {{"2048", false}, {"2049", false}, {"2050", true},
                          {"3221225472", true}, {"4294967296", true}, {"5000000000", true}};
    ForEachCase(cases, [&](const Case& c) {
        Map(std::string("C E,free=") + c.free);
        RunResult result = RunWholeInstaller(Keys("e") + Then({Enter, Enter, ' '}));
        ASSERT_EQ(result.ExitCode, 0) << c.free;
        EXPECT_EQ(Exists("C/QELOX001.CFG"), c.installed) << c.free;
        EXPECT_EQ(result.AtKey.back().Row(16, 27, 52) == "INSTALLATION WAS A SUCCESS", c.installed) << c.free;
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

// The figures as DOS gives them, beyond what a host folder's split makes:
// clusters of the threshold or more, none free, and products that pass 32
// bits, one of them by exactly 2^32 (read as 0 if it wrapped).
TEST(ShortOfSpace, FromTheThreeFiguresWithoutWrapping) {
    struct Case {
        u16 sectorsPerCluster, freeClusters, bytesPerSector;
        bool shortOfSpace;
    };
    const Case cases[] = {
        {1, 4, 512, true},          // 2048
        {1, 5, 512, false},         // 2560
        {4, 1, 512, true},          // one cluster of 2048 bytes
        {5, 1, 512, false},         // one of 2560
        {64, 0, 512, true},         // a large cluster, none free
        {64, 1, 512, false},        // one 32 KB cluster
        {256, 32768, 512, false},   // 2^32
        {65534, 65535, 65535, false},
        {65534, 0, 65535, true},
    };
    ForEachCase(cases, [&](const Case& c) {
        DiskSpace space{c.sectorsPerCluster, c.freeClusters, c.bytesPerSector};
        EXPECT_EQ(ShortOfSpace(space), c.shortOfSpace)
            << c.sectorsPerCluster << " " << c.freeClusters << " " << c.bytesPerSector;
    });
}

// ---- path dialog ------------------------------------------------------------------

TEST_F(Dialogs, TypedPathsAndTheSavesPathTheyGive) {
    struct Case {
        const char* What;
        std::vector<int> keys;
        std::string saves;
        const char* made;  // folder under E, or "" for none
    };
    const Case cases[] = {
        {"Enter at once", {}, "E:\\QELSAVES\\", "E/QELSAVES"},
        {"typed then all deleted", Keys("ab") + Then({Backspace, Backspace, Backspace}), "E:\\QELSAVES\\", "E/QELSAVES"},
        {"lower case", Keys("games"), "E:\\GAMES\\", "E/GAMES"},
        {"no second backslash", Keys("GAMES\\"), "E:\\GAMES\\", "E/GAMES"},
        {"leading backslash kept", Keys("\\GAMES"), "E:\\\\GAMES\\", "E/GAMES"},
        {"a backslash alone: the root", Keys("\\"), "E:\\\\", "E"},
        {"underscore and digits", Keys("MY_SAVE1"), "E:\\MY_SAVE1\\", "E/MY_SAVE1"},
        {"correction", Keys("GAMEX") + Then({Backspace}) + Keys("S"), "E:\\GAMES\\", "E/GAMES"},
        {"refused keys are not added", Keys("GA.M- ES"), "E:\\GAMES\\", "E/GAMES"},
        {"scan 75 is K", Then({Ext(75)}), "E:\\K\\", "E/K"},
    };
    ForEachCase(cases, [&](const Case& c) {
        Map("C E");
        RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + c.keys + Then({Enter, ' '}));
        ASSERT_EQ(result.ExitCode, 0);
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record(c.saves) + Record("C:\\"));
        EXPECT_TRUE(Exists(c.made));
        EmptyFolder("C");
        EmptyFolder("E");
    });
}

TEST_F(Dialogs, PathEchoAndStatusRow) {
    Map("C");
    RunResult result = RunWholeInstaller(Then({Enter}) + Keys("ga.") + Then({Backspace, Backspace, Backspace, Enter, ' '}));
    // Keys awaited: 0 drive, 1 path start, 2 after g, 3 after a, 4 after '.', 5-7 after Backspaces.
    const Shot& start = result.AtKey.at(1);
    EXPECT_EQ(start.Row(16, 23, 56), "SELECT THE PATH-NAME TO SAVE ONTO ");
    EXPECT_EQ(start.Bg(16, 22, 57), std::string(36, '4'));
    EXPECT_EQ(start.Row(23, 35, 43), "QELSAVES\\");
    EXPECT_EQ(start.Bg(23, 10, 69), std::string(60, '1'));

    // After "ga": the input box, columns 10 to 69 of rows 22 to 24, and its
    // shadow.
    const Shot& typed = result.AtKey.at(3);
    EXPECT_EQ(typed.Text(22, 25, 9, 70),
              "▒                                                            ▒\n"
              "▒                             GA                             ▒\n"
              "▒                                                            ▒\n"
              "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n");
    EXPECT_EQ(typed.Colours(22, 25, 9, 70),
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE1 "
              "71111111111111111111111111111111111111111111111111111111111117\n"
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE1 "
              "71111111111111111111111111111111111111111111111111111111111110\n"
              "1EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE1 "
              "71111111111111111111111111111111111111111111111111111111111110\n"
              "11111111111111111111111111111111111111111111111111111111111111 "
              "77000000000000000000000000000000000000000000000000000000000000\n");

    const Shot& emptied = result.AtKey.at(7);
    EXPECT_EQ(emptied.Row(23, 10, 69), std::string(60, ' '));  // the default is not shown again

    // The status row as each key was awaited, always on the grey bar.
    struct Status {
        size_t atKey;
        int column;  // where the text starts
        std::string text;
        char colour;  // of the text, '-' for none
    };
    const Status statuses[] = {
        {1, 12, Help, 'E'},
        {2, 40, "", '-'},  // the first accepted key clears the help
        {3, 40, "", '-'},  // and the next leaves the bar clear
        {4, 25, KeysAllowed, 'E'},
        {7, 25, KeysAllowed, 'E'},  // Backspace leaves the status row
    };
    ForEachCase(statuses, [&](const Status& s) {
        const Shot& shot = result.AtKey.at(s.atKey);
        EXPECT_EQ(shot.Row(43), StatusRow(s.column, s.text)) << "key " << s.atKey;
        EXPECT_EQ(StatusColour(shot), s.colour) << "key " << s.atKey;
        EXPECT_EQ(shot.Bg(43), std::string(80, '7')) << "key " << s.atKey;
    });
}

TEST_F(Dialogs, BackspaceOnAnEmptyEntryWipesTheShownDefaultOnly) {
    Map("C");
    RunResult result = RunWholeInstaller(Then({Enter, Backspace, Enter, ' '}));
    EXPECT_EQ(result.AtKey.at(2).Row(23, 10, 69), std::string(60, ' '));
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("C:\\QELSAVES\\") + Record("C:\\"));
}

// The saves path is longer than DOS takes: no directory can be made or
// entered under that name, so the run fails and writes no file.
TEST_F(Dialogs, TypedPathStopsAt255AndTheSavesPathAt255WithoutBackslash) {
    Map("C");
    RunResult result = RunWholeInstaller(Then({Enter}) + Keys(std::string(260, 'A')) + Then({Enter, ' '}));
    ASSERT_EQ(result.ExitCode, 0);
    EXPECT_EQ(State.TypedPath.Length, 255);
    EXPECT_EQ(std::string(State.SavesPath.Chars, State.SavesPath.Length), "C:\\" + std::string(252, 'A'));
    EXPECT_EQ(std::string(State.FullPath.Chars, State.FullPath.Length), "C:\\" + std::string(251, 'A'));
    EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    EXPECT_FALSE(Exists("C/AAAAAAAA"));
}

// On 25 rows (CGA) nothing of the form may scroll away: every screen shown
// keeps the title on row 1 and the grey status bar on row 25, and the path
// typed, written on from column 61 of the input row once it is too long to
// be centred, wraps onto at most the three rows below, never the status row.
TEST_F(Dialogs, TwentyFiveRowFormKeepsTitleAndStatusRowWhateverIsTyped) {
    Map("C E,free=2048");
    const std::string title = std::string(29, ' ') + "MORVEL-INSTALLATION" + std::string(32, ' ');
    const std::vector<int> scripts[] = {
        Keys("a") + Then({Enter}) + Keys("Gx.") + Then({Backspace, Backspace, Enter, ' '}),  // success
        Keys("e") + Then({Enter, Enter, ' '}),                                               // error box
        Then({Enter}) + Keys(std::string(255, 'A')) + Then({Backspace, Enter, ' '}),
    };
    for (const std::vector<int>& keys : scripts) {
        RunResult result = RunWholeInstaller(keys, Adapter::Cga);
        EXPECT_EQ(result.ExitCode, 0);
        for (size_t i = 0; i < result.Seen.size(); ++i) {
            const Shot& shot = result.Seen[i].first;
            ASSERT_EQ(shot.Cells.Rows, 25);
            EXPECT_EQ(shot.Row(1), title) << "screen " << i;
            EXPECT_EQ(shot.Bg(25), std::string(80, '7')) << "screen " << i;
            EXPECT_EQ(shot.Row(24), Repeat(Shade, 80)) << "screen " << i;
        }
        std::remove(Folder("C/QELOX001.CFG").c_str());
    }
    // The longest path: 20 characters on the input row, then 80, 80 and 75,
    // the cursor after them on row 18.
    RunResult longest =
        RunWholeInstaller(Then({Enter}) + Keys(std::string(255, 'A')) + Then({Enter, ' '}), Adapter::Cga);
    const Shot& typed = longest.AtKey.at(256);
    EXPECT_EQ(typed.Row(15, 61, 80), std::string(20, 'A'));
    EXPECT_EQ(typed.Row(16) + typed.Row(17), std::string(160, 'A'));
    EXPECT_EQ(typed.Row(18), std::string(75, 'A') + " " + Repeat(Shade, 4));
    EXPECT_EQ(typed.Row(19), Repeat(Shade, 80));
    EXPECT_EQ(typed.Cells.CursorColumn * 100 + typed.Cells.CursorRow, 7618);
}

// Typed up to 255 characters and taken back to none, on both forms: at every
// key the cursor stands right after the text (centred up to 78 characters,
// then written on from column 61 of the input row), on a blank in the echo's
// yellow on blue, never on the box's shadow or the shaded background, where
// its line is lost in the pattern.
TEST_F(Dialogs, CursorIsSeenAfterTheTextAtEveryLengthTyped) {
    Map("C");
    struct Case {
        const char* What;
        Adapter adapter;
        int inputRow;
    };
    const Case cases[] = {{"50 rows", Adapter::Vga, 23}, {"25 rows", Adapter::Cga, 15}};
    const std::vector<int> keys = Then({Enter}) + Keys(std::string(255, 'A')) +
                                  std::vector<int>(255, Backspace) + Then({Enter, ' '});
    ForEachCase(cases, [&](const Case& c) {
        RunResult result = RunWholeInstaller(keys, c.adapter);
        ASSERT_EQ(result.AtKey.size(), 1u + 1 + 255 + 255 + 1);
        for (size_t key = 2; key <= 511; ++key) {
            int length = key <= 256 ? static_cast<int>(key) - 1 : 511 - static_cast<int>(key);
            // Past 78 characters the text goes on from column 61 and wraps.
            int at = length <= 78 ? (80 - length) / 2 + length - 1 : 60 + length;
            int column = at % 80 + 1, row = c.inputRow + at / 80;
            const HostScreen& cells = result.AtKey[key].Cells;
            std::string where = std::to_string(length) + " characters typed";
            ASSERT_EQ(std::to_string(cells.CursorColumn) + "," + std::to_string(cells.CursorRow),
                      std::to_string(column) + "," + std::to_string(row))
                << where;
            const u8* cell = cells.Cells + ((row - 1) * 80 + column - 1) * 2;
            EXPECT_EQ(cell[0], ' ') << where;
            EXPECT_EQ(cell[1], 0x1E) << where << ": yellow on blue";
        }
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

// The cursor's blank is its own: once the text grows or shrinks past it, the
// cell shows again what the echo alone leaves there (the shadow, the shaded
// background, or a character of a longer text, which the echo never clears
// outside its 43 columns). Typed up to 70 characters and taken back, and 62
// with 5 taken back, on both forms: the input row at every key is what the
// echo alone draws, but for the cursor's cell.
TEST_F(Dialogs, TheCursorBlankGivesBackWhatItCovered) {
    Map("C");
    struct Case {
        const char* What;
        Adapter adapter;
        int inputRow;
        int typed, takenBack;
    };
    const Case cases[] = {{"50 rows, 70 and back", Adapter::Vga, 23, 70, 70},
                          {"25 rows, 70 and back", Adapter::Cga, 15, 70, 70},
                          {"50 rows, 62 and 5 back", Adapter::Vga, 23, 62, 5},
                          {"25 rows, 62 and 5 back", Adapter::Cga, 15, 62, 5}};
    std::string typed;
    for (int i = 0; i < 70; ++i) typed += static_cast<char>('A' + i % 26);
    ForEachCase(cases, [&](const Case& c) {
        RunResult result = RunWholeInstaller(Then({Enter}) + Keys(typed.substr(0, c.typed)) +
                                                 std::vector<int>(c.takenBack, Backspace) + Then({Enter, ' '}),
                                             c.adapter);
        size_t keys = 1 + 1 + c.typed + c.takenBack + 1;
        ASSERT_EQ(result.AtKey.size(), keys);
        // The row as the path dialog opened, then each echo drawn on it:
        // columns 18 to 60 cleared, the text centred, in yellow on blue.
        const u8* opened = result.AtKey[1].Cells.Cells + (c.inputRow - 1) * 160;
        std::vector<u8> row(opened, opened + 160);
        for (size_t key = 2; key + 1 < keys; ++key) {
            int up = static_cast<int>(key) - 1;
            int length = up <= c.typed ? up : 2 * c.typed - up;
            for (int column = 18; column <= 60; ++column) row[(column - 1) * 2] = ' ', row[(column - 1) * 2 + 1] = 0x1E;
            for (int i = 0; i < length; ++i) {
                int column = (80 - length) / 2 + i;
                row[(column - 1) * 2] = static_cast<u8>(typed[i]);
                row[(column - 1) * 2 + 1] = 0x1E;
            }
            const HostScreen& cells = result.AtKey[key].Cells;
            int cursor = (80 - length) / 2 + length;
            std::string where = std::to_string(length) + " characters typed";
            ASSERT_EQ(cells.CursorColumn * 100 + cells.CursorRow, cursor * 100 + c.inputRow) << where;
            const u8* shown = cells.Cells + (c.inputRow - 1) * 160;
            for (int column = 1; column <= 80; ++column) {
                if (column == cursor) continue;
                EXPECT_EQ(shown[(column - 1) * 2] | shown[(column - 1) * 2 + 1] << 8,
                          row[(column - 1) * 2] | row[(column - 1) * 2 + 1] << 8)
                    << where << ", column " << column;
            }
        }
        if (c.typed == 62) {
            // Right of the box: the last character of the 62 where the echo
            // left it, then the shaded background.
            const Shot& back = result.AtKey[keys - 2];
            EXPECT_EQ(back.Text(c.inputRow, c.inputRow, 70, 71), "J" + Shade + "\n");
            EXPECT_EQ(back.Colours(c.inputRow, c.inputRow, 70, 71), "E1 17\n");
        }
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

// ---- completion ----------------------------------------------------------------------

TEST_F(Dialogs, MissingParentsOfTheSavesDirectoryAreMadeFirst) {
    Map("C E");
    RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys("GAMES\\SAVE") + Then({Enter, ' '}));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
    EXPECT_TRUE(State.Installed);
    struct stat st;
    EXPECT_TRUE(stat(Folder("E/GAMES").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(stat(Folder("E/GAMES/SAVE").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(DirOf('E'), "E:\\GAMES");
    EXPECT_EQ(CurrentDrive(), 'C');
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\SAVE\\") + Record("C:\\"));
}

TEST_F(Dialogs, SavesDirectoryThatCannotBeMadeGivesTheErrorBoxAndNoFile) {
    for (const char* typed : {"GAMES", "GAMES\\SAVE"}) {
        Map("C E");
        WriteFile("E/GAMES", "a file in the way");
        RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys(typed) + Then({Enter, ' '}));
        EXPECT_EQ(result.ExitCode, 0) << typed;
        EXPECT_EQ(result.KeysLeft, 0u) << typed;
        const Shot& box = result.AtKey.back();
        EXPECT_EQ(box.Row(16, 15, 64), "ERROR!!! Start Install again, check your input....") << typed;
        EXPECT_EQ(box.Bg(16, 14, 65), std::string(52, '4')) << typed;
        EXPECT_FALSE(State.Installed) << typed;
        // No file is written over a directory that is not there: the next
        // start asks again.
        EXPECT_FALSE(Exists("C/QELOX001.CFG")) << typed;
        EXPECT_FALSE(ProbeConfig()) << typed;
        EXPECT_EQ(ReadFile("E/GAMES"), "a file in the way") << typed;
        EXPECT_EQ(CurrentDrive(), 'C') << typed;
        EXPECT_EQ(Screen.Rows, 25) << typed;
    }
}

// The name cannot be read back after the rename, not even a second time,
// and nothing else on C can be read either: the run does not count the file,
// but the file is in place and whole, and the directory it names stays.
TEST_F(Dialogs, AFileInPlaceThatCannotBeReadBackKeepsItsDirectory) {
    const std::vector<int> keys = Keys("e") + Then({Enter}) + Keys("GAMES") + Then({Enter, ' '});
    Map("C E");
    // The probe's open, then the completion's calls up to the rename (see
    // the table below); the name's first open and, after the read and close
    // of a file not open, which reach no DOS, the second; and whatever open
    // comes next.
    const u32 firstOpen = 1 + 12 + 1;
    FailDosCall = DosCallCount + firstOpen;
    FailDosCallsToo = {DosCallCount + firstOpen + 1, DosCallCount + firstOpen + 2};
    RunResult result = RunWholeInstaller(keys);
    FailDosCall = 0;
    FailDosCallsToo.clear();
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("C:\\"));
    EXPECT_TRUE(Exists("E/GAMES"));
    // So the run's line cannot say it was removed.
    EXPECT_EQ(State.SavesDir, SavesDirEntered);
}

// A failed write whose made directory cannot be removed again (DOS refuses
// the removal): the directory stays, and the run does not count it as
// removed, so its line cannot say so.
TEST_F(Dialogs, AMadeDirectoryThatCannotBeRemovedIsNotSaidRemoved) {
    const std::vector<int> keys = Keys("e") + Then({Enter}) + Keys("GAMES") + Then({Enter, ' '});
    // The probe's open, then enter, make, enter, back, and the create of the
    // fresh file, which fails.
    const u32 create = 1 + 5;
    for (bool removalFails : {false, true}) {
        SCOPED_TRACE(removalFails ? "the removal fails" : "the removal is made");
        EmptyFolder("C");
        EmptyFolder("E");
        Map("C E");
        DosCalls.clear();
        FailDosCall = DosCallCount + create;
        if (removalFails) {
            // Where the removal comes, from a run that fails the same way.
            RunWholeInstaller(keys);
            auto at = std::find(DosCalls.begin(), DosCalls.end(), "DosRemoveDir");
            ASSERT_NE(at, DosCalls.end());
            EmptyFolder("C");
            EmptyFolder("E");
            Map("C E");
            FailDosCall = DosCallCount + create;
            FailDosCallsToo = {DosCallCount + static_cast<u32>(at - DosCalls.begin()) + 1};
        }
        RunResult result = RunWholeInstaller(keys);
        FailDosCall = 0;
        FailDosCallsToo.clear();
        EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
        EXPECT_EQ(Exists("E/GAMES"), removalFails);
        EXPECT_EQ(State.SavesDir == SavesDirRemoved, !removalFails);
    }
}

// Every DOS call of the completion made to fail, and the program killed
// right after it, saving to E:\GAMES on an empty E. The configuration file
// only ever names a directory that exists: a run stopped or failed before the
// file is in place leaves none, so the next start asks again.
TEST_F(Dialogs, EachCompletionCallFailingOrKilledAfterLeavesNoFileWithoutItsDirectory) {
    struct Call {
        const char* name;
        bool failedIsSuccess;  // the run still installs when this call fails
        bool dirAfterFailure;
        bool dirAfterKill;
        bool fileAfterKill;
        bool fileAfterFailure = false;
    };
    // A failure after E:\GAMES was made takes it away again: only a killed
    // run leaves it.
    const Call calls[] = {
        {"enter E:\\GAMES (3Bh)", true, true, false, false, true},  // not there anyway: it is made
        {"make E:\\GAMES (39h)", false, false, true, false},
        {"enter E:\\GAMES (3Bh)", false, false, true, false},
        {"back to E:\\ (3Bh)", true, true, true, false, true},  // its failure is not read
        {"create temporary (5Ah)", false, false, true, false},
        {"write the records (40h)", false, false, true, false},
        {"commit: disk reset (0Dh)", true, true, true, false, true},  // nothing to fail
        {"close (3Eh)", false, false, true, false},
        {"open to read back (3Dh)", false, false, true, false},
        {"read it back (3Fh)", false, false, true, false},
        {"close (3Eh)", false, false, true, false},
        {"rename (56h)", true, true, true, true, true},  // tried again, and made
        // The name read back after the rename: when that fails, it is read
        // once more, and the file in place counts.
        {"open the name (3Dh)", true, true, true, true, true},
        {"read it (3Fh)", true, true, true, true, true},
        {"close (3Eh)", true, true, true, true, true},
        {"back to the start directory (3Bh)", true, true, true, true, true},  // not read
    };
    const std::vector<int> keys = Keys("e") + Then({Enter}) + Keys("GAMES") + Then({Enter, ' '});
    const std::string fresh = Record("E:\\GAMES\\") + Record("C:\\");
    // The run's first counted call is the probe's open; the completion's follow
    // the dialogs, which count none.
    Map("C E");
    u32 before = DosCallCount;
    RunWholeInstaller(keys);
    ASSERT_EQ(DosCallCount - before, 1 + std::size(calls) + 1) << "probe, completion, start directory again";
    for (size_t n = 0; n < std::size(calls); ++n) {
        const Call& call = calls[n];
        const u32 number = static_cast<u32>(n + 2);
        std::string what = std::to_string(n + 1) + " " + call.name;
        SCOPED_TRACE(what);

        EmptyFolder("C");
        EmptyFolder("E");
        Map("C E");
        FailDosCall = DosCallCount + number;
        RunResult result = RunWholeInstaller(keys);
        FailDosCall = 0;
        EXPECT_EQ(result.ExitCode, 0);
        const Shot& box = result.AtKey.back();
        if (call.failedIsSuccess) {
            EXPECT_EQ(box.Row(16, 27, 52), "INSTALLATION WAS A SUCCESS") << "failed";
        } else {
            EXPECT_EQ(box.Row(16, 15, 64), "ERROR!!! Start Install again, check your input....") << "failed";
        }
        EXPECT_EQ(Exists("E/GAMES"), call.dirAfterFailure) << "failed";
        // What the run's line says of the directory it made and entered
        // (the first three calls make and enter it).
        if (!call.failedIsSuccess && n >= 3) {
            EXPECT_EQ(State.SavesDir == SavesDirRemoved, !call.dirAfterFailure) << "failed";
        }
        EXPECT_EQ(Exists("C/QELOX001.CFG"), call.fileAfterFailure) << "failed";
        EXPECT_EQ(ProbeConfig(), call.fileAfterFailure) << "failed";

        EmptyFolder("C");
        EmptyFolder("E");
        Map("C E");
        pid_t child = fork();
        if (child == 0) {
            KillAfterDosCall = DosCallCount + number;
            RunWholeInstaller(keys);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(Exists("E/GAMES"), call.dirAfterKill) << "killed";
        EXPECT_EQ(Exists("C/QELOX001.CFG"), call.fileAfterKill) << "killed";
        if (call.fileAfterKill) {
            EXPECT_EQ(ReadFile("C/QELOX001.CFG"), fresh) << "killed";
        }
        EXPECT_EQ(ProbeConfig(), call.fileAfterKill) << "killed";
    }
}

// Saves below a folder that is there already, on a DOS that answers a name
// not there with 05h, as DOSBox-X does after the failed 39h of that folder:
// the run installs.
TEST_F(Dialogs, SavesBelowAnExistingFolderInstallWhateverCodeAMissingNameGets) {
    for (u16 code : {u16{PathNotFound}, u16{AccessDenied}}) {
        SCOPED_TRACE(code);
        EmptyFolder("C");
        EmptyFolder("E");
        MakeFolder("E/GAMES");
        Map("C E");
        MissingNameCode = code;
        RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys("GAMES\\SAVES") + Then({Enter, ' '}));
        MissingNameCode = 0;
        EXPECT_EQ(result.AtKey.back().Row(16, 27, 52), "INSTALLATION WAS A SUCCESS");
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\SAVES\\") + Record("C:\\"));
        EXPECT_TRUE(Exists("E/GAMES/SAVES"));
    }
}

// A file that cannot be replaced: too short to count as installed, and
// read-only. The error box, the file as it was, and the directory made for
// it taken away again.
TEST_F(Dialogs, ReadOnlyConfigurationFileGivesTheErrorBox) {
    Map("C E");
    WriteFile("C/QELOX001.CFG", "old");
    chmod(Folder("C/QELOX001.CFG").c_str(), 0444);
    RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys("GAMES") + Then({Enter, ' '}));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), "old");
    EXPECT_FALSE(ProbeConfig());
    EXPECT_FALSE(Exists("E/GAMES"));
}

// Drive C refuses the file in three ways: no room, writes it reports but
// does not keep, and writes it cannot take at all. Each ends with the error
// box, no file, and the saves drive as it was: the directories the run
// made (parents included) are taken away again, but not a folder that was
// there before.
TEST_F(Dialogs, FailedWriteLeavesNoFileAndTakesAwayTheDirectoriesItMade) {
    struct Case {
        const char* What;
        const char* drives;
        bool dropWrites;
        const char* before;   // a folder on E before the run
        const char* typed;
        std::vector<const char*> absent, kept;
    };
    const Case cases[] = {
        {"no room on C", "C,free=300 D E", false, "", "GAMES", {"E/GAMES"}, {}},
        {"writes not kept", "C D E", true, "", "GAMES", {"E/GAMES"}, {}},
        {"parents made", "C D E", true, "", "A\\B\\C", {"E/A"}, {}},
        {"a parent there before", "C D E", true, "E/A", "A\\B\\C", {"E/A/B"}, {"E/A"}},
    };
    ForEachCase(cases, [&](const Case& c) {
        EmptyFolder("C");
        EmptyFolder("D");
        EmptyFolder("E");
        if (*c.before) MakeFolder(c.before);
        Map(c.drives, "D");
        DropWrites = c.dropWrites;
        RunResult result = RunWholeInstaller(Keys("e") + Then({Enter}) + Keys(c.typed) + Then({Enter, ' '}));
        DropWrites = false;
        EXPECT_EQ(result.ExitCode, 0);
        EXPECT_EQ(result.AtKey.back().Row(16, 15, 64), "ERROR!!! Start Install again, check your input....");
        EXPECT_EQ(result.AtKey.back().Bg(16, 14, 65), std::string(52, '4'));
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), "");
        for (const char* path : c.absent) EXPECT_FALSE(Exists(path)) << path;
        for (const char* path : c.kept) EXPECT_TRUE(Exists(path)) << path;
        EXPECT_EQ(DirOf('E'), "E:\\");
        EXPECT_EQ(CurrentDrive(), 'D');
    });
}

TEST_F(Dialogs, CtrlBreakInADialogEndsWith255AndWritesNothing) {
    Map("C E");
    const std::vector<int> scripts[] = {
        Then({Break}),
        Keys("e") + Then({Break, Enter}),
        Keys("e") + Then({Enter}) + Keys("GAM") + Then({Break, Enter, ' '}),
    };
    for (const std::vector<int>& keys : scripts) {
        RunResult result = RunWholeInstaller(keys);
        EXPECT_EQ(result.ExitCode, 255);
        EXPECT_EQ(result.KeysLeft, 0u);
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
        EXPECT_FALSE(Exists("E/GAM"));
        EXPECT_EQ(Screen.Rows, 50);  // the form is left as it was
        EXPECT_NE(Shot{Screen}.Row(23).find("^C"), std::string::npos);
    }
}

// Only empty directories go: one that gained a file after it was made
// stays, and so do the parents above it.
TEST_F(Dialogs, MadeDirectoriesThatAreNoLongerEmptyStay) {
    Map("C E");
    SetText(State.DriveSpec, Lit("E:\\"));
    SetText(State.FullPath, Lit("E:\\A\\B"));
    State.SpaceError = false;
    u8 firstMade = 0;
    ASSERT_TRUE(MakeSavesDir(firstMade));
    EXPECT_EQ(firstMade, 4);  // E:\A
    WriteFile("E/A/B/SLOT.SAV", "saved");
    RemoveMadeDirs(firstMade);
    EXPECT_EQ(ReadFile("E/A/B/SLOT.SAV"), "saved");
    EXPECT_EQ(DirOf('E'), "E:\\");
    EmptyFolder("E/A/B");
    SetText(State.FullPath, Lit("E:\\A\\B"));
    RemoveMadeDirs(firstMade);
    EXPECT_FALSE(Exists("E/A"));
}

}  // namespace
