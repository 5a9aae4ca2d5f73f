// The installer program itself: its command line, its environment, and what
// a person sees in a real terminal (tmux, read back with capture-pane).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/harness.h"

namespace {

const std::string InstallerPath = INSTALLER_PROGRAM;

struct Outcome {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

class CommandLine : public DrivesTest {
  protected:
    // Runs the program without a terminal: input from /dev/null, output to files.
    Outcome Run(const std::string& environment, const std::string& arguments = "") {
        std::string out = Root + "/stdout", err = Root + "/stderr";
        std::string command = "cd " + Quote(Folder("D")) + " && env -u DOS_DRIVES -u DOS_ADAPTER " + environment +
                              " " + Quote(InstallerPath) + " " + arguments + " </dev/null >" + Quote(out) + " 2>" +
                              Quote(err);
        int status = std::system(command.c_str());
        Outcome outcome;
        outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.Out = Slurp(out);
        outcome.Err = Slurp(err);
        return outcome;
    }
    std::string Drives() { return "DOS_DRIVES=" + Quote("C=" + Folder("C") + ";D=" + Folder("D") + ";E=" + Folder("E")); }
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char* drive : {"C", "D", "E"}) MakeFolder(drive);
    }
};

TEST_F(CommandLine, HelpDescribesTheEnvironmentAndExitCodes) {
    Outcome outcome = Run("HOME=" + Quote(Root), "--help");
    EXPECT_EQ(outcome.ExitCode, 0);
    for (const char* words : {"DOS_DRIVES", "DOS_ADAPTER", "free=BYTES", "notready", "255", "Ctrl-C",
                              "/.local/share/installer/C"})
        EXPECT_NE(outcome.Out.find(words), std::string::npos) << words;
    EXPECT_EQ(outcome.Err, "");
}

TEST_F(CommandLine, BadSettingsStopBeforeAnythingIsDrawnOrWritten) {
    struct Case {
        std::string environment;
        std::string mentions;
    };
    const Case cases[] = {
        {"DOS_DRIVES=" + Quote("C=" + Folder("C") + ";D=" + Folder("missing")), Folder("missing")},
        {"DOS_DRIVES=" + Quote("D=" + Folder("D")), "no drive C"},
        {"DOS_DRIVES=" + Quote("C=" + Folder("C") + ",free=x"), "free=x"},
        {Drives() + " DOS_ADAPTER=hercules", "DOS_ADAPTER"},
    };
    for (const Case& c : cases) {
        Outcome outcome = Run(c.environment);
        EXPECT_EQ(outcome.ExitCode, 2) << c.environment;
        EXPECT_EQ(outcome.Out, "") << c.environment;
        EXPECT_NE(outcome.Err.find(c.mentions), std::string::npos) << outcome.Err;
        EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    }
}

TEST_F(CommandLine, InstalledAlreadyPrintsNothingAndNeedsNoTerminal) {
    WriteFile("C/QELOX001.CFG", std::string(256, 'i'));
    Outcome outcome = Run(Drives());
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Err, "");
}

TEST_F(CommandLine, DrawingWithoutATerminalIsRefused) {
    Outcome outcome = Run(Drives());
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_NE(outcome.Err.find("terminal"), std::string::npos);
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
}

TEST_F(CommandLine, DriveCDefaultsToAFolderInTheUsersDataDirectory) {
    MakeFolder("data/installer/C");
    WriteFile("data/installer/C/QELOX001.CFG", std::string(300, 'x'));
    Outcome outcome = Run("XDG_DATA_HOME=" + Quote(Folder("data")));
    EXPECT_EQ(outcome.ExitCode, 0);  // found the file there: already installed
    Outcome fresh = Run("XDG_DATA_HOME=" + Quote(Folder("fresh")));
    EXPECT_EQ(fresh.ExitCode, 2);  // no file: needs a terminal, but C was made first
    struct stat st;
    EXPECT_EQ(stat(Folder("fresh/installer/C").c_str(), &st), 0);
}

// ---- in a real terminal ----------------------------------------------------------

// One captured row, a byte a cell, and its colours from the SGR sequences
// tmux puts in front of the characters: PC colour numbers, '.' where the
// terminal default is used.
struct CapturedRow {
    std::string Text;
    std::string Fg, Bg;
};

int PcColour(int ansi) {
    static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI red is PC 4, ANSI blue PC 1 ...
    return pc[ansi & 7] + (ansi >= 8 ? 8 : 0);
}

// Colours carry on from one captured line to the next, so the state is the
// caller's.
struct Pen {
    int fg = -1, bg = -1;
    bool bold = false;
};

CapturedRow ParseRow(const std::string& line, Pen& pen) {
    CapturedRow row;
    int& fg = pen.fg;
    int& bg = pen.bg;
    bool& bold = pen.bold;
    const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
            std::string params = line.substr(i + 2, end - i - 2);
            if (line[end] == 'm') {
                std::vector<int> codes;
                std::stringstream parts(params);
                std::string part;
                while (std::getline(parts, part, ';')) codes.push_back(part.empty() ? 0 : std::stoi(part));
                if (codes.empty()) codes.push_back(0);
                for (size_t k = 0; k < codes.size(); ++k) {
                    int c = codes[k];
                    if (c == 0) fg = bg = -1, bold = false;
                    else if (c == 1) bold = true;
                    else if (c == 22) bold = false;
                    else if (c >= 30 && c <= 37) fg = PcColour(c - 30);
                    else if (c >= 90 && c <= 97) fg = PcColour(c - 90 + 8);
                    else if (c == 39) fg = -1;
                    else if (c >= 40 && c <= 47) bg = PcColour(c - 40);
                    else if (c == 49) bg = -1;
                    else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                        (c == 38 ? fg : bg) = PcColour(codes[k + 2]);
                        k += 2;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        size_t length = 1;
        unsigned char lead = static_cast<unsigned char>(line[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // One byte a cell: the shade as '#', anything else beyond ASCII as '?'.
        std::string character = line.substr(i, length);
        row.Text += character == Shade ? '#' : length > 1 ? '?' : character[0];
        int shownFg = fg >= 0 && bold && fg < 8 ? fg + 8 : fg;
        row.Fg += shownFg < 0 ? '.' : hex[shownFg];
        row.Bg += bg < 0 ? '.' : hex[bg];
        i += length;
    }
    // The terminal clears the rest of a line in the current background
    // (capture-pane leaves such cells out).
    while (row.Text.size() < 80) {
        row.Text += ' ';
        row.Fg += fg < 0 ? '.' : hex[fg];
        row.Bg += bg < 0 ? '.' : hex[bg];
    }
    return row;
}

class Terminal : public CommandLine {
  protected:
    void TearDown() override {
        Tmux("kill-server");
        CommandLine::TearDown();
    }
    std::string Tmux(const std::string& arguments) {
        std::string command = "env -u TMUX tmux -L " + Quote(Socket()) + " -f /dev/null " + arguments + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
            pclose(pipe);
        }
        return output;
    }
    std::string Socket() { return "installer-test-" + std::to_string(getpid()); }
    // Starts the installer in a fresh terminal of the given size, in D.
    void Start(int width, int height, const std::string& environment, const std::string& term = "xterm-256color") {
        std::string inner = "cd " + Quote(Folder("D")) + " && env TERM=" + term + " " + environment + " " +
                            Quote(InstallerPath) + "; echo $? > " + Quote(Root + "/rc") + "; exec sleep 600";
        Tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " + Quote(inner));
    }
    std::vector<CapturedRow> Capture() {
        std::vector<CapturedRow> rows;
        std::stringstream text(Tmux("capture-pane -p -e -N -t 0"));
        std::string line;
        Pen pen;
        while (std::getline(text, line)) rows.push_back(ParseRow(line, pen));
        return rows;
    }
    // Waits until the screen shows text on the given row (1-based; 0 for any).
    bool WaitForRow(int row, const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            std::vector<CapturedRow> rows = Capture();
            for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
                if ((row == 0 || r == row) && rows[r - 1].Text.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int WaitForExit() {
        for (int i = 0; i < 200; ++i) {
            std::string rc = Slurp(Root + "/rc");
            if (!rc.empty()) return std::stoi(rc);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
    CapturedRow Row(int row) { return Capture().at(row - 1); }
};

TEST_F(Terminal, FormIsDrawnCellForCellAndATypicalRunInstalls) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    CapturedRow title = Row(1);
    EXPECT_EQ(title.Text, std::string(29, ' ') + "MORVEL-INSTALLATION" + std::string(32, ' '));
    EXPECT_EQ(title.Fg.substr(29, 19), std::string(19, 'E'));
    EXPECT_EQ(title.Bg, std::string(80, '7'));
    for (int row : {2, 14, 42}) {
        CapturedRow shade = Row(row);
        EXPECT_EQ(shade.Text, std::string(80, '#')) << row;
        EXPECT_EQ(shade.Fg, std::string(80, '1')) << row;
        EXPECT_EQ(shade.Bg, std::string(80, '7')) << row;
    }
    CapturedRow status = Row(43);
    EXPECT_EQ(status.Text.substr(11, 56), "RETURN = Use shown path     -  Other key    = New path  ");
    EXPECT_EQ(status.Bg, std::string(80, '7'));
    EXPECT_EQ(status.Fg.substr(11, 6), "EEEEEE");
    CapturedRow prompt = Row(16);
    EXPECT_EQ(prompt.Bg.substr(22, 33), std::string(33, '4'));  // red box, columns 23 to 55
    EXPECT_EQ(prompt.Bg[55], '0');                              // shadow in black
    EXPECT_EQ(Row(23).Text.substr(37, 3), "C:\\");

    Keys("e Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME TO SAVE ONTO"));
    Keys("G a m e s");
    ASSERT_TRUE(WaitForRow(23, "GAMES"));
    Keys("Enter");
    ASSERT_TRUE(WaitForRow(16, "INSTALLATION WAS A SUCCESS"));
    EXPECT_EQ(Row(16).Bg.substr(25, 28), std::string(28, '2'));
    Keys("x");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
    EXPECT_TRUE(Exists("E/GAMES"));
    EXPECT_EQ(Tmux("display -p -t 0 '#{alternate_on}'"), "0\n");  // the terminal is given back
}

TEST_F(Terminal, EightColourTerminalShowsBrightColoursAsBold) {
    Start(80, 50, Drives(), "xterm");
    ASSERT_TRUE(WaitForRow(1, "MORVEL-INSTALLATION"));
    CapturedRow title = Row(1);
    EXPECT_EQ(title.Fg.substr(29, 19), std::string(19, 'E'));  // yellow = bold brown
    EXPECT_EQ(title.Bg, std::string(80, '7'));
    EXPECT_EQ(Row(2).Fg, std::string(80, '1'));
}

TEST_F(Terminal, CtrlCIsCtrlBreak) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    Keys("e Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME"));
    Keys("C-c");
    EXPECT_EQ(WaitForExit(), 255);
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    EXPECT_EQ(Tmux("display -p -t 0 '#{alternate_on}'"), "0\n");
}

TEST_F(Terminal, SmallTerminalGetsANoticeUntilItIsEnlarged) {
    Start(80, 24, Drives());
    ASSERT_TRUE(WaitForRow(0, "Please enlarge the terminal to 80x50"));
    Keys("e");  // keys keep working meanwhile
    Tmux("resize-window -t 0 -x 80 -y 50");
    ASSERT_TRUE(WaitForRow(1, "MORVEL-INSTALLATION"));
    EXPECT_EQ(Row(23).Text.substr(37, 3), "E:\\");
}

TEST_F(Terminal, TerminationGivesTheTerminalBack) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE"));
    std::string shell = Tmux("display -p -t 0 '#{pane_pid}'");
    shell.erase(shell.find_last_not_of("\n") + 1);
    ASSERT_EQ(std::system(("pkill -TERM -P " + shell).c_str()), 0);
    EXPECT_EQ(WaitForExit(), 128 + 15);
    EXPECT_EQ(Tmux("display -p -t 0 '#{alternate_on}'"), "0\n");
}

}  // namespace
