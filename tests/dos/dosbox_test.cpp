// INSTALL.COM end to end in DOSBox (no display, no sound): the scenarios of
// tests/scenarios.txt with the drives mounted on temporary folders, run by
// the batch file of tests/dos/dos_run.h and checked like a host run.
// Also: the start-up code's processor check, read from the linked image, and
// the critical-error handler, raised by CRITERR.COM.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/dos/dos_run.h"
#include "tests/dos/fault_table.h"
#include "tests/harness.h"
#include "tests/scenarios.h"

namespace {

const std::string DosBuild = DOS_BUILD_DIR;

void WriteWhole(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The address of a symbol of the linked INSTALL.COM image, or 0.
unsigned Symbol(const std::string& name) {
    std::istringstream lines(Output("nm '" + DosBuild + "/obj/INSTALL.elf'"));
    for (std::string address, type, symbol; lines >> address >> type >> symbol;)
        if (symbol == name) return static_cast<unsigned>(std::stoul(address, nullptr, 16));
    return 0;
}

// Runs DOSBox (no display, no sound) on the machine given with the autoexec
// lines given, in folders below root: its configuration and log go there,
// and HOME is one of them. False when it failed or did not finish within
// timeout, a limit against a real hang only: a run takes a second or two
// on a quiet machine and many times that on a busy one.
// user: a command that runs it as another user, or "".
bool RunDosBox(const std::string& root, const std::string& machine, const std::string& autoexec,
               const std::string& user = "", int timeout = 300) {
    std::string conf = "[sdl]\noutput=surface\n[dosbox]\nmachine=" + machine +
                       "\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n" +
                       autoexec + "exit\n";
    WriteWhole(root + "/dosbox.conf", conf);
    auto started = std::chrono::steady_clock::now();
    std::string command = "HOME='" + root + "/HOME' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout " + std::to_string(timeout) + " " + user + "dosbox -conf '" +
                          root + "/dosbox.conf' >'" + root + "/dosbox.log' 2>&1";
    int status = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("DOSBox ran for %.2f s\n", seconds);
    return status == 0;
}

// Puts a DOS program of the build into a folder of the test.
void CopyProgram(const std::string& program, const std::string& to) {
    std::string image = ReadWhole(DosBuild + "/" + program);
    ASSERT_FALSE(image.empty()) << DosBuild << "/" << program << " has not been built";
    WriteWhole(to + "/" + program, image);
}

class Scenario : public DrivesTest, public ::testing::WithParamInterface<::Scenario> {
  protected:
    // Puts a drive's folder on a small host file system with no room left:
    // a tmpfs holding a file that fills it, with the drive's folder beside
    // that file and bound over the folder the checks read.
    void MountFull(char letter) {
        std::string drive = Folder(std::string(1, letter)), disk = Folder(std::string("FULL-") + letter);
        MakeFolder(std::string("FULL-") + letter);
        ASSERT_EQ(std::system(("mount -t tmpfs -o size=16k tmpfs '" + disk + "'").c_str()), 0)
            << "a full drive needs a tmpfs mount, which needs root";
        Mounts.push_back(disk);
        ASSERT_EQ(std::system(("cp -a '" + drive + "' '" + disk + "/DRIVE' && dd if=/dev/zero of='" + disk +
                               "/FILL' bs=4k 2>/dev/null; mount --bind '" + disk + "/DRIVE' '" + drive + "'")
                                  .c_str()),
                  0);
        Mounts.push_back(drive);
    }
};

TEST_P(Scenario, Run) {
    const ::Scenario& s = GetParam();
    ASSERT_IN_TABLE(s);
    if (!s.DosBoxCannot.empty()) GTEST_SKIP() << s.DosBoxCannot;
    ASSERT_TRUE(s.Processor.empty()) << "DOSBox has no processor below the 386: the scenario needs a dosbox line";
    ASSERT_EQ(std::system("command -v dosbox >/dev/null 2>&1"), 0)
        << "dosbox is not installed: ./test installs Debian's dosbox package (apt-get install dosbox)";

    PrepareDrives(s, Root);
    MakeFolder("HOME");
    for (const DriveEntry& drive : s.Drives) {
        if (drive.Full) MountFull(drive.Letter);
        if (drive.ReadOnly) MountReadOnly(std::string(1, drive.Letter));
        if (HasFatalFailure()) return;
    }
    ASSERT_NO_FATAL_FAILURE(PrepareDosRun(s, Root, DosBuild));
    // DOSBox run by root ignores a file's missing write permission: it runs
    // as nobody then, with every folder open to it.
    std::string user;
    if (!s.ReadOnly.empty()) {
        ASSERT_EQ(std::system(("chmod -R a+rwX '" + Root + "'").c_str()), 0);
        for (const std::string& file : s.ReadOnly) chmod(HostPath(Root, file).c_str(), 0444);
        user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    ASSERT_TRUE(RunDosBox(Root, s.Machine, MountCommands(s, Root + "/", false), user))
        << "DOSBox failed or did not finish (the installer may be waiting for a key):\n"
        << ReadWhole(Folder("dosbox.log"));

    CheckDosRun(s, Root);
}

INSTANTIATE_TEST_SUITE_P(DosBox, Scenario, ::testing::ValuesIn(Scenarios()), ScenarioName);

// The table of failed DOS calls (tests/dos/fault_table.h), its cases
// shared out among FaultGroups tests that CTest runs side by side.
const int FaultGroups = 12;

class DosFaults : public DrivesTest, public ::testing::WithParamInterface<int> {};

TEST_P(DosFaults, Group) {
    ASSERT_EQ(std::system("command -v dosbox >/dev/null 2>&1"), 0) << "dosbox is not installed";
    FaultEmulator emulator;
    emulator.RelativeMounts = false;
    emulator.Start = [&](const std::string& folder, const std::string& commands, int seconds) {
        std::filesystem::create_directories(folder + "/HOME");
        if (RunDosBox(folder, "svga_s3", commands, "", seconds)) return std::string();
        return "DOSBox failed or did not end within " + std::to_string(seconds) + " s:\n" +
               ReadWhole(folder + "/dosbox.log");
    };
    RunFaultGroup(GetParam(), FaultGroups, Root, DosBuild, emulator);
}

INSTANTIATE_TEST_SUITE_P(DosBox, DosFaults, ::testing::Range(0, FaultGroups));

// The critical-error handler (bios.S), which DOSBox never calls itself,
// raised by CRITERR.COM through the int 24h vector as DOS raises it: with the
// answers DOS allows in AH. Fail (3) where allowed; otherwise Abort (2),
// which ends the program, so int 1Bh must be the shell's again by then.
// Then int 23h, raised as DOS raises it for a Ctrl-C it reads.
// Never Retry (1), which could wait for ever, nor Ignore (0), which would
// report a failed write as done. The error number (DI) is noted either way.
class CriticalError : public DrivesTest {};

TEST_F(CriticalError, AnswersFailOnlyWhereAllowedAndPutsBreakBackBeforeAbort) {
    for (const char* folder : {"R", "T", "HOME"}) MakeFolder(folder);
    CopyProgram("CRITERR.COM", Folder("T"));
    ASSERT_TRUE(RunDosBox(Root, "svga_s3", "mount R " + Folder("R") + "\nmount T " + Folder("T") +
                                               "\nT:\\CRITERR R:\\CRIT.BIN\n"))
        << ReadWhole(Folder("dosbox.log"));

    // The shell's vector, the vector once hooked, then per case: AH, AL,
    // the noted error, the vector after the answer.
    std::string report = ReadWhole(Folder("R/CRIT.BIN"));
    struct Case {
        u8 Allowed, Answer;
        bool BreakBack;
    };
    const Case cases[] = {{0x38, 3, false}, {0x08, 3, false}, {0x30, 2, true}, {0x10, 2, true}, {0x00, 2, true}};
    ASSERT_EQ(report.size(), 8 + 7 * std::size(cases) + 1)
        << "CRIT.BIN is not CRITERR.COM's report (DOS's own int 23h may have ended it)";
    std::string shells = VectorText(report.substr(0, 4)), hooked = VectorText(report.substr(4, 4));
    ASSERT_NE(hooked, shells) << "HookInterrupts left int 1Bh as it was";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string at = report.substr(8 + 7 * i, 7);
        SCOPED_TRACE(::testing::Message() << "AH " << std::hex << int(cases[i].Allowed));
        EXPECT_EQ(static_cast<u8>(at[0]), cases[i].Allowed);
        EXPECT_EQ(static_cast<u8>(at[1]), cases[i].Answer) << "the handler's answer in AL";
        EXPECT_EQ(static_cast<u8>(at[2]), 0x10 + i) << "the error number noted";
        EXPECT_EQ(VectorText(at.substr(3, 4)), cases[i].BreakBack ? shells : hooked) << "int 1Bh after the answer";
    }
    // Int 23h (a Ctrl-C DOS read) only notes the break, for the program to
    // end on its own way, int 1Bh put back.
    EXPECT_EQ(report.back(), 1) << "int 23h did not come back with the break noted";
}

// An 8086 or a 286 must reach the refusal without meeting an instruction it
// cannot run: from _start up to the first instruction with a 32-bit operand
// or address prefix (66h, 67h), every instruction is one the 8086 has, and
// that first 32-bit instruction is reached only by the check's branch. The
// check's outcome on a real 8086 and 286 is run by the Processor8086 and
// Processor286 scenarios in DOSBox-X (tests/dos/dosbox_x_test.cpp).
TEST(StartUp, ProcessorCheckUsesOnly8086InstructionsBeforeThe386Ones) {
    unsigned start = Symbol("_start"), branch = Symbol("CpuCheckBranch");
    ASSERT_EQ(start, 0x100u) << "_start is not the program's first byte";
    ASSERT_NE(branch, 0u);
    std::istringstream listing(Output("objdump -d -m i8086 --start-address=0x100 --stop-address=0x180 '" + DosBuild +
                                      "/obj/INSTALL.elf'"));
    struct Instruction {
        unsigned Address;
        std::vector<unsigned> Bytes;
        std::string Text;
    };
    std::vector<Instruction> code;
    for (std::string line; std::getline(listing, line);) {
        // "     116:\t75 0d                \tjne    125 <...>"
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        Instruction instruction{static_cast<unsigned>(std::stoul(line.substr(0, colon), nullptr, 16)), {}, ""};
        std::istringstream bytes(line.substr(colon + 2, line.find('\t', colon + 2) - colon - 2));
        for (std::string byte; bytes >> byte;) instruction.Bytes.push_back(std::stoul(byte, nullptr, 16));
        size_t text = line.find('\t', colon + 2);
        if (text != std::string::npos) instruction.Text = line.substr(text + 1);
        if (instruction.Bytes.empty()) continue;
        code.push_back(instruction);
    }
    size_t first32 = 0;
    while (first32 < code.size() && code[first32].Bytes[0] != 0x66 && code[first32].Bytes[0] != 0x67) ++first32;
    ASSERT_LT(first32, code.size()) << "no 32-bit instruction found";
    ASSERT_GE(first32, 3u);

    for (size_t i = 0; i < first32; ++i) {
        const Instruction& in = code[i];
        size_t k = 0;
        while (k < in.Bytes.size() && (in.Bytes[k] == 0x26 || in.Bytes[k] == 0x2E || in.Bytes[k] == 0x36 ||
                                       in.Bytes[k] == 0x3E || in.Bytes[k] == 0xF2 || in.Bytes[k] == 0xF3))
            ++k;
        ASSERT_LT(k, in.Bytes.size());
        unsigned op = in.Bytes[k];
        // 0Fh escapes, 60h-6Fh, C0h/C1h, C8h/C9h are 186 to 386 additions;
        // 8Ch/8Eh with FS or GS and D8h-DFh (coprocessor) are left out too.
        bool later = op == 0x0F || (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 ||
                     op == 0xC9 || op == 0xD6 || op == 0xF1 || (op >= 0xD8 && op <= 0xDF) ||
                     ((op == 0x8C || op == 0x8E) && k + 1 < in.Bytes.size() && ((in.Bytes[k + 1] >> 3) & 7) >= 4);
        EXPECT_FALSE(later) << std::hex << in.Address << ": " << in.Text << " is not an 8086 instruction";
    }
    // The branch jumps straight to the first 32-bit instruction...
    bool branchFound = false;
    for (size_t i = 0; i < first32; ++i) {
        if (code[i].Address != branch) continue;
        branchFound = true;
        ASSERT_EQ(code[i].Bytes.size(), 2u);
        EXPECT_EQ(code[i].Bytes[0], 0x75u) << "jnz";
        EXPECT_EQ(code[i].Address + 2 + static_cast<signed char>(code[i].Bytes[1]), code[first32].Address);
    }
    EXPECT_TRUE(branchFound) << "CpuCheckBranch is not before the first 32-bit instruction";
    // ...and falling through ends the program (int 21h, AX=4C02h) before it.
    EXPECT_EQ(code[first32 - 2].Bytes, (std::vector<unsigned>{0xB8, 0x02, 0x4C}));
    EXPECT_EQ(code[first32 - 1].Bytes, (std::vector<unsigned>{0xCD, 0x21}));
}

}  // namespace
