/*
 * Turns the scenario table, a text file of "field value" lines, into Scenario records, and sets up
 * and checks each run on host folders. Scenarios() reads the table once, through TableAndMissing
 * and ReadTable, and adds any scenario named in the test filter that the table lacks. A runner
 * calls PrepareDrives to make the drives' folders and files, runs the installer, then hands its
 * Outcome to CheckOutcome, which compares files, folders, directories, the screen and the cursor
 * with the scenario's expectations. A malformed table ends the whole process with status 2 before
 * any test runs.
 */
#include "tests/scenarios.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness.h"

namespace {

[[noreturn]] void Bad(int line, const std::string& why) {
    std::fprintf(stderr, "%s:%d: %s\n", SCENARIO_TABLE, line, why.c_str());
    std::exit(2);
}

// Carriage returns are stripped too, so a table saved with CRLF endings parses the same; a line of
// only blanks gives "".
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Unquoted(const std::string& text, int line) {
    // Needs a quote at each end; the two-character text "" gives an empty string.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') Bad(line, "expected a \"quoted text\"");
    return text.substr(1, text.size() - 2);
}

int Number(const std::string& text, int line) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be decimal: "12x" and "" are refused, while "12" gives 12.
    if (text.empty() || *end) Bad(line, "not a number: " + text);
    return static_cast<int>(value);
}

// Each word is a named key from the map, or "#" followed by four hex digits giving a raw 16-bit
// code ("#1C0D" gives 0x1C0D), or else a run of keys, one per byte: "GA! Enter" gives 'G', 'A',
// '!' and the Enter value.
std::vector<u16> ParseKeys(const std::string& text) {
    static const std::map<std::string, u16> named = {
        {"Enter", 0x1C0D}, {"Backspace", 0x0E08}, {"Esc", 0x011B}, {"Space", 0x3920}, {"Break", 0x0000},
        {"CtrlC", 0x2E03}};
    std::vector<u16> keys;
    for (const std::string& word : Words(text)) {
        auto found = named.find(word);
        if (found != named.end()) {
            keys.push_back(found->second);
        } else if (word[0] == '#' && word.size() == 5) {
            // There is no check on the hex digits: strtoul stops at the first non-hex one, so
            // "#ZZZZ" gives 0.
            keys.push_back(static_cast<u16>(std::strtoul(word.c_str() + 1, nullptr, 16)));
        } else {
            for (unsigned char ch : word) keys.push_back(ch);
        }
    }
    return keys;
}

// A word is an uppercase letter alone or with one suffix: "C:free=100" gives letter C with Free
// 100, and "D:readonly" marks D read-only.
DriveEntry ParseDrive(const std::string& word, int line) {
    DriveEntry drive;
    if (word.empty() || word[0] < 'A' || word[0] > 'Z') Bad(line, "bad drive " + word);
    drive.Letter = word[0];
    if (word.size() == 1) return drive;
    if (word.compare(1, 6, ":free=") == 0)
        drive.Free = std::strtoll(word.c_str() + 7, nullptr, 10);
    else if (word.substr(1) == ":notready")
        drive.NotReady = true;
    else if (word.substr(1) == ":full")
        drive.Full = true;
    else if (word.substr(1) == ":readonly")
        drive.ReadOnly = true;
    else
        Bad(line, "bad drive " + word);
    return drive;
}

std::vector<Scenario> ReadTable() {
    std::ifstream in(SCENARIO_TABLE);
    if (!in) Bad(0, "cannot be read");
    std::vector<Scenario> table;
    std::string raw;
    // Blank lines and lines starting with '#' are skipped. The first word is the field and the
    // trimmed rest is the value. "scenario" opens a new record, and every other field applies to
    // the latest one.
    for (int line = 1; std::getline(in, raw); ++line) {
        std::string text = Trim(raw);
        if (text.empty() || text[0] == '#') continue;
        // A field with no value leaves gap at npos, and the value becomes "".
        size_t gap = text.find_first_of(" \t");
        std::string field = text.substr(0, gap);
        std::string value = gap == std::string::npos ? "" : Trim(text.substr(gap));
        std::vector<std::string> words = Words(value);
        if (field == "scenario") {
            if (words.size() != 1) Bad(line, "scenario takes one name");
            table.emplace_back();
            table.back().Name = value;
            table.back().Line = line;
            continue;
        }
        if (table.empty()) Bad(line, "a field before the first scenario");
        Scenario& s = table.back();
        if (field == "drives") {
            // List fields such as drives, folder, readonly, cd, made, absent and dir append across
            // repeated lines, while single-valued fields are overwritten by their last line.
            for (const std::string& word : words) s.Drives.push_back(ParseDrive(word, line));
        } else if (field == "machine") {
            if (value != "svga_s3" && value != "ega" && value != "cga" && value != "tandy" && value != "pcjr" &&
                value != "hercules")
                Bad(line, "unknown machine " + value);
            s.Machine = value;
        } else if (field == "folder") {
            s.Folders.insert(s.Folders.end(), words.begin(), words.end());
        } else if (field == "file") {
            if (words.size() < 2) Bad(line, "file PATH N or file PATH \"text\"");
            // Because value is trimmed, words[0] starts it, and this drops the path. A quoted text
            // is only checked here and kept with its quotes, which FileContent strips later.
            std::string what = Trim(value.substr(words[0].size()));
            if (what[0] == '"') Unquoted(what, line);
            s.Files.push_back({words[0], what});
        } else if (field == "readonly") {
            s.ReadOnly.insert(s.ReadOnly.end(), words.begin(), words.end());
        } else if (field == "cd") {
            s.Cds.insert(s.Cds.end(), words.begin(), words.end());
        } else if (field == "start") {
            s.Start = value;
        } else if (field == "keys") {
            s.Keys = ParseKeys(value);
        } else if (field == "processor") {
            if (value != "8086" && value != "286") Bad(line, "unknown processor " + value);
            s.Processor = value;
        } else if (field == "dos") {
            if (words.size() != 2) Bad(line, "dos MAJOR MINOR");
            // The major version is kept as written, and the minor goes through Number: "dos 5 00"
            // gives "5 0".
            s.DosVersion = words[0] + " " + std::to_string(Number(words[1], line));
        } else if (field == "exit") {
            s.Exit = Number(value, line);
        } else if (field == "config") {
            if (value == "none" || value == "kept") {
                s.Config = value;
            } else {
                if (words.size() != 2) Bad(line, "config none, kept, or the two records");
                s.Config = "records";
                s.Records = words;
            }
        } else if (field == "made") {
            s.Made.insert(s.Made.end(), words.begin(), words.end());
        } else if (field == "contents") {
            if (words.empty()) Bad(line, "contents FOLDER NAME...");
            s.Contents.push_back(words);
        } else if (field == "absent") {
            s.Absent.insert(s.Absent.end(), words.begin(), words.end());
        } else if (field == "current") {
            s.Current = value;
        } else if (field == "dir") {
            s.Dirs.insert(s.Dirs.end(), words.begin(), words.end());
        } else if (field == "screen") {
            if (words.empty()) Bad(line, "screen what?");
            s.Screen = words[0];
            if (s.Screen == "says") {
                // words[0] is "says" and value is trimmed, so skipping four characters leaves the
                // quoted text.
                s.Says = Unquoted(Trim(value.substr(4)), line);
            } else if (s.Screen == "picture") {
                if (words.size() != 3) Bad(line, "screen picture NAME ROWS");
                s.Picture = words[1];
                s.PictureRows = Number(words[2], line);
            } else if (s.Screen != "cleared" && s.Screen != "untouched") {
                Bad(line, "unknown screen " + s.Screen);
            }
        } else if (field == "cursor") {
            if (words.size() != 2) Bad(line, "cursor COLUMN ROW");
            s.CursorColumn = Number(words[0], line);
            s.CursorRow = Number(words[1], line);
        } else if (field == "lines") {
            if (words.size() != 2) Bad(line, "lines FIRST LAST");
            s.FirstLine = Number(words[0], line);
            s.LastLine = Number(words[1], line);
        } else if (field == "left") {
            s.Left = Number(value, line);
        } else if (field == "host") {
            s.HostCannot = value;
        } else if (field == "dosbox") {
            s.DosBoxCannot = value;
        } else if (field == "dosbox-x") {
            s.DosBoxXCannot = value;
        } else if (field == "memory") {
            s.MemoryKb = Number(value, line);
        } else if (field == "freedos") {
            s.FreeDosCannot = value;
        } else {
            Bad(line, "unknown field " + field);
        }
    }
    return table;
}

std::string Printable(std::string text) {
    // The shade is a multi-byte UTF-8 character. Turning each one into '#' gives one byte per
    // column, so the want and got lines of a failure line up.
    const std::string shade = "\u2592";
    for (size_t at; (at = text.find(shade)) != std::string::npos;) text.replace(at, shade.size(), "#");
    return text;
}

// A 256-byte record of the configuration file.
std::string Record(const std::string& text) {
    // The first byte holds the length, the text follows, and the rest stays zero: "D:\" gives byte
    // 3, then 'D', ':', '\', then 252 zeros.
    std::string record(256, '\0');
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    return record;
}

}  // namespace

std::string ReadWhole(const std::string& path) {
    // Binary, so bytes come back unchanged. A file that cannot be opened gives "", which then
    // fails any comparison with records.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

// The table, and a scenario marked as not in it for each whole test name of
// the filter ("Scenario/Table.OnTheHost/Name", "DosBox/Scenario.Run/Name")
// that names none of the table's.
std::vector<Scenario> TableAndMissing() {
    std::vector<Scenario> table = ReadTable();
    std::string filter = GTEST_FLAG_GET(filter);
    // Negative patterns after '-' are dropped, and the rest is split on ':'.
    filter = filter.substr(0, filter.find('-'));
    std::stringstream patterns(filter);
    for (std::string pattern; std::getline(patterns, pattern, ':');) {
        size_t last = pattern.rfind('/');
        // Only patterns with a '/' whose part before the last '/' contains "Scenario", and with no
        // wildcard, name a single scenario. "Other.*" is skipped.
        if (last == std::string::npos || pattern.substr(0, last).find("Scenario") == std::string::npos ||
            pattern.find_first_of("*?") != std::string::npos)
            continue;
        std::string name = pattern.substr(last + 1);
        bool known = false;
        for (const Scenario& s : table) known = known || s.Name == name;
        if (known) continue;
        Scenario missing;
        missing.Name = name;
        // Appending the unknown name makes a test exist under it, so the run fails instead of
        // matching nothing.
        missing.InTable = false;
        table.push_back(missing);
    }
    return table;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
    // Built on the first call and shared after that; the filter is read at that time.
    static const std::vector<Scenario> table = TableAndMissing();
    return table;
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.Name; }

// Prints as "Name (table:line)" in failure messages, where line is where its scenario line was
// read.
std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
    return out << scenario.Name << " (" << SCENARIO_TABLE << ":" << scenario.Line << ")";
}

// The colon at index 1 is skipped, backslashes become slashes and trailing slashes are trimmed:
// root "/r" with "C:\GAMES\" gives "/r/C/GAMES", and "C" gives "/r/C".
std::string HostPath(const std::string& root, const std::string& dosPath) {
    std::string path = root + "/" + dosPath.substr(0, 1);
    for (size_t i = 2; i < dosPath.size(); ++i) path += dosPath[i] == '\\' ? '/' : dosPath[i];
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A number gives that many bytes of a fixed pattern, i*37+11 kept to its low byte: "3" gives 11,
// 48, 85. A text that is not a number gives no bytes.
std::string FileContent(const std::string& what) {
    if (what[0] == '"') return what.substr(1, what.size() - 2);
    std::string bytes(std::strtoul(what.c_str(), nullptr, 10), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
}

// Folders come first, then files, and the chmod to 0444 comes last, since a file made read-only
// before being written could not be written.
void PrepareDrives(const Scenario& scenario, const std::string& root) {
    std::vector<std::string> folders;
    for (const DriveEntry& drive : scenario.Drives) folders.push_back(HostPath(root, std::string(1, drive.Letter)));
    for (const std::string& folder : scenario.Folders) folders.push_back(HostPath(root, folder));
    folders.push_back(HostPath(root, scenario.Start));
    for (const std::string& folder : folders) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        ASSERT_FALSE(error) << folder << ": " << error.message();
    }
    for (const auto& file : scenario.Files) {
        std::ofstream out(HostPath(root, file.first), std::ios::binary);
        out << FileContent(file.second);
        ASSERT_TRUE(out.good()) << file.first;
    }
    for (const std::string& file : scenario.ReadOnly)
        ASSERT_EQ(chmod(HostPath(root, file).c_str(), 0444), 0) << file;
}

std::vector<PictureRow> ReadPicture(const std::string& name) {
    std::vector<PictureRow> rows;
    // Each line holds the row's text, a one-character gap, 80 foreground digits, another gap, then
    // 80 background digits. The text is counted from the end, since the shade takes several bytes.
    std::ifstream in(std::string(SCENARIO_SCREENS) + "/" + name + ".txt");
    for (std::string line; std::getline(in, line);) {
        // Reading stops at the first line shorter than 162 bytes; a missing file gives no rows,
        // which the ASSERT_GE in CheckOutcome reports.
        if (line.size() < 80 * 2 + 2) break;
        PictureRow row;
        row.Bg = line.substr(line.size() - 80);
        row.Fg = line.substr(line.size() - 161, 80);
        row.Text = line.substr(0, line.size() - 162);
        rows.push_back(row);
    }
    return rows;
}

PictureRow RowOf(const HostScreen& screen, int row) {
    Shot shot{screen};
    PictureRow out{shot.Row(row), shot.Fg(row), ""};
    static const char* hex = "0123456789ABCDEF";
    // The background is the attribute's high nibble as one hex digit, including the top bit, so it
    // runs from 0 to F: attribute 0x1E gives '1'.
    for (int column = 1; column <= 80; ++column) out.Bg += hex[screen.Cells[((row - 1) * 80 + column - 1) * 2 + 1] >> 4];
    return out;
}

void CheckOutcome(const Scenario& s, const std::string& root, const Outcome& outcome) {
    EXPECT_EQ(outcome.ExitCode, s.Exit) << "exit code";

    const std::string config = HostPath(root, "C:\\QELOX001.CFG");
    struct stat st;
    if (s.Config == "none") {
        // lstat, so that a link left at the name, even a dangling one, counts as present.
        EXPECT_NE(lstat(config.c_str(), &st), 0) << "C:\\QELOX001.CFG should not be there";
    } else if (s.Config == "records") {
        EXPECT_EQ(ReadWhole(config), Record(s.Records[0]) + Record(s.Records[1])) << "C:\\QELOX001.CFG";
    }
    // Every file made beforehand is as it was, unless it is the configuration
    // file the run was to replace.
    for (const auto& file : s.Files) {
        // The configuration file is compared only when the run was to keep it.
        if (HostPath(root, file.first) == config && s.Config != "kept") continue;
        EXPECT_EQ(ReadWhole(HostPath(root, file.first)), FileContent(file.second)) << file.first << " changed";
    }
    for (const std::string& folder : s.Made) {
        EXPECT_TRUE(stat(HostPath(root, folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder << " not made";
    }
    for (const std::string& path : s.Absent) {
        EXPECT_NE(lstat(HostPath(root, path).c_str(), &st), 0) << path << " should not be there";
    }
    for (const std::vector<std::string>& folder : s.Contents) {
        std::vector<std::string> names;
        // A folder that cannot be opened lists as empty, so an expectation of no names passes and
        // any name fails.
        if (DIR* dir = opendir(HostPath(root, folder[0]).c_str())) {
            while (dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> want(folder.begin() + 1, folder.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << "what " << folder[0] << " holds";
    }
    if (!s.Current.empty()) {
        EXPECT_EQ(outcome.Current, s.Current) << "current drive and directory";
    }
    for (const std::string& dir : s.Dirs) {
        // Each expected entry starts with its drive letter, as in "D:\SETUP".
        auto found = outcome.Dirs.find(dir[0]);
        EXPECT_EQ(found == outcome.Dirs.end() ? "(not recorded)" : found->second, dir) << "directory of " << dir[0];
    }

    const HostScreen& screen = outcome.Screen;
    if (s.Screen == "cleared") {
        EXPECT_EQ(screen.Rows, 25);
        for (int row = 1; row <= 25; ++row) {
            PictureRow got = RowOf(screen, row);
            EXPECT_EQ(got.Text + got.Fg + got.Bg, std::string(80, ' ') + std::string(80, '7') + std::string(80, '0'))
                << "row " << row << " is not cleared light grey on black";
        }
        // Column 1, row 1 encodes as 1*100+1 = 101.
        EXPECT_EQ(screen.CursorColumn * 100 + screen.CursorRow, 101) << "cursor not home";
    } else if (s.Screen == "untouched") {
        EXPECT_TRUE(outcome.DrewNothing) << "the screen was drawn on";
    } else if (s.Screen == "says") {
        // Keeps row CursorRow-1 at row 1 or below.
        ASSERT_GE(screen.CursorRow, 2);
        EXPECT_EQ(RowOf(screen, screen.CursorRow - 1).Text, s.Says + std::string(80 - s.Says.size(), ' '))
            << "the line above the cursor";
        EXPECT_EQ(screen.CursorColumn, 1);
        // No mode was set: the refusal draws nothing.
        EXPECT_EQ(screen.Rows, 25);
        // A negative ModeAtStart means the mode at start was not recorded, so the mode is not
        // compared.
        if (outcome.ModeAtStart >= 0) {
            EXPECT_EQ(screen.Mode, outcome.ModeAtStart) << "video mode changed";
        }
    } else if (s.Screen == "picture") {
        std::vector<PictureRow> picture = ReadPicture(s.Picture);
        ASSERT_GE(static_cast<int>(picture.size()), s.PictureRows) << "picture " << s.Picture;
        EXPECT_EQ(screen.Rows, s.PictureRows);
        // One line a row, the shade as '#', so a failure reads as a picture;
        // after a few wrong rows the rest is left out.
        int wrong = 0;
        // The loop stops after four wrong rows, after the last picture row or after the last
        // screen row, whichever comes first.
        for (int row = 1; row <= s.PictureRows && row <= screen.Rows && wrong < 4; ++row) {
            PictureRow got = RowOf(screen, row);
            const PictureRow& want = picture[row - 1];
            if (got.Text == want.Text && got.Fg == want.Fg && got.Bg == want.Bg) continue;
            ++wrong;
            ADD_FAILURE() << "row " << row << " of picture " << s.Picture << ": text, foreground, background\n"
                          << "  want " << Printable(want.Text) << "\n       " << want.Fg << "\n       " << want.Bg
                          << "\n  got  " << Printable(got.Text) << "\n       " << got.Fg << "\n       " << got.Bg;
        }
    }
    // A column of 0 means the scenario gave no cursor line.
    if (s.CursorColumn != 0) {
        EXPECT_EQ(std::to_string(screen.CursorColumn) + "," + std::to_string(screen.CursorRow),
                  std::to_string(s.CursorColumn) + "," + std::to_string(s.CursorRow))
            << "cursor column,row";
    }
    if (s.FirstLine >= 0 && outcome.FirstLine >= 0) {
        EXPECT_EQ(std::to_string(outcome.FirstLine) + "-" + std::to_string(outcome.LastLine),
                  std::to_string(s.FirstLine) + "-" + std::to_string(s.LastLine))
            << "cursor scan lines";
    }
    // The hardware cursor is drawn in the foreground of the cell under it:
    // at every key awaited that foreground must differ from the background,
    // the cell must not be the shade of the background or of a box's shadow
    // (the cursor's line is lost in the pattern there), and the cursor's scan
    // lines must lie in the character cell (8 lines with the 8-by-8 font and
    // on CGA; at least 14 in 25-row text otherwise).
    if (!s.Keys.empty() && s.Screen != "untouched" && s.Screen != "says") {
        EXPECT_FALSE(outcome.Waits.empty()) << "no key was awaited";
    }
    for (size_t i = 0; i < outcome.Waits.size(); ++i) {
        const KeyWait& wait = outcome.Waits[i];
        // The foreground is the low nibble and the background bits 4 to 6: attribute 0x1E gives 14
        // on 1.
        int fg = wait.Attr & 15, bg = (wait.Attr >> 4) & 7;
        std::string where = "key " + std::to_string(i + 1) + " awaited with the cursor at column " +
                            std::to_string(wait.Column) + ", row " + std::to_string(wait.Row);
        EXPECT_NE(fg, bg) << where << ", on a cell of colour " << fg << " on " << bg << ": the cursor cannot be seen";
        EXPECT_NE(wait.Char, 177) << where << ", on the shade: the cursor cannot be seen";
        // A negative FirstLine means the scan lines were not recorded for this wait.
        if (wait.FirstLine < 0) continue;
        bool shortCells = wait.Rows >= 43 || s.Machine == "cga" || s.Machine == "tandy" || s.Machine == "pcjr";
        int lines = shortCells ? 8 : 14;
        EXPECT_EQ(wait.FirstLine & 0x20, 0) << where << ": the cursor is switched off";
        // Only the low five bits are line numbers: first 6 and last 7 pass in an 8-line cell,
        // while a last of 13 fails there.
        EXPECT_LE(wait.FirstLine & 0x1F, wait.LastLine & 0x1F) << where << ": scan lines";
        EXPECT_LT(wait.LastLine & 0x1F, lines) << where << ": the cursor is below the character cell";
    }
    // A negative Left, or keys not counted, leaves the count unchecked.
    if (s.Left >= 0 && outcome.KeysLeft >= 0) {
        EXPECT_EQ(outcome.KeysLeft, s.Left) << "keys left unread";
    }
}
