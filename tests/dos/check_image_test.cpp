// The image check of the DOS build (platform/dos/check_image.cpp) on small
// listings in objdump's form: each contract it keeps broken once, and the
// cause it must name. Every real link runs it too; these make sure that it
// still finds what it is there to find.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string Checker = CHECK_IMAGE_PROGRAM;

// The start-up code, which calls one compiled function of the given
// signature and code (objdump -d -w -M suffix -m i8086 lines without their
// address, placed from 200h on) and then ends the program, beside an
// assembly routine, the int 21h gate, ProgramExit and an interrupt
// handler. The program's data runs from the end of the compiled code to
// bssEnd; the stack has the room from there to FFFEh.
struct Image {
    std::string Signature;
    std::vector<std::string> Code;
    unsigned BssEnd = 0x300;
};

struct Result {
    int Exit = -1;
    std::string Messages;
};

// Runs the check on a listing and its symbols, written to a folder of its
// own that is removed again afterwards.
Result RunCheck(const std::string& listing, const std::string& symbols, const std::string& options) {
    Result result;
    std::string folder = ::testing::TempDir() + "check-image-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        result.Messages = "no temporary folder";
        return result;
    }
    const std::string files = folder + "/image";
    std::ofstream(files + ".lst") << listing;
    std::ofstream(files + ".sym") << symbols;
    std::string command = "'" + Checker + "' '" + files + ".lst' '" + files + ".sym' " + options + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.Messages.append(buffer, n);
    int status = pipe ? pclose(pipe) : -1;
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::remove((files + ".lst").c_str());
    std::remove((files + ".sym").c_str());
    rmdir(folder.c_str());
    return result;
}

Result Check(const Image& image, const std::string& options = "--gates Dos --ends ProgramExit") {
    std::ostringstream listing, symbols;
    listing << "00000100 <_Z3Asmv>:\n     100:\t89 c2\tmovw   %ax,%dx\n     102:\tc3\tretw\n"
            << "00000110 <Dos>:\n     110:\t66 60\tpushal\n     112:\tcd 21\tint    $0x21\n"
            << "     114:\t66 61\tpopal\n     116:\tc3\tretw\n"
            << "00000120 <_Z11ProgramExith>:\n     120:\tb4 4c\tmovb   $0x4c,%ah\n     122:\tcd 21\tint    $0x21\n"
            << "00000128 <OnBreak>:\n     128:\t2e c6 06 00 03 01\tmovb   $0x1,%cs:0x300\n     12e:\tcf\tiretw\n"
            << "00000130 <_start>:\n     130:\te8 cd 00\tcallw  200 <Compiled>\n"
            << "     133:\te9 ea ff\tjmpw   120 <_Z11ProgramExith>\n";
    unsigned address = 0x200;
    for (const std::string& line : image.Code) {
        // "66 53\tpushl  %ebx": the bytes give the length.
        std::istringstream bytes(line.substr(0, line.find('\t')));
        unsigned length = 0;
        for (std::string byte; bytes >> byte;) ++length;
        char at[16];
        std::snprintf(at, sizeof at, "%6x:\t", address);
        listing << at << line << "\n";
        address += length;
    }
    char size[16], end[16], bssEnd[16];
    std::snprintf(size, sizeof size, "%08x", address - 0x200);
    std::snprintf(end, sizeof end, "%08x", address);
    std::snprintf(bssEnd, sizeof bssEnd, "%08x", image.BssEnd);
    symbols << "00000100 00000003 T Asm()\n00000110 00000007 T Dos\n00000120 00000004 T ProgramExit(unsigned char)\n"
            << "00000128 00000007 T OnBreak\n00000130 00000006 T _start\n"
            << "00000200 T __compiled_start\n00000200 " << size << " T " << image.Signature << "\n"
            << end << " T __compiled_end\n" << bssEnd << " B __bss_end\n";
    return RunCheck(listing.str(), symbols.str(), options);
}

TEST(CheckImage, PassesCodeThatKeepsTheContracts) {
    // Registers saved and restored on both paths of a branch, a local on
    // the stack below the return address, a call, a tail call.
    Result result = Check({"Draw(unsigned char, TextView)",
                           {"66 53\tpushl  %ebx", "66 83 ec 04\tsubl   $0x4,%esp", "67 8a 04 24\tmovb   (%esp),%al",
                            "74 0a\tje     216 <Draw+0x16>", "e8 f3 fe\tcallw  100 <_Z3Asmv>",
                            "66 83 c4 04\taddl   $0x4,%esp", "66 5b\tpopl   %ebx", "c3\tretw",
                            "66 83 c4 04\taddl   $0x4,%esp", "66 5b\tpopl   %ebx", "e9 e5 fe\tjmpw   100 <_Z3Asmv>"}});
    EXPECT_EQ(result.Exit, 0) << result.Messages;
}

TEST(CheckImage, PassesTheProgramsDataAndSegmentAccessors) {
    // A variable of the program (its data runs from the end of the code to
    // the end of .bss), the BIOS data area through GS, an offset from a
    // register.
    Result result = Check({"Show()",
                           {"a0 80 02\tmovb   0x280,%al", "65 67 8a 00\tmovb   %gs:(%eax),%al",
                            "65 a0 84 00\tmovb   %gs:0x84,%al", "67 8a 80 1a 04 00 00\tmovb   0x41a(%eax),%al", "c3\tretw"}});
    EXPECT_EQ(result.Exit, 0) << result.Messages;
}

TEST(CheckImage, PrintsTheDeepestStackAgainstTheRoom) {
    // Show pushes 4 and calls the gate (32 pushed, 6 for its interrupt) on
    // one path, pushes 8 and calls Asm (nothing) on the other: 4 + 2 + 38
    // = 44. The start-up code's call adds 2, the handler its 6, the reserve
    // 512: 564 of FFFEh - 21B4h = 56,906 bytes.
    Image image{"Show()",
                {"66 53\tpushl  %ebx", "74 06\tje     20a <Show+0xa>", "e8 09 ff\tcallw  110 <Dos>", "66 5b\tpopl   %ebx",
                 "c3\tretw", "66 51\tpushl  %ecx", "e8 ef fe\tcallw  100 <_Z3Asmv>", "66 59\tpopl   %ecx", "66 5b\tpopl   %ebx",
                 "c3\tretw"},
                0x21B4};
    Result result = Check(image, "--gates Dos --ends ProgramExit --stack-reserve 512");
    EXPECT_EQ(result.Exit, 0) << result.Messages;
    EXPECT_NE(result.Messages.find("stack: at most 564 bytes of 56,906 free"), std::string::npos) << result.Messages;
    EXPECT_NE(result.Messages.find("(_start 0 -> Show 4 -> Dos 38)"), std::string::npos) << result.Messages;
}

TEST(CheckImage, TellsHowManyFaultsItDoesNotList) {
    std::vector<std::string> code(32, "ff d0\tcallw  *%ax");
    code.push_back("c3\tretw");
    Result result = Check({"Show()", code});
    EXPECT_EQ(result.Exit, 1) << result.Messages;
    EXPECT_NE(result.Messages.find(": and 2 more\n"), std::string::npos) << result.Messages;
}

struct Fault {
    const char* What;
    Image Code;
    const char* Cause;
    const char* Options = "";
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.What; }

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, FailWithTheirCause) {
    Result result = Check(GetParam().Code, std::string("--gates Dos --ends ProgramExit ") + GetParam().Options);
    EXPECT_EQ(result.Exit, 1) << result.Messages;
    EXPECT_NE(result.Messages.find(GetParam().Cause), std::string::npos) << result.Messages;
    // That cause alone: no other contract is said to be broken.
    size_t causes = 0;
    for (size_t at = result.Messages.find(": error: "); at != std::string::npos; at = result.Messages.find(": error: ", at + 1))
        ++causes;
    EXPECT_EQ(causes, 1u) << result.Messages;
}

const Fault FaultTable[] = {
    {"Variadic",
     {"Sum(int, ...)", {"67 66 8b 44 24 04\tmovl   0x4(%esp),%eax", "c3\tretw"}},
     "Sum(int, ...) is variadic"},
    {"ArgumentsOnTheStackWithoutRegparm",
     {"Box(unsigned char)", {"66 53\tpushl  %ebx", "67 8a 44 24 06\tmovb   0x6(%esp),%al", "66 5b\tpopl   %ebx", "c3\tretw"}},
     "not compiled with -mregparm=3"},
    {"AddressOfTheArguments",
     {"Box(unsigned char)", {"67 66 8d 44 24 02\tleal   0x2(%esp),%eax", "c3\tretw"}},
     "not compiled with -mregparm=3"},
    {"FourArgumentWords",
     {"Box(unsigned char, unsigned char, unsigned char, unsigned char)",
      {"67 8a 44 24 04\tmovb   0x4(%esp),%al", "c2 04 00\tretw   $0x4"}},
     "takes 4 argument words"},
    {"ArgumentPushedForAnAssemblyRoutine",
     {"Show()", {"66 6a 01\tpushl  $0x1", "e8 fa fe\tcallw  100 <_Z3Asmv>", "c3\tretw"}},
     "passes arguments on the stack to the assembly routines"},
    {"ThirtyTwoBitCall", {"Show()", {"66 e8 f9 fe ff ff\tcalll  100 <_Z3Asmv>", "c3\tretw"}}, "16-bit near"},
    {"ThirtyTwoBitReturn", {"Show()", {"66 c3\tretl"}}, "16-bit near"},
    {"IndirectCall", {"Show()", {"ff d0\tcallw  *%ax", "c3\tretw"}}, "an indirect call"},
    {"IndirectJump", {"Show()", {"ff e0\tjmpw   *%ax"}}, "an indirect jump"},
    {"InterruptOutsideTheGates", {"Show()", {"b4 0e\tmovb   $0xe,%ah", "cd 10\tint    $0x10", "c3\tretw"}}, "gate"},
    // A 61,440-byte local array, with the program's .bss ending where
    // INSTALL.COM's does.
    {"StackOverflow",
     {"Show()", {"66 81 ec 00 f0 00 00\tsubl   $0xf000,%esp", "66 81 c4 00 f0 00 00\taddl   $0xf000,%esp", "c3\tretw"}, 0x21B4},
     "the stack may need 61,448 bytes, but only 56,906 are free"},
    {"Recursion", {"Show()", {"e8 fd ff\tcallw  200 <_Z4Showv>", "c3\tretw"}}, "recursion (Show -> Show)"},
    // Only the start-up code may give the stack a new start.
    {"CompiledCodeMovesTheStack",
     {"Show()", {"66 89 c4\tmovl   %eax,%esp", "c3\tretw"}},
     "the stack pointer cannot be followed through a compiled function"},
    {"LoopThatPushes", {"Show()", {"66 53\tpushl  %ebx", "eb fc\tjmp    200 <_Z4Showv>"}}, "a loop pushes more than it pops"},
    {"HandlerThatAllowsInterrupts", {"OnTimer()", {"fb\tsti", "cf\tiretw"}}, "turns interrupts back on"},
    {"CallThatReturnsPastItsCaller", {"Show()", {"e8 fd fe\tcallw  100 <_Z3Asmv>"}}, "returns past the end of its caller"},
    // *(u16*)0x41A = x and *(u8*)0x484: the program's own segment, not the
    // BIOS data area.
    {"FixedAddressWritten", {"Show()", {"a3 1a 04\tmovw   %ax,0x41a", "c3\tretw"}}, "takes a fixed number for a pointer"},
    {"FixedAddressRead", {"Show()", {"a0 84 04\tmovb   0x484,%al", "c3\tretw"}}, "takes a fixed number for a pointer"},
    {"FixedAddressIndexed",
     {"Show()", {"67 8a 04 85 84 04 00 00\tmovb   0x484(,%eax,4),%al", "c3\tretw"}},
     "takes a fixed number for a pointer"},
    {"StackArgumentsLeftOnReturn",
     {"Show()", {"66 6a 01\tpushl  $0x1", "e8 fa fe\tcallw  100 <_Z3Asmv>", "c3\tretw"}},
     "returns without removing exactly the listed bytes",
     "--stack-args Asm=4"},
    {"SixtyFourBitDivision", {"Show()", {"e8 fd fd\tcallw  0 <__udivdi3>", "c3\tretw"}}, "a 64-bit division"},
    // Its arguments pushed on every turn of a loop: the helper would take
    // them, so the loop is no fault of its own.
    {"SixtyFourBitDivisionInALoop",
     {"Show()", {"66 6a 00\tpushl  $0x0", "e8 fa fd\tcallw  0 <__udivdi3>", "eb f8\tjmp    200 <_Z4Showv>"}},
     "a 64-bit division"},
    {"StaticWithADestructor", {"Show()", {"e8 fd fd\tcallw  0 <atexit>", "c3\tretw"}}, "a static with a destructor"},
    // A volatile function pointer: near-calls.sh leaves the call 32-bit.
    {"VolatileFunctionPointer", {"Show()", {"66 ff d0\tcalll  *%eax", "c3\tretw"}}, "an indirect call"},
};

INSTANTIATE_TEST_SUITE_P(CheckImage, Faults, ::testing::ValuesIn(FaultTable),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.What); });

TEST(CheckImage, RefusesAListingWithoutCompiledCode) {
    EXPECT_EQ(RunCheck("", "00000100 00000003 T Asm()\n", "").Exit, 2);
}

}  // namespace
