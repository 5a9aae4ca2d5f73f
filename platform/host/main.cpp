// The installer as a Linux terminal program: MS-DOS drives are host folders
// (DOS_DRIVES), the PC screen is shown in the terminal.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/installer.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/host/drives.h"
#include "platform/host/terminal.h"
#include "platform/host/video_memory.h"

namespace {

void PrintUsage(const char* program, const std::string& defaultC) {
    std::printf(
        "Usage: %s\n"
        "\n"
        "MORVEL-INSTALLATION: asks for a hard-disk drive and a saves directory, writes\n"
        "C:\\QELOX001.CFG and makes the directory. When that file already holds a record\n"
        "the program ends at once without drawing anything. Arguments are ignored.\n"
        "\n"
        "Environment:\n"
        "  DOS_DRIVES   MS-DOS drives as host folders: entries X=PATH[,free=BYTES][,notready]\n"
        "               separated by ';'. Drive C is required. free= fixes the free bytes the\n"
        "               drive reports (and lets writes fill it); notready is a drive without\n"
        "               a disk. Example: DOS_DRIVES='C=/tmp/c;D=/tmp/d;E=/tmp/e,free=2048'\n"
        "               When unset, drive C is %s (made on first use).\n"
        "  DOS_ADAPTER  vga (default, 50-row form), ega (43 rows) or cga (25 rows).\n"
        "\n"
        "Keys: a drive letter C-Z and Enter; then the directory (A-Z, 0-9, \\, _) with\n"
        "Backspace to correct and Enter to accept; any key closes the result box.\n"
        "Ctrl-C is the PC's Ctrl-Break: it stops the program at once.\n"
        "\n"
        "Exit codes: 0 done (or already installed), 255 stopped by Ctrl-C,\n"
        "2 bad DOS_DRIVES or DOS_ADAPTER, or no terminal to draw on.\n",
        program, defaultC.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string defaultC = DefaultDriveC(argv[0]);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(argv[0], defaultC);
            return 0;
        }

    const char* adapter = std::getenv("DOS_ADAPTER");
    if (!adapter || !*adapter || std::strcmp(adapter, "vga") == 0) {
        HostAdapter = Adapter::Vga;
    } else if (std::strcmp(adapter, "ega") == 0) {
        HostAdapter = Adapter::Ega;
    } else if (std::strcmp(adapter, "cga") == 0) {
        HostAdapter = Adapter::Cga;
    } else {
        std::fprintf(stderr, "installer: DOS_ADAPTER=\"%s\": use vga, ega or cga\n", adapter);
        return 2;
    }

    std::string error;
    if (!ConfigureDrives(std::getenv("DOS_DRIVES"), defaultC, error)) {
        std::fprintf(stderr, "installer: %s\n", error.c_str());
        return 2;
    }

    InstallTerminalSignals();
    ResetHostScreen();
    ConsoleStart();
    RunInstaller();
    ConsoleEnd();
    ProgramExit(0);
}
