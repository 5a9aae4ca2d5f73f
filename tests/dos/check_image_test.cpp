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

// An assembly routine, the int 21h gate and ProgramExit, then one compiled
// function of the given signature and code (objdump -d -w -M suffix -m
// i8086 lines without their address, placed from 200h on).
struct Image {
    std::string Signature;
    std::vector<std::string> Code;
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
            << "00000120 <_Z11ProgramExith>:\n     120:\tb4 4c\tmovb   $0x4c,%ah\n     122:\tcd 21\tint    $0x21\n";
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
    char size[16], end[16];
    std::snprintf(size, sizeof size, "%08x", address - 0x200);
    std::snprintf(end, sizeof end, "%08x", address);
    symbols << "00000100 00000003 T Asm()\n00000110 00000007 T Dos\n00000120 00000004 T ProgramExit(unsigned char)\n"
            << "00000200 T __compiled_start\n00000200 " << size << " T " << image.Signature << "\n"
            << end << " T __compiled_end\n";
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

struct Fault {
    const char* What;
    Image Code;
    const char* Cause;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.What; }

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, FailWithTheirCause) {
    Result result = Check(GetParam().Code);
    EXPECT_EQ(result.Exit, 1) << result.Messages;
    EXPECT_NE(result.Messages.find(GetParam().Cause), std::string::npos) << result.Messages;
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
};

INSTANTIATE_TEST_SUITE_P(CheckImage, Faults, ::testing::ValuesIn(FaultTable),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.What); });

TEST(CheckImage, RefusesAListingWithoutCompiledCode) {
    EXPECT_EQ(RunCheck("", "00000100 00000003 T Asm()\n", "").Exit, 2);
}

}  // namespace
