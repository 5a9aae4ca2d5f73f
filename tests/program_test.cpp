// The installer program itself: its command line, its environment, and what
// a person sees in a real terminal (tmux, read back with capture-pane).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/palette.h"
#include "screen/layout.h"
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
        std::string command = "cd " + Quote(Folder(RunIn)) +
                              " && env -u DOS_DRIVES -u DOS_ADAPTER -u DOS_PALETTE -u NO_COLOR " + environment +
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
    // The folder Run starts the program in, below the test's folder.
    std::string RunIn = "D";
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char* drive : {"C", "D", "E"}) MakeFolder(drive);
    }
};

TEST_F(CommandLine, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        Outcome outcome = Run("HOME=" + Quote(Root), option);
        EXPECT_EQ(outcome.ExitCode, 0);
        for (const char* words : {"DOS_DRIVES", "DOS_ADAPTER", "DOS_PALETTE", "NO_COLOR", "free=BYTES", "notready", "--quiet",
                                  "--version", "255", "Ctrl-C", "Ctrl-Z", "/.local/share/installer/C"})
            EXPECT_NE(outcome.Out.find(words), std::string::npos) << option << " " << words;
        EXPECT_EQ(outcome.Err, "");
    }
    Outcome version = Run(Drives(), "--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "MORVEL-INSTALLATION 1.0 (Linux terminal build)\n");
    EXPECT_EQ(version.Err, "");
}

TEST_F(CommandLine, AnArgumentThatIsNoOptionIsRefusedInOneLine) {
    struct Case {
        std::string arguments;
        std::string line;
    };
    const Case cases[] = {
        {"foo", "installer: unexpected argument \"foo\" (the program takes no file or folder names); see installer --help\n"},
        {"--quiet /tmp/x", "installer: unexpected argument \"/tmp/x\" (the program takes no file or folder names); see installer --help\n"},
        {"--bogus", "installer: unknown option \"--bogus\"; see installer --help\n"},
        {"-x", "installer: unknown option \"-x\"; see installer --help\n"},
        // "--" ends the options: what follows is an argument, however it looks.
        {"-- --help", "installer: unexpected argument \"--help\" (the program takes no file or folder names); see installer --help\n"},
        {"--quiet -- foo", "installer: unexpected argument \"foo\" (the program takes no file or folder names); see installer --help\n"},
        {"--", "installer: this program draws a full-screen form and needs a terminal (standard input and output must be a tty)\n"},
    };
    ForEachCase(cases, [&](const Case& c) {
        Outcome outcome = Run(Drives(), c.arguments);
        EXPECT_EQ(outcome.ExitCode, 2) << c.arguments;
        EXPECT_EQ(outcome.Out, "") << c.arguments;
        EXPECT_EQ(outcome.Err, c.line);
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    });
}

// What the user did not write reaches the terminal escaped: a control
// byte, a C1 control, a byte that is no well-formed UTF-8, and any byte
// above 7Fh where the terminal does not read UTF-8. Well-formed UTF-8 stays
// as it is where it does.
TEST_F(CommandLine, NothingFromOutsideReachesTheTerminalRaw) {
    struct Case {
        const char* locale;
        std::string argument, shown;
    };
    const Case cases[] = {
        {"C.UTF-8", "\x1b[31m", "\\x1b[31m"},
        {"C.UTF-8", "\x9b" "31m", "\\x9b31m"},
        {"C.UTF-8", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"C.UTF-8", "\xe0\x82\xb1", "\\xe0\\x82\\xb1"},
        {"C.UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"C.UTF-8", "caf\xc3", "caf\\xc3"},
        {"C", "caf\xc3\xa9", "caf\\xc3\\xa9"},
        // Format characters are not shown but change what is: a direction
        // override turns the rest round, zero-width ones hide a difference.
        {"C.UTF-8", "a\xe2\x80\xae" "gpj.exe", "a\\u202egpj.exe"},
        {"C.UTF-8", "a\xe2\x80\x8b" "b", "a\\u200bb"},
        {"C.UTF-8", "\xef\xbb\xbf" "b", "\\ufeffb"},
        {"C.UTF-8", "a\xf3\xa0\x80\x81", "a\\U000e0001"},
    };
    ForEachCase(cases, [&](const Case& c) {
        Outcome outcome = Run(std::string("LC_ALL=") + c.locale + " " + Drives(), Quote(c.argument));
        EXPECT_EQ(outcome.ExitCode, 2) << c.shown;
        EXPECT_EQ(outcome.Err, "installer: unexpected argument \"" + c.shown +
                                   "\" (the program takes no file or folder names); see installer --help\n");
    });
    // --help names the folder HOME gives drive C.
    std::string home = Root + "/h\x1b]0;owned\x07\x9b";
    Outcome help = Run("LC_ALL=C.UTF-8 HOME=" + Quote(home), "--help");
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find(Root + "/h\\x1b]0;owned\\x07\\x9b/.local/share/installer/C"), std::string::npos)
        << help.Out;
    EXPECT_EQ(help.Out.find('\x1b'), std::string::npos);
}

TEST_F(CommandLine, BadSettingsStopBeforeAnythingIsDrawnOrWritten) {
    struct Case {
        std::string environment;
        std::string mentions;
    };
    std::string c = "C=" + Folder("C");
    const Case cases[] = {
        {"DOS_DRIVES=" + Quote(c + ";D=" + Folder("missing")), "folder \"" + Folder("missing") + "\" does not exist"},
        // A blank at the end of a folder name shows between the quotes.
        {"DOS_DRIVES=" + Quote(c + ";D=" + Folder("D") + " "), "folder \"" + Folder("D") + " \" does not exist"},
        {"DOS_DRIVES=" + Quote("D=" + Folder("D")), "no drive C"},
        {"DOS_DRIVES=" + Quote(c + ",free=x"), "bad value \"x\" for free="},
        {"DOS_DRIVES=" + Quote(c + ",free=-1"), "bad value \"-1\" for free="},
        {"DOS_DRIVES=" + Quote(c + ",free=1234567890123456789012345"), "bad value \"1234567890123456789012345\" for free="},
        {"DOS_DRIVES=" + Quote(c + ",free=18446744073709551616"), "bad value \"18446744073709551616\" for free="},
        {"DOS_DRIVES=" + Quote(c + ",fast"), "unknown option \"fast\""},
        {Drives() + " DOS_ADAPTER=hercules", "DOS_ADAPTER=\"hercules\""},
        {Drives() + " DOS_PALETTE=pink", "DOS_PALETTE=\"pink\": use vga or terminal"},
        // Control characters in a value are shown, not sent to the terminal.
        {Drives() + " DOS_ADAPTER=" + Quote("ega\n\x1b[31mred\r"), "DOS_ADAPTER=\"ega\\n\\x1b[31mred\\r\""},
        {"DOS_DRIVES=" + Quote(c + ";D=/no\nsuch\x1b]0\x07"), "\"D=/no\\nsuch\\x1b]0\\x07\""},
        // Without DOS_DRIVES, drive C lives below XDG_DATA_HOME or HOME, which
        // must be absolute paths to existing folders; none is made in the
        // current directory, nor is a missing HOME made.
        {"-u XDG_DATA_HOME -u HOME", "installer: no folder for drive C: XDG_DATA_HOME is not set and HOME is not set ("},
        {"XDG_DATA_HOME=data HOME=", "no folder for drive C: XDG_DATA_HOME=\"data\" is not an absolute path and HOME is empty ("},
        {"-u XDG_DATA_HOME HOME=.", "no folder for drive C: XDG_DATA_HOME is not set and HOME=\".\" is not an absolute path ("},
        {"XDG_DATA_HOME=data HOME=" + Quote(Folder("nohome")),
         "cannot make drive C's folder \"" + Folder("nohome") + "/.local/share/installer/C\": HOME=\"" + Folder("nohome") +
             "\" does not exist ("},
        {"XDG_DATA_HOME=" + Quote(Folder("nodata")),
         "cannot make drive C's folder \"" + Folder("nodata") + "/installer/C\": XDG_DATA_HOME=\"" + Folder("nodata") +
             "\" does not exist ("},
    };
    ForEachCase(cases, [&](const Case& c) {
        Outcome outcome = Run(c.environment);
        EXPECT_EQ(outcome.ExitCode, 2) << c.environment;
        EXPECT_EQ(outcome.Out, "") << c.environment;
        EXPECT_NE(outcome.Err.find(c.mentions), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Err.rfind("installer: ", 0), 0u) << outcome.Err;
        EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
        EXPECT_EQ(outcome.Err.find_first_of("\x1b\r\x07"), std::string::npos) << outcome.Err;
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
        for (const char* folder : {"D/.local", "D/data", "nohome", "nodata"}) EXPECT_FALSE(Exists(folder)) << folder;
    });
    // A huge setting is not echoed whole: the entry at fault is named by its
    // place and shown cut, with its length.
    std::string huge = "D=" + Folder("D") + "/" + std::string(100000, 'x');
    Outcome cut = Run("DOS_DRIVES=" + Quote(c + ";" + huge));
    EXPECT_EQ(cut.ExitCode, 2);
    EXPECT_LT(cut.Err.size(), 500u) << cut.Err.substr(0, 1000);
    EXPECT_EQ(cut.Err.rfind("installer: DOS_DRIVES entry 2 of 2, \"" + huge.substr(0, 100) + "\"... (" +
                                std::to_string(huge.size()) + " bytes): folder \"",
                            0),
              0u)
        << cut.Err.substr(0, 1000);
    Outcome largest = Run("DOS_DRIVES=" + Quote(c + ",free=18446744073709551615"), "--quiet");
    EXPECT_EQ(largest.ExitCode, 2);  // accepted; then there is no terminal to draw on
    EXPECT_NE(largest.Err.find("needs a terminal"), std::string::npos) << largest.Err;
}

TEST_F(CommandLine, InstalledAlreadySaysSoAndNeedsNoTerminal) {
    WriteFile("C/QELOX001.CFG", std::string(256, 'i'));
    Outcome outcome = Run(Drives());
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Err, "installer: already installed: \"" + Folder("C") +
                               "/QELOX001.CFG\" exists; delete it to install again\n");
    Outcome quiet = Run(Drives(), "--quiet");
    EXPECT_EQ(quiet.ExitCode, 0);
    EXPECT_EQ(quiet.Err, "");
    // Started outside every drive's folder: no start directory is recorded
    // by a run that shows no form, so the line does not speak of one.
    MakeFolder("elsewhere");
    RunIn = "elsewhere";
    Outcome outside = Run(Drives());
    EXPECT_EQ(outside.Err, outcome.Err);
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
    // No file: the run needs a terminal and is refused; the folders made for
    // drive C go again with the refusal.
    MakeFolder("fresh");
    Outcome fresh = Run("XDG_DATA_HOME=" + Quote(Folder("fresh")));
    EXPECT_EQ(fresh.ExitCode, 2);
    EXPECT_FALSE(Exists("fresh/installer"));
    // An XDG_DATA_HOME that is not an absolute path is ignored: the file is
    // found below HOME.
    MakeFolder("home/.local/share/installer/C");
    WriteFile("home/.local/share/installer/C/QELOX001.CFG", std::string(300, 'x'));
    Outcome relative = Run("XDG_DATA_HOME=data HOME=" + Quote(Folder("home")));
    EXPECT_EQ(relative.ExitCode, 0);
    EXPECT_FALSE(Exists("D/data"));

    // A HOME that cannot hold folders: the message names the folder and the
    // settings that chose it, not a DOS_DRIVES the user never set.
    WriteFile("file", "a file, not a folder");
    Outcome unusable = Run("-u XDG_DATA_HOME HOME=" + Quote(Folder("file")));
    EXPECT_EQ(unusable.ExitCode, 2);
    EXPECT_EQ(unusable.Err.rfind("installer: cannot make drive C's folder \"" + Folder("file") +
                                     "/.local/share/installer/C\": HOME=\"" + Folder("file") + "\" is not a folder (",
                                 0),
              0u)
        << unusable.Err;
    for (const char* words : {"XDG_DATA_HOME", "HOME"})
        EXPECT_NE(unusable.Err.find(words), std::string::npos) << unusable.Err;
    EXPECT_EQ(unusable.Err.find("DOS_DRIVES entry"), std::string::npos) << unusable.Err;
    EXPECT_EQ(std::count(unusable.Err.begin(), unusable.Err.end(), '\n'), 1) << unusable.Err;
}

// ---- the bytes written to the terminal -------------------------------------------

// The colours in force where text is first written in a terminal's byte
// stream, as the SGR parameters that set them: "38;5;227", "93",
// "38:2::255:255:85" ...; "" for the terminal's default.
struct Pens {
    std::string Fg, Bg;
};

Pens PensAt(const std::string& output, const std::string& text) {
    Pens pens;
    size_t end = output.find(text);
    for (size_t at = 0; at < end && (at = output.find("\x1b[", at)) < end;) {
        size_t final = output.find_first_not_of("0123456789;:", at + 2);
        if (final == std::string::npos || output[final] != 'm') {
            at += 2;
            continue;
        }
        std::vector<std::string> codes;
        std::stringstream parts(output.substr(at + 2, final - at - 2));
        for (std::string part; std::getline(parts, part, ';');) codes.push_back(part);
        if (codes.empty()) codes.push_back("");
        for (size_t k = 0; k < codes.size(); ++k) {
            const std::string& c = codes[k];
            bool fg = c[0] == '3' || c[0] == '9', bg = c[0] == '4' || c.rfind("10", 0) == 0;
            std::string value = c;
            // 38;5;N and 38;2;R;G;B take the next codes with them.
            if ((c == "38" || c == "48") && k + 1 < codes.size()) {
                size_t more = codes[k + 1] == "5" ? 2 : 4;
                for (size_t m = 1; m <= more && k + 1 < codes.size(); ++m) value += ";" + codes[++k];
            }
            if (c.empty() || c == "0") pens = Pens();
            else if (fg) pens.Fg = c == "39" ? "" : value;
            else if (bg) pens.Bg = c == "49" ? "" : value;
        }
        at = final + 1;
    }
    return pens;
}

class TerminalBytes : public CommandLine {
  protected:
    // Runs the installer in D in a pseudo-terminal of 80x50 and returns all
    // it wrote: until its form shows the text until, then after the keys
    // typed then (a Ctrl-C unless said) to its end.
    std::string Output(const std::string& environment, const std::string& term, const std::string& until,
                       const std::string& keys = "\x03") {
        return Session(environment, term, {{until, keys}});
    }
    // The same, typing each step's keys once the output holds its text; a
    // step with no keys sends SIGTERM instead.
    struct Step {
        std::string waitFor, keys;
    };
    std::string Session(const std::string& environment, const std::string& term, const std::vector<Step>& steps) {
        std::string command = "cd " + Quote(Folder("D")) +
                              " && exec env -u NO_COLOR -u DOS_PALETTE -u DOS_ADAPTER TERM=" + term + " " +
                              environment + " " + Quote(InstallerPath);
        struct winsize size = {50, 80, 0, 0};
        int master = -1;
        pid_t child = forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string output;
        if (child < 0) return output;
        size_t step = 0, from = 0, asked = 0;
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            struct pollfd wait = {master, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // the program has ended
            output.append(buffer, static_cast<size_t>(got));
            Answer(master, output, asked);
            if (step < steps.size() && (from = output.find(steps[step].waitFor, from)) != std::string::npos) {
                const std::string& keys = steps[step++].keys;
                if (keys.empty())
                    kill(child, SIGTERM);
                else if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                    break;
                from = output.size();
            } else {
                from = output.size() > 100 ? output.size() - 100 : 0;
            }
        }
        close(master);
        int status = 0;
        waitpid(child, &status, 0);
        return output;
    }
    // What the terminal answers when asked: its colours (OSC 4 with "?"),
    // those of OwnColours that are not empty, and its device attributes
    // when AnswersAttributes. By default it answers nothing.
    std::vector<std::string> OwnColours = std::vector<std::string>(16);
    bool AnswersAttributes = false;
    std::string AnswerEnd = "\x1b\\";
    void Answer(int master, const std::string& output, size_t& asked) {
        for (;;) {
            size_t colour = output.find("\x1b]4;", asked), attributes = output.find("\x1b[c", asked);
            size_t at = std::min(colour, attributes);
            if (at == std::string::npos) return;
            std::string answer;
            if (at == attributes) {
                asked = at + 3;
                if (AnswersAttributes) answer = "\x1b[?64;1;2;6;9;15;18;21;22c";
            } else {
                size_t end = output.find("\x1b\\", at);
                if (end == std::string::npos) return;  // not whole yet
                asked = end + 2;
                unsigned index = 0;
                char query = 0;
                if (std::sscanf(output.c_str() + at, "\x1b]4;%u;%c", &index, &query) == 2 && query == '?' &&
                    index < OwnColours.size() && !OwnColours[index].empty())
                    answer = "\x1b]4;" + std::to_string(index) + ";" + OwnColours[index] + AnswerEnd;
            }
            if (!answer.empty() && write(master, answer.data(), answer.size()) < 0) return;
        }
    }
};

// The cells of the title (yellow on light grey) and of the prompt box (yellow
// on red) as the escape sequences written for them: the VGA's colours where
// the terminal has 256 (the nearest of its fixed ones: #FFFF5F, #A8A8A8 and
// #AF0000) or takes red, green and blue; the terminal's own 16 where it has
// no more, or where DOS_PALETTE=terminal asks for them.
TEST_F(TerminalBytes, ColoursOfACellOnEachKindOfTerminal) {
    struct Case {
        std::string term, setting;
        Pens title, prompt;
    };
    const Case cases[] = {
        {"xterm-256color", "", {"38;5;227", "48;5;248"}, {"38;5;227", "48;5;124"}},
        {"xterm-direct", "", {"38:2::255:255:85", "48:2::170:170:170"}, {"38:2::255:255:85", "48:2::170:0:0"}},
        {"xterm-16color", "", {"93", "47"}, {"93", "41"}},
        {"xterm-256color", "DOS_PALETTE=terminal", {"93", "47"}, {"93", "41"}},
        // NO_COLOR asks for no colours only when it holds something.
        {"xterm-256color", "NO_COLOR=", {"38;5;227", "48;5;248"}, {"38;5;227", "48;5;124"}},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::string output = Output(Drives() + " " + c.setting, c.term, "SELECT THE DRIVE");
        std::string what = c.term + " " + c.setting;
        ASSERT_NE(output.find("SELECT THE DRIVE"), std::string::npos) << what << ": no form";
        Pens title = PensAt(output, "MORVEL-INSTALLATION"), prompt = PensAt(output, "SELECT THE DRIVE");
        EXPECT_EQ(title.Fg + " on " + title.Bg, c.title.Fg + " on " + c.title.Bg) << what << ": the title";
        EXPECT_EQ(prompt.Fg + " on " + prompt.Bg, c.prompt.Fg + " on " + c.prompt.Bg) << what << ": the prompt";
    });
}

// xterm's own 16 colours (its defaults, the first 16 of its 256), and the
// Linux console's, which are the PC's; both in the terminals' order (1 red).
const u8 XtermColours[16][3] = {
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00},
    {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD}, {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5},
    {0x7F, 0x7F, 0x7F}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
const u8 LinuxConsoleColours[16][3] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
// The terminal's colour number (ANSI order) for a PC colour's low three bits.
const u8 AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int R = 0, G = 0, B = 0;
};

// What a terminal with the given 16 colours shows where text is first
// written: the colours asked for by SGR (bold making colours 0 to 7 the
// bright 8 to 15, as xterm and the Linux console do) as the palette has them
// then, after any OSC 4 that set it and OSC 104 that put it back.
std::pair<Rgb, Rgb> ShownColours(const std::string& output, const std::string& text, const u8 (&own)[16][3]) {
    Rgb palette[256];
    auto reset = [&] {
        for (int i = 0; i < 256; ++i) {
            int level[6] = {0, 95, 135, 175, 215, 255};
            if (i < 16) palette[i] = {own[i][0], own[i][1], own[i][2]};
            else if (i >= 232) palette[i] = {8 + 10 * (i - 232), 8 + 10 * (i - 232), 8 + 10 * (i - 232)};
            else palette[i] = {level[(i - 16) / 36], level[(i - 16) / 6 % 6], level[(i - 16) % 6]};
        }
    };
    reset();
    int fg = 7, bg = 0;
    bool bold = false;
    size_t end = output.find(text);
    for (size_t at = 0; at < end; ++at) {
        if (output.compare(at, 4, "\x1b]4;") == 0) {
            unsigned index = 0, r = 0, g = 0, b = 0;
            if (std::sscanf(output.c_str() + at, "\x1b]4;%u;rgb:%x/%x/%x", &index, &r, &g, &b) == 4 && index < 256)
                palette[index] = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
        } else if (output.compare(at, 5, "\x1b]104") == 0) {
            reset();
        } else if (output.compare(at, 2, "\x1b[") == 0) {
            size_t final = output.find_first_not_of("0123456789;", at + 2);
            if (final == std::string::npos || output[final] != 'm') continue;
            std::vector<int> codes;
            std::stringstream parts(output.substr(at + 2, final - at - 2));
            for (std::string part; std::getline(parts, part, ';');) codes.push_back(part.empty() ? 0 : std::stoi(part));
            if (codes.empty()) codes.push_back(0);
            for (size_t k = 0; k < codes.size(); ++k) {
                int c = codes[k];
                if (c == 0) fg = 7, bg = 0, bold = false;
                else if (c == 1) bold = true;
                else if (c == 22) bold = false;
                else if (c >= 30 && c <= 37) fg = c - 30;
                else if (c >= 90 && c <= 97) fg = c - 90 + 8;
                else if (c >= 40 && c <= 47) bg = c - 40;
                else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                    (c == 38 ? fg : bg) = codes[k + 2];
                    k += 2;
                }
            }
        }
    }
    return {palette[bold && fg < 8 ? fg + 8 : fg], palette[bg]};
}

double Luminance(const Rgb& colour) {
    auto linear = [](int v) {
        double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.R) + 0.7152 * linear(colour.G) + 0.0722 * linear(colour.B);
}

double Contrast(const Rgb& a, const Rgb& b) {
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb PcRgb(int colour) { return {TextPalette[colour][0], TextPalette[colour][1], TextPalette[colour][2]}; }

// rxvt-unicode's own, as it answers OSC 4.
const u8 RxvtUnicodeColours[16][3] = {
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00},
    {0x00, 0x00, 0xCD}, {0xCD, 0x00, 0xCD}, {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5},
    {0x4D, 0x4D, 0x4D}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// Each text of the form, from the title to the result box, is at least as
// readable as on the PC (the contrast of its colours with its background)
// in a terminal that shows its own 8 or 16 colours: xterm with its defaults,
// where the PC's palette is asked for; where it cannot be, xterm's or
// rxvt-unicode's own colours as GNU screen (TERM=screen), st (TERM=st),
// rxvt-unicode (TERM=rxvt-unicode), and an xterm told TERM=linux show them,
// and an xterm behind something that answers the device attributes but not
// the colours (TERM=xterm inside GNU screen); and the Linux console's, the
// PC's, under TERM=linux.
TEST_F(TerminalBytes, EveryTextIsAtLeastAsReadableAsOnThePc) {
    struct Text {
        std::string text;
        int fg, bg;  // on the PC
    };
    const Text texts[] = {
        {"MORVEL-INSTALLATION", Yellow, LightGrey},   {"RETURN = Use shown path", Yellow, LightGrey},
        {"SELECT THE DRIVE", Yellow, Red},            {"C:\\", Yellow, Blue},
        {"PLEASE ENTER", Red, LightGrey},             {"QELSAVES\\", Yellow, Blue},
        {"INSTALLATION WAS A SUCCESS", Yellow, Green},
    };
    struct Case {
        std::string term;
        const u8 (&colours)[16][3];
        bool answersAttributes = false;
    };
    const Case cases[] = {{"xterm", XtermColours},         {"xterm-16color", XtermColours},
                          {"linux", LinuxConsoleColours},  {"linux", XtermColours},
                          {"screen", XtermColours},        {"st", XtermColours},
                          {"rxvt-unicode", RxvtUnicodeColours}, {"xterm", XtermColours, true}};
    for (const Case& c : cases) {
        AnswersAttributes = c.answersAttributes;
        std::string output = Session(Drives(), c.term,
                                     {{"SELECT THE DRIVE", "a"},
                                      {"PLEASE ENTER", "e\r"},
                                      {"SELECT THE PATH-NAME", "\r"},
                                      {"INSTALLATION WAS A SUCCESS", "x"}});
        std::remove(Folder("C/QELOX001.CFG").c_str());
        for (const Text& t : texts) {
            std::string what = "TERM=" + c.term + ": " + t.text;
            ASSERT_NE(output.find(t.text), std::string::npos) << what << " never shown";
            std::pair<Rgb, Rgb> shown = ShownColours(output, t.text, c.colours);
            char figures[120];
            std::snprintf(figures, sizeof figures, "#%02X%02X%02X on #%02X%02X%02X", shown.first.R, shown.first.G,
                          shown.first.B, shown.second.R, shown.second.G, shown.second.B);
            EXPECT_GE(Contrast(shown.first, shown.second) + 0.005, Contrast(PcRgb(t.fg), PcRgb(t.bg)))
                << what << " is shown " << figures;
        }
    }
}

// Where the terminal's own colours are drawn with, it is asked for the PC's
// 16 (OSC 4) before the form, and its own are put back (OSC 104) after the
// form on every way out: Ctrl-C, SIGTERM, and a suspend (which the system
// ignores here, with no shell to continue the program, so the palette is
// asked for again). Left alone with DOS_PALETTE=terminal, and where the PC's
// colours are drawn directly (256 colours) or the terminal has no such
// sequence (the Linux console's own would put back the kernel's palette).
TEST_F(TerminalBytes, PcPaletteWhileTheFormIsUpAndTheTerminalsOwnAfter) {
    std::string pcPalette;
    for (int pc = 0; pc < 16; ++pc) {
        char entry[40];
        std::snprintf(entry, sizeof entry, "\x1b]4;%d;rgb:%02X/%02X/%02X\x1b\\", AnsiOfPc[pc & 7] + (pc & 8),
                      TextPalette[pc][0], TextPalette[pc][1], TextPalette[pc][2]);
        pcPalette += entry;
    }
    const std::string reset = "\x1b]104\x07";
    struct Case {
        std::string term, setting;
        std::vector<Step> steps;
        int palettes;  // times the PC's palette is asked for, and put back
    };
    const Step breakAtForm = {"SELECT THE DRIVE", "\x03"};
    const Case cases[] = {
        {"xterm", "", {breakAtForm}, 1},
        {"xterm", "", {{"SELECT THE DRIVE", ""}}, 1},
        {"xterm", "", {{"SELECT THE DRIVE", "\x1a"}, {"SELECT THE DRIVE", "\x03"}}, 2},
        {"xterm-16color", "", {breakAtForm}, 1},
        {"xterm", "DOS_PALETTE=terminal", {breakAtForm}, 0},
        {"xterm-256color", "", {breakAtForm}, 0},
        {"linux", "", {breakAtForm}, 0},
        {"screen", "", {breakAtForm}, 0},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::string what = c.term + " " + c.setting + " " + std::to_string(c.steps.size()) + " steps";
        std::string output = Session(Drives() + " " + c.setting, c.term, c.steps);
        ASSERT_NE(output.find("SELECT THE DRIVE"), std::string::npos) << what << ": no form";
        // The palette sequences in order: 's' the PC's asked for, 'r' put back.
        std::string order;
        for (size_t at = 0; (at = output.find("\x1b]", at)) != std::string::npos; ++at) {
            if (output.compare(at, pcPalette.size(), pcPalette) == 0) {
                order += 's';
                at += pcPalette.size() - 1;
            } else if (output.compare(at, reset.size(), reset) == 0) order += 'r';
            else if (output.compare(at, 4, "\x1b]4;") == 0 && output.find(";?", at) == output.find_first_of("\x07\x1b", at + 1) - 2)
                continue;  // the terminal's own colours asked for
            else if (output.compare(at, 4, "\x1b]4;") == 0 || output.compare(at, 3, "\x1b]P") == 0 ||
                     output.compare(at, 3, "\x1b]R") == 0 || output.compare(at, 5, "\x1b]104") == 0)
                order += '?';
        }
        std::string want;
        for (int i = 0; i < c.palettes; ++i) want += "sr";
        EXPECT_EQ(order, want) << what;
        if (c.palettes == 0) return;
        EXPECT_LT(output.find(pcPalette), output.find("MORVEL-INSTALLATION")) << what;
        EXPECT_GT(output.rfind(reset), output.rfind("SELECT THE DRIVE")) << what;
    });
}

// A terminal that says what its 16 colours are (OSC 4 with "?") gets them
// back as it gave them, a theme's included, on every way out; OSC 104,
// which rxvt-unicode and st ignore and which would put back the start-up
// colours instead of the theme's, goes only to one that did not say, for
// the colours it did not say. Answers end in ST or BEL, as terminals differ.
TEST_F(TerminalBytes, TheTerminalsOwnColoursComeBackAsItGaveThem) {
    std::vector<std::string> theme(16);
    for (int colour = 0; colour < 16; ++colour) {
        char rgb[32];
        std::snprintf(rgb, sizeof rgb, "rgb:%02x%02x/%02x%02x/%02x%02x", XtermColours[colour][0], XtermColours[colour][0],
                      XtermColours[colour][1], XtermColours[colour][1], XtermColours[colour][2], XtermColours[colour][2]);
        theme[colour] = rgb;
    }
    theme[4] = "rgb:1212/3434/5656";  // set by the shell's theme
    std::vector<std::string> half = theme;
    for (int colour = 8; colour < 16; ++colour) half[colour].clear();
    struct Case {
        std::string what;
        std::vector<std::string> colours;
        std::string answerEnd;
        Step step;
    };
    const Case cases[] = {
        {"all colours, Ctrl-C", theme, "\x1b\\", {"SELECT THE DRIVE", "\x03"}},
        {"all colours, SIGTERM", theme, "\x07", {"SELECT THE DRIVE", ""}},
        {"colours 0 to 7 only", half, "\x1b\\", {"SELECT THE DRIVE", "\x03"}},
    };
    ForEachCase(cases, [&](const Case& c) {
        OwnColours = c.colours;
        AnswerEnd = c.answerEnd;
        AnswersAttributes = true;
        std::string output = Session(Drives(), "xterm", {c.step});
        size_t form = output.rfind("SELECT THE DRIVE");
        ASSERT_NE(form, std::string::npos) << c.what << ": no form";
        std::string after = output.substr(form);
        for (int colour = 0; colour < 16; ++colour) {
            std::string back = c.colours[colour].empty()
                                   ? "\x1b]104;" + std::to_string(colour) + "\x07"
                                   : "\x1b]4;" + std::to_string(colour) + ";" + c.colours[colour] + "\x1b\\";
            EXPECT_NE(after.find(back), std::string::npos) << c.what << ": colour " << colour << " not put back";
        }
        EXPECT_EQ(after.find("\x1b]104\x07"), std::string::npos) << c.what << ": all reset";
    });
}

// Answers to the colour questions that come only after the program stopped
// waiting for them (a slow line) are no keys: their letters select no drive
// and no refusal shows; the key typed after them in the same burst counts.
TEST_F(TerminalBytes, LateAnswersAreNoKeys) {
    const std::string late = "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b[?64;1;2c";
    std::string output = Session(Drives(), "xterm", {{"SELECT THE DRIVE", late + "e"}, {"E:\\", "\x03"}});
    size_t form = output.find("SELECT THE DRIVE");
    ASSERT_NE(form, std::string::npos) << "no form";
    std::string after = output.substr(form);
    EXPECT_NE(after.find("E:\\"), std::string::npos) << "the key after the answers was lost";
    for (const char* shown : {"R:\\", "G:\\", "B:\\", "PLEASE ENTER DRIVE NAMES"})
        EXPECT_EQ(after.find(shown), std::string::npos) << shown << " shown: the answers were typed";
}

// A direct-colour terminal takes the numbers 0 to 7 as its own first colours,
// which a theme may make anything: every colour of the form, black (the
// shadows) included, goes out as red, green and blue, never as a palette
// entry.
TEST_F(TerminalBytes, DirectColourTerminalGetsNoPaletteEntry) {
    std::string output = Output(Drives(), "xterm-direct", "SELECT THE DRIVE");
    ASSERT_NE(output.find("SELECT THE DRIVE"), std::string::npos) << "no form";
    // The form: from its first colour to its status row, drawn last. Before
    // and after it curses clears the screen in its own pair 0.
    size_t from = output.find("\x1b[38:2::"), to = output.find("New path");
    ASSERT_LT(from, to);
    output = output.substr(from, to - from);
    std::vector<std::string> palette;
    bool black = false;
    for (size_t at = 0; (at = output.find("\x1b[", at)) != std::string::npos; at += 2) {
        size_t final = output.find_first_not_of("0123456789;:", at + 2);
        if (final == std::string::npos || output[final] != 'm') continue;
        std::stringstream parts(output.substr(at + 2, final - at - 2));
        std::vector<std::string> codes;
        for (std::string part; std::getline(parts, part, ';');) codes.push_back(part);
        for (size_t k = 0; k < codes.size(); ++k) {
            const std::string& c = codes[k];
            int number = c.empty() || c.find(':') != std::string::npos ? -1 : std::stoi(c);
            if ((number >= 30 && number <= 37) || (number >= 40 && number <= 47) || (number >= 90 && number <= 97) ||
                (number >= 100 && number <= 107) || ((number == 38 || number == 48) && k + 1 < codes.size() && codes[k + 1] == "5"))
                palette.push_back(c);
            if (c == "48:2::1:1:1") black = true;
        }
    }
    EXPECT_TRUE(palette.empty()) << "palette entries sent: " << ::testing::PrintToString(palette);
    EXPECT_TRUE(black) << "no black background sent as red, green and blue";
}

// A terminal whose terminfo gives keypad Enter (kent) a sequence of its own:
// that sequence is Enter in both dialogs.
TEST_F(TerminalBytes, KeypadEnterOfTheTerminfoIsEnter) {
    WriteFile("kent.src", "xterm-kent|xterm with a keypad Enter of its own,\n\tkent=\\E[25~, use=xterm-256color,\n");
    std::string compile = "tic -x -o " + Quote(Folder("terminfo")) + " " + Quote(Folder("kent.src")) + " 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    Output(Drives() + " TERMINFO=" + Quote(Folder("terminfo")), "xterm-kent", "SELECT THE DRIVE",
           "e\x1b[25~GAMES\x1b[25~x");
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
}

// A terminal that ends without a hangup signal (the program's session has
// it as no controlling terminal): end of file on it ends the run, with the
// terminal's end said and exit code 2, instead of a wait for ever.
TEST_F(TerminalBytes, ATerminalThatEndsWithoutAHangupEndsTheRun) {
    int master = -1, slave = -1;
    struct winsize size = {50, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::string command = "cd " + Quote(Folder("D")) + " && exec env -u NO_COLOR -u DOS_PALETTE -u DOS_ADAPTER " +
                          "TERM=xterm-256color " + Drives() + " " + Quote(InstallerPath) + " 2>" +
                          Quote(Folder("stderr"));
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: nothing sends SIGHUP
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(master);
        close(slave);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    ASSERT_GT(child, 0);
    std::string output;
    auto start = std::chrono::steady_clock::now();
    while (output.find("SELECT THE DRIVE") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        struct pollfd wait = {master, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_NE(output.find("SELECT THE DRIVE"), std::string::npos) << "no form";
    close(master);
    int status = 0;
    bool ended = EndsInTime(child, status);
    ASSERT_TRUE(ended) << "the run went on after its terminal ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(ReadFile("stderr"),
              "installer: the terminal has gone away; \"" + Folder("C") + "/QELOX001.CFG\" was not written\n");
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
}

// ---- in a real terminal ----------------------------------------------------------

// One captured row, a byte a cell, and its colours from the SGR sequences
// tmux puts in front of the characters: PC colour numbers, '.' where the
// terminal default is used, '?' for a colour no PC colour maps to; and 'u'
// for a cell bold and underlined, '.' for one that is neither.
struct CapturedRow {
    std::string Text;
    std::string Fg, Bg;
    std::string Marked;
};

// A terminal colour number as the PC colour it stands for: the 16 ANSI
// colours (ANSI red is PC 4, ANSI blue PC 1 ...), or a 256-colour palette
// entry the installer picks for a PC colour; -2 for any other.
int PcColour(int index) {
    static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (index < 16) return pc[index & 7] + (index >= 8 ? 8 : 0);
    for (int colour = 0; colour < 16; ++colour) {
        const u8* rgb = TextPalette[colour];
        if (NearestXtermColour(rgb[0], rgb[1], rgb[2]) == index) return colour;
    }
    return -2;
}

// Colours carry on from one captured line to the next, so the state is the
// caller's.
struct Pen {
    int fg = -1, bg = -1;
    bool bold = false;
    bool underline = false;
    bool lineDrawing = false;  // shifted to the terminal's line-drawing set
};

CapturedRow ParseRow(const std::string& line, Pen& pen) {
    CapturedRow row;
    int& fg = pen.fg;
    int& bg = pen.bg;
    bool& bold = pen.bold;
    const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x0e' || line[i] == '\x0f') {
            pen.lineDrawing = line[i] == '\x0e';
            ++i;
            continue;
        }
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
                    if (c == 0) fg = bg = -1, bold = false, pen.underline = false;
                    else if (c == 1) bold = true;
                    else if (c == 22) bold = false;
                    else if (c == 4) pen.underline = true;
                    else if (c == 24) pen.underline = false;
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
        // In the line-drawing set 'a' is the shade.
        if (pen.lineDrawing) character = character == "a" ? Shade : "+";
        row.Text += character == Shade ? '#' : length > 1 ? '?' : character[0];
        int shownFg = fg >= 0 && bold && fg < 8 ? fg + 8 : fg;
        row.Fg += fg == -2 ? '?' : shownFg < 0 ? '.' : hex[shownFg];
        row.Bg += bg == -2 ? '?' : bg < 0 ? '.' : hex[bg];
        row.Marked += bold && pen.underline ? 'u' : bold || pen.underline ? '?' : '.';
        i += length;
    }
    // The terminal clears the rest of a line in the current background
    // (capture-pane leaves such cells out).
    while (row.Text.size() < 80) {
        row.Text += ' ';
        row.Fg += fg < 0 ? '.' : hex[fg];
        row.Bg += bg < 0 ? '.' : hex[bg];
        row.Marked += '.';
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
        // The server's socket goes below the test's own folder, so nothing
        // of it stays in /tmp.
        std::string command = "env -u TMUX TMUX_TMPDIR=" + Quote(Root) + " tmux -L " + Quote(Socket()) +
                              " -f /dev/null " + arguments + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
            pclose(pipe);
        }
        return output;
    }
    std::string Socket() { return "installer-test-" + std::to_string(getpid()) + "-" + std::to_string(Session); }
    // Ends this terminal for a test that starts another: a server of its
    // own, so that nothing of the old one can get in the way.
    void NextTerminal() {
        Tmux("kill-server");
        ++Session;
        std::remove((Root + "/rc").c_str());
    }
    int Session = 0;
    // The command line that starts the installer in D.
    std::string Command(const std::string& environment, const std::string& term) {
        return "cd " + Quote(Folder(StartFolder)) + " && env -u NO_COLOR -u DOS_PALETTE -u DOS_ADAPTER TERM=" + term +
               " " + environment + " " + Quote(InstallerPath);
    }
    // Where the installer is started, below the test's folder, and what the
    // pane runs after it.
    std::string StartFolder = "D";
    std::string AfterExit;
    // Whether the terminal keeps an alternate screen for the program.
    bool AlternateScreen = true;
    std::string RecordExitCode() { return "echo $? > " + Quote(Root + "/rc"); }
    // Starts the installer in a fresh terminal of the given size, in D.
    void Start(int width, int height, const std::string& environment, const std::string& term = "xterm-256color") {
        Tmux(std::string(AlternateScreen ? "" : "start-server \\; set-option -g alternate-screen off \\; ") +
             "new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
             Quote(Command(environment, term) + "; " + RecordExitCode() + AfterExit + "; exec sleep 600"));
    }
    std::vector<CapturedRow> Capture() {
        std::vector<CapturedRow> rows;
        std::stringstream text(Tmux("capture-pane -p -e -N -t 0"));
        std::string line;
        Pen pen;
        while (std::getline(text, line)) rows.push_back(ParseRow(line, pen));
        return rows;
    }
    // The screen as plain text, lines the terminal wrapped joined again.
    std::string ScreenText() { return Tmux("capture-pane -p -J -t 0"); }
    // Polls until done() holds; a loaded machine may take its time.
    template <typename Check>
    bool WaitUntil(Check done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits until the screen shows text on the given row (1-based; 0 for any).
    bool WaitForRow(int row, const std::string& text) {
        return WaitUntil([&] {
            std::vector<CapturedRow> rows = Capture();
            for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
                if ((row == 0 || r == row) && rows[r - 1].Text.find(text) != std::string::npos) return true;
            return false;
        });
    }
    bool WaitForText(const std::string& text) {
        return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; });
    }
    int WaitForExit() {
        std::string rc;
        WaitUntil([&] {
            rc = Slurp(Root + "/rc");
            return !rc.empty();
        });
        return rc.empty() ? -1 : std::stoi(rc);
    }
    void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
    // Waits until the program has read everything typed so far: the
    // terminal's input queue is empty.
    bool WaitForKeysTaken() {
        std::string tty = Tmux("display -p -t 0 '#{pane_tty}'");
        tty.erase(tty.find_last_not_of("\n") + 1);
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        bool empty = WaitUntil([&] {
            int queued = -1;
            return ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
        });
        close(fd);
        return empty;
    }
    void Resize(int width, int height) {
        Tmux("resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
    }
    bool AlternateScreenOn() { return Tmux("display -p -t 0 '#{alternate_on}'") != "0\n"; }
    // Sends signals to the installer (the child of the pane's shell), e.g.
    // "TERM" or "WINCH WINCH INT"; false when it was not there to get them.
    bool Signal(const std::string& names) {
        std::string shell = Tmux("display -p -t 0 '#{pane_pid}'");
        shell.erase(shell.find_last_not_of("\n") + 1);
        std::string command = "for s in " + names + "; do pkill -$s -P " + shell + " || exit 1; done";
        return std::system(command.c_str()) == 0;
    }
    CapturedRow Row(int row) { return Capture().at(row - 1); }
    // The typical run from the drive dialog on: E, then as FinishOnE.
    void InstallOnE() {
        ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
        Keys("e Enter");
        FinishOnE();
    }
    // From the path dialog on: GAMES, the success box, any key; Enter as
    // the key named.
    void FinishOnE(const std::string& enter = "Enter") {
        ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME TO SAVE ONTO"));
        Keys("G a m e s");
        ASSERT_TRUE(WaitForRow(23, "GAMES"));
        Keys(enter);
        ASSERT_TRUE(WaitForRow(16, "INSTALLATION WAS A SUCCESS"));
        Keys("x");
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
        EXPECT_TRUE(Exists("E/GAMES"));
    }
    // The installer started from an interactive shell with job control.
    // The exit code is taken after fg: a stopped job ends a command list.
    void StartUnderAShell() {
        Tmux("new-session -d -x 80 -y 50 " + Quote("env -u NO_COLOR PS1='$ ' bash --norc --noprofile -i"));
        ASSERT_TRUE(WaitForText("$ "));
        Tmux("send-keys -t 0 -l " + Quote(Command(Drives(), "xterm-256color")));
        Keys("Enter");
        ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    }
    std::string InstalledLine() {
        return "installer: installed: \"" + Folder("C") + "/QELOX001.CFG\", saves directory \"" + Folder("E") +
               "/GAMES\"" + Vga;
    }
    // How the outcome line ends when the form was shown on VGA.
    const std::string Vga = "; form: VGA, 50 rows";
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

    InstallOnE();
    EXPECT_FALSE(AlternateScreenOn());  // the terminal is given back
    EXPECT_NE(ScreenText().find(InstalledLine() + "\n"), std::string::npos) << ScreenText();
}

// Keypad Enter: tmux sends a line feed for it while the keypad is not in
// application mode; it is Enter in both dialogs.
TEST_F(Terminal, KeypadEnterIsEnter) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    Keys("e KPEnter");
    FinishOnE("KPEnter");
}

// tmux answers the device attributes but not the colours, so TERM=xterm's
// 8 colours there are its own: the title is dark grey (bold black) on light
// grey, which reads in every terminal's own colours, and the bright yellow
// of the input box is bold brown on the black it takes there.
TEST_F(Terminal, EightColourTerminalShowsBrightColoursAsBold) {
    Start(80, 50, Drives(), "xterm");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    CapturedRow title = Row(1);
    EXPECT_EQ(title.Fg.substr(29, 19), std::string(19, '8'));
    EXPECT_EQ(title.Bg, std::string(80, '7'));
    EXPECT_EQ(Row(2).Fg, std::string(80, '1'));
    CapturedRow input = Row(23);
    EXPECT_EQ(input.Fg.substr(37, 3), "EEE") << input.Text;
    EXPECT_EQ(input.Bg.substr(37, 3), "000") << input.Text;
}

TEST_F(Terminal, NoColourDrawsTheFormInTheMonochromeRendering) {
    Start(80, 50, Drives() + " NO_COLOR=1");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    for (int row : {1, 2, 16}) {
        EXPECT_EQ(Row(row).Fg, std::string(80, '.')) << row;
        EXPECT_EQ(Row(row).Bg, std::string(80, '.')) << row;
    }
    EXPECT_EQ(Row(2).Text, std::string(80, '#'));

    // A refused key's warning, red on a PC, stands out from the help on the
    // same bar: its characters bold and underlined.
    EXPECT_EQ(Row(43).Marked, std::string(80, '.'));
    Keys("a");
    ASSERT_TRUE(WaitForRow(43, "PLEASE ENTER DRIVE NAMES"));
    CapturedRow warning = Row(43);
    for (int column = 0; column < 80; ++column) {
        bool inWarning = column >= 14 && column < 64 && warning.Text[column] != ' ';
        EXPECT_EQ(warning.Marked[column], inWarning ? 'u' : '.') << column;
    }
    Keys("e");
    ASSERT_TRUE(WaitForRow(43, "RETURN = Use shown path"));
    EXPECT_EQ(Row(43).Marked, std::string(80, '.'));
}

// Under a locale that cannot encode the shade, the terminal's line-drawing
// set carries it, so boxes and shadows stay apart from the background.
TEST_F(Terminal, LineDrawingInThePlainCLocale) {
    for (const char* term : {"xterm-256color", "vt100"}) {
        Start(80, 50, Drives() + " LC_ALL=C", term);
        ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO")) << term;
        EXPECT_EQ(Row(2).Text, std::string(80, '#')) << term;
        CapturedRow prompt = Row(16);
        EXPECT_EQ(prompt.Text.substr(0, 22), std::string(22, '#')) << term;
        EXPECT_EQ(prompt.Text.substr(22, 33).find('#'), std::string::npos) << term;  // the box
        EXPECT_EQ(prompt.Text.substr(56), std::string(24, '#')) << term;
        Keys("C-c");
        EXPECT_EQ(WaitForExit(), 255) << term;
        NextTerminal();
    }
}

TEST_F(Terminal, CtrlCIsCtrlBreakAndShowsOnTheShellScreen) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    Keys("e Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME"));
    Keys("C-c");
    EXPECT_EQ(WaitForExit(), 255);
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    EXPECT_FALSE(AlternateScreenOn());
    EXPECT_EQ(ScreenText().rfind("^C\ninstaller: stopped by Ctrl-C; \"" + Folder("C") +
                                     "/QELOX001.CFG\" was not written" + Vga + "\n",
                                 0),
              0u)
        << ScreenText();
}

// Keys typed ahead when the run breaks off are dropped with it, not left
// for whatever reads the terminal next: here keys typed while the program
// was stopped from outside, which it never read, and then Ctrl-Break.
TEST_F(Terminal, KeysTypedAheadOfABreakAreNotLeftForTheShell) {
    AfterExit = "; stty -icanon min 0 time 5; cat > " + Quote(Root + "/left") + "; echo > " + Quote(Root + "/read");
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    ASSERT_TRUE(Signal("STOP"));
    Tmux("send-keys -t 0 -l 'echo LEAKED'");
    ASSERT_TRUE(Signal("INT CONT"));
    EXPECT_EQ(WaitForExit(), 255);
    ASSERT_TRUE(WaitUntil([&] { return Exists("read"); }));
    EXPECT_EQ(ReadFile("left"), "");
}

TEST_F(Terminal, BreakSignalAmidResizesIsNotLost) {
    for (int run = 0; run < 3; ++run) {
        Start(80, 50, Drives());
        ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
        std::string burst;
        for (int i = 0; i < 20; ++i) burst += "WINCH ";
        // Nothing follows the break: no later signal may end the wait for it.
        ASSERT_TRUE(Signal(burst + "INT"));
        EXPECT_EQ(WaitForExit(), 255) << run;
        NextTerminal();
    }
}

// At 80x24 no form fits: the smallest, CGA's 25 rows, is the one asked for,
// and one row more brings it up. A break while only the notice was shown
// names no form.
TEST_F(Terminal, TerminalTooSmallForAnyFormAsksForTheSmallest) {
    Start(80, 24, Drives());
    ASSERT_TRUE(WaitForText("Please enlarge the terminal to 80x25 (it is 80x24 now)."));
    EXPECT_TRUE(WaitForText("Keys pressed meanwhile are ignored; Ctrl-C quits.")) << ScreenText();
    Keys("C-c");
    EXPECT_EQ(WaitForExit(), 255);
    EXPECT_TRUE(WaitForText("installer: stopped by Ctrl-C; \"" + Folder("C") + "/QELOX001.CFG\" was not written\n"))
        << ScreenText();
    NextTerminal();
    Start(80, 24, Drives());
    ASSERT_TRUE(WaitForText("Please enlarge the terminal to 80x25 (it is 80x24 now)."));
    Resize(80, 25);
    ASSERT_TRUE(WaitForRow(8, "SELECT THE DRIVE TO SAVE ONTO")) << ScreenText();
    Keys("C-c");
    EXPECT_EQ(WaitForExit(), 255);
    EXPECT_TRUE(WaitForText("; form: CGA, 25 rows\n")) << ScreenText();
}

// Keys pressed while the form cannot be seen act on nothing; the dialog goes
// on where it stood once the terminal is large enough. With VGA's form asked
// for at 80x24 no form fits, so none is offered.
TEST_F(Terminal, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
    Start(80, 24, Drives() + " DOS_ADAPTER=vga");
    ASSERT_TRUE(WaitForText("Please enlarge the terminal to 80x43 (it is 80x24 now)."));
    EXPECT_EQ(ScreenText().find("DOS_ADAPTER"), std::string::npos) << ScreenText();
    Keys("Enter Enter Enter");
    ASSERT_TRUE(WaitForKeysTaken());
    Resize(80, 50);
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    EXPECT_EQ(Row(23).Text.substr(37, 3), "C:\\");
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));

    Keys("e Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME TO SAVE ONTO"));
    Resize(80, 42);
    ASSERT_TRUE(WaitForText("Please enlarge the terminal to 80x43 (it is 80x42 now)."));
    EXPECT_TRUE(WaitForText("Or start again with DOS_ADAPTER=cga (25 rows)."));
    Keys("Enter x Enter");
    ASSERT_TRUE(WaitForKeysTaken());
    Resize(80, 43);
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME TO SAVE ONTO"));
    EXPECT_NE(Row(23).Text.find("QELSAVES\\"), std::string::npos);
    EXPECT_FALSE(Exists("C/QELOX001.CFG"));
    FinishOnE();
}

TEST_F(Terminal, EgaFormNoticeOffersTheSmallerAdapterAndCtrlCStillBreaks) {
    Start(80, 30, Drives() + " DOS_ADAPTER=ega");
    ASSERT_TRUE(WaitForText("Please enlarge the terminal to 80x43 (it is 80x30 now)."));
    EXPECT_TRUE(WaitForText("Or start again with DOS_ADAPTER=cga (25 rows)."));
    Keys("C-c");
    EXPECT_EQ(WaitForExit(), 255);
    EXPECT_FALSE(AlternateScreenOn());
}

// Without DOS_ADAPTER the form is the largest that fits the terminal at
// start: VGA's takes rows 1 to 43 (a 43-row terminal shows it all), CGA's
// the 25 rows of its screen. DOS_ADAPTER, in any letter case, still forces
// one. The outcome line says which.
TEST_F(Terminal, FormFitsTheTerminalItStartsIn) {
    struct Case {
        int rows;
        std::string setting;
        int statusRow;
        std::string form;
    };
    const Case cases[] = {
        {43, "", 43, "VGA, 50 rows"},
        {49, "", 43, "VGA, 50 rows"},
        {30, "", 25, "CGA, 25 rows"},
        {25, "", 25, "CGA, 25 rows"},
        {50, "DOS_ADAPTER=CGA", 25, "CGA, 25 rows"},
        {43, "DOS_ADAPTER=Ega", 43, "EGA, 43 rows"},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::string what = std::to_string(c.rows) + " rows " + c.setting;
        Start(80, c.rows, Drives() + " " + c.setting);
        ASSERT_TRUE(WaitForRow(1, "MORVEL-INSTALLATION")) << what;
        ASSERT_TRUE(WaitForRow(c.statusRow, "RETURN = Use shown path")) << what;
        EXPECT_EQ(Row(c.statusRow).Bg, std::string(80, '7')) << what;
        EXPECT_EQ(Row(c.statusRow - 1).Text, std::string(80, '#')) << what;
        Keys("e Enter");
        ASSERT_TRUE(WaitForText("SELECT THE PATH-NAME TO SAVE ONTO")) << what;
        Keys("Enter");
        ASSERT_TRUE(WaitForText("INSTALLATION WAS A SUCCESS")) << what;
        EXPECT_EQ(Row(1).Text.substr(29, 19), "MORVEL-INSTALLATION") << what;
        Keys("x");
        EXPECT_EQ(WaitForExit(), 0) << what;
        EXPECT_TRUE(WaitForText("installer: installed: \"" + Folder("C") + "/QELOX001.CFG\", saves directory \"" +
                                Folder("E") + "/QELSAVES\"; form: " + c.form + "\n"))
            << what << "\n" << ScreenText();
        NextTerminal();
        std::remove(Folder("C/QELOX001.CFG").c_str());
    });
}

// A terminal type that cannot place the cursor, one this system does not
// know, and an empty one: each said as it is, with what to set.
TEST_F(Terminal, TerminalThatCannotShowTheFormIsRefusedSayingWhatToSet) {
    struct Case {
        std::string term, says;
    };
    const Case cases[] = {
        {"dumb", "installer: the terminal TERM=\"dumb\" cannot place the cursor or clear the screen"},
        {"nosuchterm", "installer: the terminal type TERM=\"nosuchterm\" is unknown (this system has no terminfo "
                       "entry for it)"},
        {"", "installer: TERM is empty, so the form cannot be shown"},
    };
    ForEachCase(cases, [&](const Case& c) {
        Start(80, 50, Drives(), c.term);
        EXPECT_EQ(WaitForExit(), 2) << c.term;
        std::string screen = ScreenText();
        EXPECT_EQ(screen.rfind(c.says, 0), 0u) << screen;
        EXPECT_NE(screen.find("; set TERM to the terminal's type, e.g. TERM=xterm-256color or TERM=linux\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("cannot place the cursor") != std::string::npos, c.term == "dumb") << screen;
        EXPECT_EQ(screen.find("MORVEL"), std::string::npos);
        EXPECT_FALSE(Exists("C/QELOX001.CFG"));
        NextTerminal();
    });
}

// Without an alternate screen the form is cleared away at the end, so only
// the outcome line is left: where the terminfo entry has none, and where it
// has one that the terminal ignores, as GNU screen does (TERM=screen) with
// its altscreen off, its default.
TEST_F(Terminal, WithoutAnAlternateScreenNoFormIsLeftBehind) {
    for (const char* term : {"vt100", "linux", "screen"}) {
        AlternateScreen = std::string(term) != "screen";
        Start(80, 50, Drives(), term);
        InstallOnE();
        // The line is the first thing on the screen (where the cursor was
        // left, the last row, after GNU screen's).
        std::string text = ScreenText();
        text.erase(0, text.find_first_not_of(" \n"));
        EXPECT_EQ(text.rfind(InstalledLine() + "\n", 0), 0u) << term << "\n" << ScreenText();
        EXPECT_EQ(ScreenText().find("MORVEL"), std::string::npos) << term;
        NextTerminal();
        std::remove(Folder("C/QELOX001.CFG").c_str());
    }
}

TEST_F(Terminal, OutcomeLineSaysWhyNothingWasInstalled) {
    struct Step {
        std::string keys;
        std::string waitFor;  // on row 16 after the keys
    };
    struct Case {
        std::string drives;
        std::string fileInTheWay;  // made before the run
        std::string linkInTheWay;  // made before the run, a link to the folder D
        std::vector<Step> steps;
        int exitCode;
        std::string line;
        bool written = false;
        std::string startIn = "D";
    };
    std::string c = "C=" + Folder("C"), d = ";D=" + Folder("D"), e = ";E=" + Folder("E");
    std::string config = "\"" + Folder("C") + "/QELOX001.CFG\"";
    const Case cases[] = {
        // Drive C without a disk: no host path can be found for the file,
        // which is named as DOS names it, and the run still ends.
        {c + ",notready" + d + e,
         "",
         "",
         {{"C-c", ""}},
         255,
         "installer: stopped by Ctrl-C; \"C:\\QELOX001.CFG\" was not written"},
        {c + ",notready" + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: \"C:\\QELOX001.CFG\" could not be written; the saves directory it made was "
         "removed again"},
        {c + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {std::string(64, 'A') + " Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: the saves directory \"E:\\" + std::string(64, 'A') +
             "\" is longer than the 66 characters MS-DOS can hold; nothing was made"},
        {c + d + e + ",free=2048",
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: drive E: (\"" + Folder("E") + "\") has fewer than 2050 bytes free"},
        // Room for record 1 only.
        {c + ",free=300" + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: " + config + " could not be written; the saves directory it made was removed again"},
        {c + d + e,
         "E/GAMES",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"G a m e s Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: the saves directory \"" + Folder("E") + "/GAMES\" could not be made"},
        // A parent that cannot be made: the host path the directory would have.
        {c + d + e,
         "E/GAMES",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"G a m e s '\\' S u b Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: the saves directory \"" + Folder("E") + "/GAMES/SUB\" could not be made"},
        // A link is no directory to the run, wherever it leads.
        {c + d + e,
         "",
         "E/GAMES",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"G a m e s Enter", "ERROR!!!"}, {"x", ""}},
         0,
         "installer: not installed: the saves directory \"" + Folder("E") + "/GAMES\" could not be made"},
        {c + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "INSTALLATION WAS A SUCCESS"}, {"C-c", ""}},
         255,
         "installer: stopped by Ctrl-C after " + config + " was written",
         true},
        // Started in no drive's folder: the run says which start it records.
        {c + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "INSTALLATION WAS A SUCCESS"}, {"x", ""}},
         0,
         "installer: installed: " + config + ", saves directory \"" + Folder("E") +
             "/QELSAVES\"; started outside every drive's folder, so the start directory is C:\\",
         true,
         "elsewhere"},
        // Started in a folder whose name DOS cannot hold.
        {c + d + e,
         "",
         "",
         {{"e Enter", "SELECT THE PATH-NAME"}, {"Enter", "INSTALLATION WAS A SUCCESS"}, {"x", ""}},
         0,
         "installer: installed: " + config + ", saves directory \"" + Folder("E") +
             "/QELSAVES\"; the start folder \"" + Folder("D/a\\b") +
             "\" has a name DOS cannot hold (\"a\\b\"), so the start directory is recorded as \"D:\\\"",
         true,
         "D/a\\b"},
    };
    MakeFolder("elsewhere");
    MakeFolder("D/a\\b");
    ForEachCase(cases, [&](const Case& k) {
        StartFolder = k.startIn;
        if (!k.fileInTheWay.empty()) WriteFile(k.fileInTheWay, "in the way");
        if (!k.linkInTheWay.empty()) {
            ASSERT_EQ(symlink(Folder("D").c_str(), Folder(k.linkInTheWay).c_str()), 0);
        }
        Start(80, 50, "DOS_DRIVES=" + Quote(k.drives));
        ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
        for (const Step& step : k.steps) {
            Keys(step.keys);
            if (!step.waitFor.empty()) {
                ASSERT_TRUE(WaitForRow(16, step.waitFor)) << k.line;
            }
        }
        EXPECT_EQ(WaitForExit(), k.exitCode) << k.line;
        EXPECT_TRUE(WaitForText(k.line + Vga + "\n")) << ScreenText();
        EXPECT_EQ(Exists("C/QELOX001.CFG"), k.written) << k.line;
        NextTerminal();
        std::remove(Folder("C/QELOX001.CFG").c_str());
        if (!k.fileInTheWay.empty()) std::remove(Folder(k.fileInTheWay).c_str());
        if (!k.linkInTheWay.empty()) std::remove(Folder(k.linkInTheWay).c_str());
    });
}

TEST_F(Terminal, TerminationGivesTheTerminalBack) {
    Start(80, 50, Drives());
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE"));
    ASSERT_TRUE(Signal("TERM"));
    EXPECT_EQ(WaitForExit(), 128 + 15);
    EXPECT_FALSE(AlternateScreenOn());
}

// Ctrl-Z under a shell with job control: the shell's screen comes back while
// the program is stopped, and fg brings the form back where it was.
TEST_F(Terminal, CtrlZSuspendsAndFgRedraws) {
    StartUnderAShell();
    Keys("e");
    ASSERT_TRUE(WaitForRow(23, "E:\\"));
    Keys("C-z");
    ASSERT_TRUE(WaitForText("Stopped"));
    EXPECT_FALSE(AlternateScreenOn());
    Tmux("send-keys -t 0 -l fg");
    Keys("Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    EXPECT_EQ(Row(23).Text.substr(37, 3), "E:\\");
    Keys("Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE PATH-NAME TO SAVE ONTO"));
    Keys("C-c");
    ASSERT_TRUE(WaitForText("stopped by Ctrl-C"));
    Tmux("send-keys -t 0 -l " + Quote(RecordExitCode()));
    Keys("Enter");
    EXPECT_EQ(WaitForExit(), 255);
}

// Stopped from outside, the program never gives the terminal back, and the
// shell sets its own line modes meanwhile; on fg the keys still act at once,
// without echo.
TEST_F(Terminal, StoppedFromOutsideTakesKeysAgainAfterFg) {
    StartUnderAShell();
    ASSERT_TRUE(Signal("STOP"));
    ASSERT_TRUE(WaitForText("Stopped"));
    Tmux("send-keys -t 0 -l fg");
    Keys("Enter");
    ASSERT_TRUE(WaitForRow(16, "SELECT THE DRIVE TO SAVE ONTO"));
    Keys("e");
    EXPECT_TRUE(WaitForRow(23, "E:\\")) << Row(23).Text;
    EXPECT_EQ(Row(23).Text.substr(37, 4), "E:\\ ");
    Keys("C-c");
    ASSERT_TRUE(WaitForText("stopped by Ctrl-C"));
}

// ---- the end of a run in a pseudo-terminal ---------------------------------------------

// The installer in a pseudo-terminal of 80x50, driven from here: its output
// read as it comes, keys written to it, and the terminal's modes read from
// its side after the end.
class Pty : public CommandLine {
  protected:
    void TearDown() override {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        Close();
        CommandLine::TearDown();
    }
    // Closes the terminal from this side: the installer, if still there,
    // finds it gone.
    void Close() {
        if (Slave >= 0) close(Slave);
        if (Master >= 0) close(Master);
        Slave = Master = -1;
    }
    // Starts the installer in the folder start (below the test's folder)
    // with the environment (which may end in a command it runs under, such
    // as prlimit), its stderr into a file. Without a controlling terminal the
    // pseudo-terminal is only its input and output: no hang-up signal comes
    // when it closes.
    void Start(const std::string& environment, bool controlling = true, const std::string& start = "D") {
        Output.clear();
        std::string command = "cd " + Quote(Folder(start)) + " && exec env -u NO_COLOR -u DOS_PALETTE -u DOS_ADAPTER " +
                              "TERM=xterm-256color " + environment + " " + Quote(InstallerPath) + " 2>" +
                              Quote(Root + "/stderr");
        struct winsize size = {50, 80, 0, 0};
        Close();
        int slave = -1;
        ASSERT_EQ(openpty(&Master, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &Modes), 0);
        Child = fork();
        if (Child == 0) {
            close(Master);
            setsid();
            if (controlling) ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            if (slave > 2) close(slave);
            rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Kept open here too, so that the terminal and its modes outlast
        // the installer.
        Slave = slave;
        ASSERT_GT(Child, 0);
    }
    // Reads what the installer writes until text has come (true), or until
    // it has ended (or the time is up).
    bool ReadUntil(const std::string& text) {
        size_t from = Output.size();
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            if (!text.empty() && Output.find(text, from > text.size() ? from - text.size() : 0) != std::string::npos)
                return true;
            struct pollfd wait = {Master, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) {
                if (Child > 0 && Status == -1 && waitpid(Child, &Status, WNOHANG) == Child) return false;
                continue;
            }
            char buffer[4096];
            ssize_t got = read(Master, buffer, sizeof buffer);
            if (got <= 0) return false;
            Output.append(buffer, static_cast<size_t>(got));
        }
        return false;
    }
    void Type(const std::string& keys) { ASSERT_EQ(write(Master, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Waits for the end; waitpid's status. A program that has not ended
    // within the time is killed (and the test sees SIGKILL).
    int Finish() {
        ReadUntil("");
        if (Status == -1) {
            kill(Child, SIGKILL);
            waitpid(Child, &Status, 0);
        }
        Child = -1;
        int status = Status;
        Status = -1;
        return status;
    }
    // The terminal's modes are those it had before the run.
    bool ModesGivenBack() {
        struct termios now;
        if (tcgetattr(Slave, &now) != 0) return false;
        return now.c_lflag == Modes.c_lflag && now.c_iflag == Modes.c_iflag && now.c_oflag == Modes.c_oflag;
    }
    // The alternate screen was left after it was last entered.
    bool AlternateScreenLeft() const {
        size_t entered = Output.rfind("\x1b[?1049h"), left = Output.rfind("\x1b[?1049l");
        return entered != std::string::npos && left != std::string::npos && left > entered;
    }
    std::string Err() const { return Slurp(Root + "/stderr"); }
    // Up to the result box, from the drive dialog: E, the default directory.
    void ToTheResultBox(const char* box) {
        ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
        Type("e\r");
        ASSERT_TRUE(ReadUntil("SELECT THE PATH-NAME"));
        Type("\r");
        ASSERT_TRUE(ReadUntil(box));
    }
    void ToTheSuccessBox() { ToTheResultBox("INSTALLATION WAS A SUCCESS"); }
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(folder)))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Config() const { return "\"" + Folder("C") + "/QELOX001.CFG\""; }

    int Master = -1, Slave = -1;
    pid_t Child = -1;
    int Status = -1;  // waitpid's, once the installer has ended
    struct termios Modes = {};
    std::string Output;
};

// Every signal whose own action would end the program gives the terminal
// back (its modes, the shell's screen) and says which it was; the program
// still dies of it, so its parent sees the signal.
TEST_F(Pty, EveryTerminatingSignalGivesTheTerminalBackAndIsNamed) {
    std::vector<int> signals = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
    for (int signal : signals) {
        std::string name = signal >= SIGRTMIN ? "SIGRTMIN+" + std::to_string(signal - SIGRTMIN)
                                              : std::string("SIG") + sigabbrev_np(signal);
        SCOPED_TRACE(name);
        Start(Drives());
        ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
        ASSERT_EQ(kill(Child, signal), 0);
        int status = Finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(ModesGivenBack());
        EXPECT_TRUE(AlternateScreenLeft());
        EXPECT_EQ(Err().rfind("installer: stopped by signal " + name + " (", 0), 0u) << Err();
        Close();
    }
}

// A limit on file sizes below the file's 512 bytes: the write beyond it
// fails as a full disk's would (no signal ends the run), so the run ends
// with the error box, leaves no file in C and takes its directory away.
TEST_F(Pty, AFileSizeLimitIsAFailedWrite) {
    Start(Drives() + " prlimit --fsize=300");
    ToTheResultBox("ERROR!!!");
    Type("x");
    int status = Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ModesGivenBack());
    EXPECT_EQ(Err(), "installer: not installed: " + Config() +
                         " could not be written; the saves directory it made was removed again; form: VGA, 50 rows\n");
    EXPECT_EQ(Names("C"), std::vector<std::string>{});
    EXPECT_EQ(Names("E"), std::vector<std::string>{});
}

// The terminal gone while the run waits for a key: the line says what has
// become of the file, at the success box and before.
TEST_F(Pty, TheTerminalGoneSaysWhatWasWritten) {
    struct Case {
        const char* What;
        bool Controlling;  // a hang-up signal comes; otherwise reads fail
        bool AtSuccessBox;
        std::string Line;
    };
    const Case cases[] = {
        {"hung up at the success box", true, true,
         "installer: stopped by signal SIGHUP (Hangup) after " + Config() + " was written\n"},
        {"read error at the success box", false, true,
         "installer: the terminal has gone away after " + Config() + " was written\n"},
        {"read error in the drive dialog", false, false,
         "installer: the terminal has gone away; " + Config() + " was not written\n"},
    };
    ForEachCase(cases, [&](const Case& c) {
        std::remove(Folder("C/QELOX001.CFG").c_str());
        Start(Drives(), c.Controlling);
        if (c.AtSuccessBox) {
            ToTheSuccessBox();
        } else {
            ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
        }
        Close();
        Finish();
        EXPECT_EQ(Err(), c.Line);
        EXPECT_EQ(Exists("C/QELOX001.CFG"), c.AtSuccessBox);
    });
}

// A drive's folder moved or replaced while the run is open: the paths the
// line names are where the folders were, and it says so, and where the
// folder the run used is now.
TEST_F(Pty, ADriveFolderMovedDuringTheRunIsSaid) {
    struct Case {
        const char* What;
        std::string Drive;
        bool Replaced;  // a new folder made under the old name
    };
    const Case cases[] = {
        {"E renamed", "E", false},
        {"E replaced", "E", true},
        {"C renamed", "C", false},
    };
    ForEachCase(cases, [&](const Case& c) {
        EmptyFolder("C");
        EmptyFolder("E");
        Start(Drives());
        ToTheSuccessBox();
        ASSERT_EQ(rename(Folder(c.Drive).c_str(), Folder(c.Drive + ".moved").c_str()), 0);
        if (c.Replaced) MakeFolder(c.Drive);
        Type("x");
        Finish();
        std::string config = c.Drive == "C" ? Folder("C") : Folder("C.moved");
        EXPECT_NE(Err().find("; drive " + c.Drive + ":'s folder was moved or replaced during the run: the run used "
                             "the folder now at \"" + Folder(c.Drive + ".moved") + "\", not \"" + Folder(c.Drive) +
                             "\""),
                  std::string::npos)
            << Err();
        std::filesystem::remove_all(Folder(c.Drive));
        ASSERT_EQ(rename(Folder(c.Drive + ".moved").c_str(), Folder(c.Drive).c_str()), 0);
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record("D:\\"));
        Close();
    });
}

// Start folders are held to MS-DOS's 66 characters, as the saves path is:
// one longer is recorded as its drive's root, and the line says why.
TEST_F(Pty, StartFoldersFollowTheLimitOfDosPaths) {
    struct Case {
        const char* What;
        int Length;  // of the DOS path, "D:\" included
        bool Whole;
    };
    const Case cases[] = {{"66 characters", 66, true}, {"67 characters", 67, false}, {"130 characters", 130, false}};
    ForEachCase(cases, [&](const Case& c) {
        // Names of at most 8 characters, each after its backslash.
        std::string dos = "D:", host = "D";
        for (int left = c.Length - 2; left > 0;) {
            int length = std::min(8, left - 1);
            if (left - (length + 1) == 1) --length;
            std::string name(static_cast<size_t>(length), static_cast<char>('A' + dos.size() % 26));
            dos += "\\" + name;
            host += "/" + name;
            left -= length + 1;
        }
        ASSERT_EQ(static_cast<int>(dos.size()), c.Length);
        MakeFolder(host);
        std::remove(Folder("C/QELOX001.CFG").c_str());
        Start(Drives(), true, host);
        ToTheSuccessBox();
        Type("x");
        Finish();
        std::string recorded = c.Whole ? dos : "D:\\";
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record(recorded));
        std::string note = "; the start folder's path is longer than the 66 characters MS-DOS can hold, so the "
                           "start directory is recorded as \"D:\\\"";
        EXPECT_EQ(Err().find(note) != std::string::npos, !c.Whole) << Err();
        EXPECT_EQ(Err().find("DOS cannot hold"), std::string::npos) << Err();
        Close();
    });
}

// A terminal that takes no more output holds the run in a write; a signal
// that ends the run still ends it while the terminal takes nothing, and
// the shell's modes are back.
TEST_F(Pty, ASignalEndsTheRunWhileTheTerminalTakesNoOutput) {
    struct Case {
        const char* What;
        int Signal;
        std::string Line;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "installer: stopped by signal SIGTERM (Terminated)\n"},
        {"SIGHUP", SIGHUP, "installer: stopped by signal SIGHUP (Hangup)\n"},
        {"SIGINT", SIGINT, "installer: stopped by Ctrl-C; " + Config() + " was not written\n"},
    };
    // Blocked in write(2), as /proc tells.
    auto writing = [&]() {
        std::string call = Slurp("/proc/" + std::to_string(Child) + "/syscall");
        return call.rfind("1 ", 0) == 0;
    };
    ForEachCase(cases, [&](const Case& c) {
        Start(Drives());
        ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
        // Nothing is read from here on; each resize draws the whole form
        // again, until the terminal's buffers are full.
        bool blocked = false;
        for (int i = 0; i < 400 && !blocked; ++i) {
            struct winsize size = {static_cast<unsigned short>(i % 2 ? 50 : 60), static_cast<unsigned short>(i % 2 ? 80 : 100), 0, 0};
            ioctl(Master, TIOCSWINSZ, &size);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            blocked = writing() && writing();
        }
        ASSERT_TRUE(blocked);
        ASSERT_EQ(kill(Child, c.Signal), 0);
        int status = 0;
        bool ended = EndsInTime(Child, status);
        Child = -1;
        EXPECT_TRUE(ended);
        if (c.Signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
        }
        EXPECT_TRUE(ModesGivenBack());
        EXPECT_EQ(Err(), c.Line);
        Close();
    });
}

// Signals the program was started with ignored (nohup, trap '' HUP) stay
// ignored: the run goes on through them and installs.
TEST_F(Pty, SignalsIgnoredAtTheStartStayIgnored) {
    Start(Drives() + " sh -c " + Quote("trap '' HUP TERM INT USR1; exec \"$0\""));
    ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
    for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGUSR1}) ASSERT_EQ(kill(Child, signal), 0);
    Type("e\r");
    ASSERT_TRUE(ReadUntil("SELECT THE PATH-NAME"));
    for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGUSR1}) ASSERT_EQ(kill(Child, signal), 0);
    Type("\r");
    ASSERT_TRUE(ReadUntil("INSTALLATION WAS A SUCCESS"));
    Type("x");
    int status = Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record("D:\\"));
}

// Pictures of control codes pasted into the dialogs are refused keys: the
// heart (code 3) does not stop the run as Ctrl-C, the note (13) accepts
// nothing as Enter, the inverse bullet (8) takes no letter back.
TEST_F(Pty, PastedPicturesOfControlCodesAreRefusedKeys) {
    const std::string heart = "\xe2\x99\xa5", note = "\xe2\x99\xaa", bullet = "\xe2\x97\x98";
    Start(Drives());
    ASSERT_TRUE(ReadUntil("SELECT THE DRIVE TO SAVE ONTO"));
    Type(heart + note);
    ASSERT_TRUE(ReadUntil("PLEASE ENTER DRIVE NAMES LARGER THAN B"));
    Type("e\r");
    ASSERT_TRUE(ReadUntil("SELECT THE PATH-NAME"));
    Type("AB" + bullet + note);
    ASSERT_TRUE(ReadUntil("Keys allowed are"));
    Type("\r");
    ASSERT_TRUE(ReadUntil("INSTALLATION WAS A SUCCESS"));
    Type("x");
    int status = Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\AB\\") + Record("D:\\"));
}

// A start folder is recorded by its DOS name, in code page 437 and upper
// case as MS-DOS makes names; one with a character a DOS name cannot hold
// is recorded as its drive's root, and the line says which name.
TEST_F(Pty, StartFolderNamesInCodePage437) {
    struct Case {
        const char* What;
        std::string Name;      // the host folder below D
        std::string Recorded;  // record 2; D:\ with the note
    };
    const Case cases[] = {
        {"U umlaut", "Spiele-\xc3\x9c", "D:\\SPIELE-\x9a"},
        {"u umlaut, upper case as DOS makes it", "spiele-\xc3\xbc", "D:\\SPIELE-\x9a"},
        {"e acute loses its accent", "caf\xc3\xa9", "D:\\CAFE"},
        {"a long name is cut", "sch\xc3\xb6ne-spiele", "D:\\SCH\x99NE-S"},
        {"euro sign: none", "\xe2\x82\xac" "uro", "D:\\"},
        {"picture of a control code", "a\xe2\x99\xa5", "D:\\"},
        {"escape", "a\x1b" "b", "D:\\"},
        {"bell", "a\x07", "D:\\"},
        {"semicolon", "a;b", "D:\\"},
        {"space", "a b", "D:\\"},
        {"two dots", "a.b.c", "D:\\"},
        {"not UTF-8", "a\xff", "D:\\"},
    };
    ForEachCase(cases, [&](const Case& c) {
        MakeFolder("D/" + c.Name);
        std::remove(Folder("C/QELOX001.CFG").c_str());
        Start(Drives(), true, "D/" + c.Name);
        ToTheSuccessBox();
        Type("x");
        Finish();
        EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\QELSAVES\\") + Record(c.Recorded));
        bool root = c.Recorded == "D:\\";
        EXPECT_EQ(Err().find("has a name DOS cannot hold") != std::string::npos, root) << Err();
        EXPECT_EQ(Err().find("which does not name"), std::string::npos) << Err();
        Close();
        std::filesystem::remove(Folder("D/" + c.Name));
    });
}

// A valid configuration file under every limit of open files: the run ends
// as installed, or, where not even C's folder can be read, says so; it
// never draws the form as if nothing were installed, nor blames the
// terminal. With a terminal and without one.
TEST_F(Pty, ADescriptorLimitNeverHidesAnInstalledFile) {
    WriteFile("C/QELOX001.CFG", Record("E:\\GAMES\\") + Record("D:\\"));
    std::string installed = "installer: already installed: " + Config() + " exists; delete it to install again\n";
    bool foundOnce = false;
    for (int limit = 4; limit <= 16; ++limit) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " open files");
        std::string setting = Drives() + " prlimit --nofile=" + std::to_string(limit);
        Outcome plain = Run(setting);
        Start(setting);
        int status = Finish();
        for (std::string err : {plain.Err, Err()}) {
            // Descriptors inherited from the test's parent may leave the
            // dynamic loader too few to start the program at all.
            if (err.find("error while loading shared libraries") != std::string::npos) continue;
            bool already = err == installed;
            foundOnce = foundOnce || already;
            if (!already) {
                EXPECT_NE(err.find("could not be read"), std::string::npos) << err;
            }
            EXPECT_EQ(err.find("cannot place the cursor"), std::string::npos) << err;
        }
        EXPECT_EQ(Output.find("MORVEL-INSTALLATION"), std::string::npos);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        Close();
    }
    EXPECT_TRUE(foundOnce);
    EXPECT_EQ(ReadFile("C/QELOX001.CFG"), Record("E:\\GAMES\\") + Record("D:\\"));
}

// Folders the program may search but not list, as any user but root meets
// them: the line says which drive could not be read, and an installed file
// written as DOS writes it is found without a listing.
TEST_F(Pty, AFolderThatCannotBeListedIsSaid) {
    const std::string asAnyUser =
        " setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search";
    struct Case {
        const char* What;
        std::string Drive;
        bool Configured;
        std::string Line;
    };
    const Case cases[] = {
        {"E of mode 333", "E", false,
         "installer: not installed: the saves directory \"" + Folder("E") + "/QELSAVES\" could not be made; a folder "
         "of drive E: (\"" + Folder("E") + "\") could not be read (no permission, or too many open files); form: VGA, "
         "50 rows\n"},
        {"C of mode 333, installed", "C", true,
         "installer: already installed: " + Config() + " exists; delete it to install again\n"},
    };
    ForEachCase(cases, [&](const Case& c) {
        EmptyFolder("C");
        EmptyFolder("E");
        if (c.Configured) WriteFile("C/QELOX001.CFG", Record("E:\\GAMES\\") + Record("D:\\"));
        ASSERT_EQ(chmod(Folder(c.Drive).c_str(), 0333), 0);
        Start(Drives() + asAnyUser);
        if (!c.Configured) {
            ToTheResultBox("ERROR!!!");
            Type("x");
        }
        Finish();
        ASSERT_EQ(chmod(Folder(c.Drive).c_str(), 0755), 0);
        EXPECT_EQ(Err(), c.Line);
        EXPECT_EQ(Names("E"), std::vector<std::string>{});
    });
}

// Drive C's default folders that cannot all be made: the run is refused,
// and those it did make go again.
TEST_F(CommandLine, DriveCFoldersThatCannotAllBeMadeAreTakenAwayAgain) {
    MakeFolder("home");
    // .local is made without write permission, so .local/share cannot be.
    mode_t saved = umask(0277);
    Outcome outcome = Run("-u XDG_DATA_HOME HOME=" + Quote(Folder("home")) +
                          " setpriv --inh-caps=-dac_override,-dac_read_search"
                          " --bounding-set=-dac_override,-dac_read_search");
    umask(saved);
    EXPECT_EQ(outcome.ExitCode, 2);
    EXPECT_EQ(outcome.Err.rfind("installer: cannot make drive C's folder", 0), 0u) << outcome.Err;
    EXPECT_FALSE(Exists("home/.local"));
}

}  // namespace
