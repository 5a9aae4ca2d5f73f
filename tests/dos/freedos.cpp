#include "tests/dos/freedos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/dos/dos_run.h"
#include "tests/scenarios.h"

namespace {

const long long Sector = 512;
// A drive's partition: 8 MB, FAT16 with clusters of one sector, so that any
// free figure that is a multiple of 512 can be made exactly.
const long long DriveSectors = 16384;
// A drive of more than 2 GB (FAT32), for free space beyond 31 bits.
const long long BigSectors = 5400000;
// Between a logical drive's extended boot record and its first sector.
const long long Gap = 63;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// Runs a shell command with mtools told not to check the disk's geometry;
// its output and errors go to out. True when it ended with 0.
bool Shell(const std::string& command, std::string* out = nullptr) {
    std::string text;
    FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    int status = pclose(pipe);
    if (out) *out = text;
    return status == 0;
}

bool Fail(FreeDosPc& pc, const std::string& why) {
    pc.Failure = why;
    return false;
}

const FreeDosDrive* DriveOf(const FreeDosPc& pc, char letter) {
    for (const FreeDosDrive& drive : pc.Drives)
        if (drive.Letter == letter) return &drive;
    return nullptr;
}

char LastLetter(const FreeDosPc& pc) {
    char last = 'C';
    for (const FreeDosDrive& drive : pc.Drives) last = std::max(last, drive.Letter);
    return last;
}

std::string DriveFolder(const FreeDosPc& pc, char letter) {
    return (pc.DrivesRoot.empty() ? pc.Root : pc.DrivesRoot) + "/" + std::string(1, letter);
}

std::string FilesFolder(const FreeDosPc& pc) { return pc.Files.empty() ? pc.Root + "/A" : pc.Files; }

// Drive C is on the first disk, the others on the second.
int DiskIndex(char letter) { return letter == 'C' ? 0 : 1; }

std::string DiskOf(const FreeDosPc& pc, char letter) { return pc.Root + "/HD" + std::to_string(DiskIndex(letter)) + ".IMG"; }

std::string Partition(const FreeDosPc& pc, char letter) {
    return Quoted(DiskOf(pc, letter) + "@@" + std::to_string(pc.Offsets[letter - 'C']));
}

u_int16_t Word(const std::string& bytes, size_t at) {
    return static_cast<u_int16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where a FAT16 drive keeps what, in sectors from its boot sector, read
// from that sector (the BIOS parameter block).
struct FatLayout {
    long long BytesPerSector = 0, PerCluster = 0, Reserved = 0, Fats = 0, FatSectors = 0, RootSectors = 0,
              Total = 0;
};

bool ReadLayout(std::istream& disk, long long offset, FatLayout& layout) {
    std::string boot(512, '\0');
    disk.seekg(offset);
    disk.read(&boot[0], 512);
    layout.BytesPerSector = Word(boot, 11);
    layout.PerCluster = static_cast<unsigned char>(boot[13]);
    layout.Reserved = Word(boot, 14);
    layout.Fats = static_cast<unsigned char>(boot[16]);
    layout.FatSectors = Word(boot, 22);
    layout.Total = Word(boot, 19);
    if (layout.Total == 0) layout.Total = Word(boot, 32) | static_cast<long long>(Word(boot, 34)) << 16;
    if (!disk || layout.BytesPerSector != Sector || layout.FatSectors == 0) return false;
    layout.RootSectors = (Word(boot, 17) * 32 + Sector - 1) / Sector;
    return true;
}

// Leaves exactly free bytes free on the FAT16 drive at offset: every free
// cluster beyond those is marked bad (FFF7h) in each copy of the FAT, so
// that DOS counts them neither free nor used and no file shows them.
bool LeaveFree(const std::string& image, long long offset, long long free) {
    std::fstream disk(image, std::ios::in | std::ios::out | std::ios::binary);
    FatLayout layout;
    if (!ReadLayout(disk, offset, layout) || layout.PerCluster != 1) return false;
    const long long clusters = layout.Total - layout.Reserved - layout.Fats * layout.FatSectors - layout.RootSectors;
    std::string fat(layout.FatSectors * Sector, '\0');
    disk.seekg(offset + layout.Reserved * Sector);
    disk.read(&fat[0], fat.size());
    long long keep = free / Sector;
    for (long long cluster = 2; cluster < clusters + 2; ++cluster) {
        if (Word(fat, cluster * 2) != 0) continue;
        if (keep > 0) {
            --keep;
            continue;
        }
        fat[cluster * 2] = static_cast<char>(0xF7);
        fat[cluster * 2 + 1] = static_cast<char>(0xFF);
    }
    for (long long copy = 0; copy < layout.Fats; ++copy) {
        disk.seekp(offset + (layout.Reserved + copy * layout.FatSectors) * Sector);
        disk.write(fat.data(), fat.size());
    }
    return keep == 0 && disk.good();
}

// The blkdebug rule that fails every event of a kind with an I/O error, at
// one sector only unless sector is -1.
std::string FailingRule(const char* event, long long sector = -1) {
    std::string rule = std::string("[inject-error]\nevent = \"") + event + "\"\nerrno = \"5\"\n";
    if (sector >= 0) rule += "sector = \"" + std::to_string(sector) + "\"\n";
    return rule;
}

bool MakeFloppy(FreeDosPc& pc, const std::string& image) {
    const std::string floppy = pc.Root + "/A.IMG";
    std::error_code error;
    std::filesystem::copy_file(image, floppy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return Fail(pc, "the FreeDOS floppy could not be copied: " + error.message());
    chmod(floppy.c_str(), 0644);
    std::string original;
    if (!Shell("mtype -i " + Quoted(floppy) + " ::/CONFIG.SYS", &original))
        return Fail(pc, "the floppy has no CONFIG.SYS: " + original);
    std::filesystem::create_directories(pc.Root + "/boot");
    std::ofstream(pc.Root + "/boot/AUTOEXEC.BAT", std::ios::binary) << DosText(pc.Autoexec);
    // SWITCHES=/F: no two-second wait for F5 or F8 before CONFIG.SYS is
    // read, which is most of a boot's time.
    std::ofstream(pc.Root + "/boot/CONFIG.SYS", std::ios::binary) << DosText("SWITCHES=/F\n" + pc.Config) << original;
    std::string out;
    if (!Shell("mcopy -o -i " + Quoted(floppy) + " " + Quoted(pc.Root + "/boot/AUTOEXEC.BAT") + " " +
                   Quoted(pc.Root + "/boot/CONFIG.SYS") + " ::/",
               &out))
        return Fail(pc, "mcopy onto the floppy failed: " + out);
    if (std::filesystem::exists(FilesFolder(pc)) && !std::filesystem::is_empty(FilesFolder(pc)) &&
        !Shell("cd " + Quoted(FilesFolder(pc)) + " && mcopy -o -i " + Quoted(floppy) + " * ::/", &out))
        return Fail(pc, "mcopy onto the floppy failed: " + out);
    return true;
}

// One disk of drives first to last: the first a primary partition, the
// others logical drives of an extended partition after it.
bool MakeDisk(FreeDosPc& pc, char first, char last) {
    const std::string disk = DiskOf(pc, first);
    std::string table, out;
    long long at = 63;
    for (char letter = first; letter <= last; ++letter) {
        const FreeDosDrive* drive = DriveOf(pc, letter);
        const bool big = drive && drive->Big;
        const long long size = big ? BigSectors : DriveSectors;
        if (letter == first + 1) {
            table += "start=" + std::to_string(at) + ", type=05\n";
            at += Gap;
        } else if (letter > first + 1) {
            at += Gap;
        }
        table += "start=" + std::to_string(at) + ", size=" + std::to_string(size) + ", type=" +
                 (big ? "0c" : "04") + (letter == 'C' ? ", bootable" : "") + "\n";
        pc.Offsets[letter - 'C'] = at * Sector;
        at += size;
    }
    std::error_code error;
    std::filesystem::remove(disk, error);
    if (!std::ofstream(disk, std::ios::binary)) return Fail(pc, "cannot make " + disk);
    std::filesystem::resize_file(disk, (at + 1024) * Sector, error);
    if (error) return Fail(pc, "cannot size " + disk + ": " + error.message());
    const std::string partitions = disk + ".txt";
    std::ofstream(partitions) << table;
    if (!Shell("sfdisk -q " + Quoted(disk) + " <" + Quoted(partitions), &out)) return Fail(pc, "sfdisk failed: " + out);
    for (char letter = first; letter <= last; ++letter) {
        const FreeDosDrive* drive = DriveOf(pc, letter);
        const bool big = drive && drive->Big;
        const std::string offset = std::to_string(pc.Offsets[letter - 'C'] / Sector);
        const std::string kilobytes = std::to_string((big ? BigSectors : DriveSectors) / 2);
        if (!Shell(std::string("mkfs.fat ") + (big ? "-F 32 -s 8" : "-F 16 -s 1") + " -h " + offset +
                       " -g 16/63 --offset " + offset + " " + Quoted(disk) + " " + kilobytes,
                   &out))
            return Fail(pc, "mkfs.fat failed: " + out);
        if (!drive) continue;
        const std::string folder = DriveFolder(pc, letter);
        if (std::filesystem::exists(folder) && !std::filesystem::is_empty(folder) &&
            !Shell("cd " + Quoted(folder) + " && mcopy -s -Q -i " + Partition(pc, letter) + " * ::/", &out))
            return Fail(pc, std::string("mcopy onto drive ") + letter + " failed: " + out);
        for (const std::string& file : drive->ReadOnly) {
            std::string path = file;
            for (char& ch : path)
                if (ch == '\\') ch = '/';
            if (!Shell("mattrib -i " + Partition(pc, letter) + " +r " + Quoted("::/" + path), &out))
                return Fail(pc, "mattrib failed: " + out);
        }
        if (drive->Free >= 0 && !LeaveFree(disk, pc.Offsets[letter - 'C'], drive->Free))
            return Fail(pc, std::string("drive ") + letter + " cannot be left with " + std::to_string(drive->Free) +
                                " bytes free (a multiple of 512, less than the drive holds)");
        if (drive->WritesFail && letter != 'C')
            return Fail(pc, "only drive C, on a disk of its own, can fail every write");
        std::string& rules = pc.FailingRules[DiskIndex(letter)];
        if (drive->WritesFail) rules += FailingRule("pwritev");
        if (drive->NotReady) {
            // Its first FAT sector and its root directory's first: every
            // look at the drive after the boot (free space, a name, a
            // change) reads one of them, while the boot itself reads only
            // the partition tables and the boot sector, so DOS still gives
            // the drive its letter.
            std::ifstream image(disk, std::ios::binary);
            FatLayout layout;
            if (!ReadLayout(image, pc.Offsets[letter - 'C'], layout))
                return Fail(pc, std::string("drive ") + letter + "'s boot sector cannot be read back");
            const long long fat = pc.Offsets[letter - 'C'] / Sector + layout.Reserved;
            for (long long sector : {fat, fat + layout.Fats * layout.FatSectors})
                for (const char* event : {"read_aio", "write_aio"}) rules += FailingRule(event, sector);
        }
    }
    return true;
}

// Drive C on a disk of its own, so that it alone can fail its writes; D and
// the drives after it on a second one. DOS gives the primary partitions
// their letters first (C, then D), then the logical drives (E...).
bool MakeDisks(FreeDosPc& pc) {
    pc.Offsets.assign(LastLetter(pc) - 'C' + 1, 0);
    pc.FailingRules[0].clear();
    pc.FailingRules[1].clear();
    return MakeDisk(pc, 'C', 'C') && (LastLetter(pc) < 'D' || MakeDisk(pc, 'D', LastLetter(pc)));
}

// The QEMU drive of the disk holding drive first, on the IDE channel of
// index (0: the first channel's master, 2: the second's), each disk on a
// channel of its own so that one disk's errors leave the other alone;
// through QEMU's blkdebug layer where some of it must fail with an I/O error
// (the guest sees a disk error, DOS raises int 24h).
std::string QemuDisk(const FreeDosPc& pc, char first, int index) {
    std::string file = DiskOf(pc, first);
    const std::string& rules = pc.FailingRules[DiskIndex(first)];
    if (!rules.empty()) {
        std::ofstream(file + ".blkdebug") << rules;
        file = "blkdebug:" + file + ".blkdebug:" + file;
    }
    return "file=" + file + ",format=raw,if=ide,index=" + std::to_string(index) + ",werror=report,rerror=report";
}

}  // namespace

std::string FreeDosImage(std::string& why) {
    const std::string image = FREEDOS_IMAGE;
    struct stat st;
    if (stat(image.c_str(), &st) != 0) {
        why = "no FreeDOS floppy at " + image + " (the folder shared/ beside the checkout): the FreeDOS runs need it";
        return "";
    }
    for (const char* tool : {"qemu-system-i386", "mcopy", "mkfs.fat", "sfdisk"}) {
        if (!Shell(std::string("command -v ") + tool)) {
            why = std::string(tool) + " is not installed: ./test installs it (qemu-system-x86, mtools, dosfstools, fdisk)";
            return "";
        }
    }
    return image;
}

FreeDosPc::~FreeDosPc() {
    if (Qemu > 0) {
        kill(Qemu, SIGKILL);
        waitpid(Qemu, nullptr, 0);
    }
}

bool StartPc(FreeDosPc& pc) {
    std::string why;
    const std::string image = FreeDosImage(why);
    if (image.empty()) return Fail(pc, why);
    if (!MakeFloppy(pc, image) || !MakeDisks(pc)) return false;
    const std::string socket = pc.Root + "/monitor.sock";
    if (socket.size() >= sizeof(sockaddr_un{}.sun_path)) return Fail(pc, "the monitor's socket path is too long: " + socket);
    unlink(socket.c_str());
    const std::string log = pc.Root + "/qemu.log";
    std::vector<std::string> args = {"qemu-system-i386",
                                     "-drive", "file=" + pc.Root + "/A.IMG,format=raw,if=floppy,index=0",
                                     "-drive", QemuDisk(pc, 'C', 0),
                                     "-boot", "a", "-display", "none", "-m", "16", "-no-reboot",
                                     "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                                     "-monitor", "unix:" + socket + ",server,nowait"};
    if (LastLetter(pc) >= 'D') {
        args.push_back("-drive");
        args.push_back(QemuDisk(pc, 'D', 2));
    }
    pc.Qemu = fork();
    if (pc.Qemu < 0) return Fail(pc, "fork failed");
    if (pc.Qemu == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return true;
}

bool Ended(FreeDosPc& pc) {
    if (pc.Qemu > 0 && waitpid(pc.Qemu, &pc.Status, WNOHANG) == pc.Qemu) pc.Qemu = -1;
    return pc.Qemu <= 0;
}

bool WaitForPowerOff(FreeDosPc& pc, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (Ended(pc)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            int rows = 0;
            std::string screen = ScreenText(ScreenCells(pc, rows));
            kill(pc.Qemu, SIGKILL);
            waitpid(pc.Qemu, nullptr, 0);
            pc.Qemu = -1;
            return Fail(pc, "the FreeDOS PC did not end within " + std::to_string(seconds) +
                                " s (the program may be waiting for a key); its screen then:\n" + screen);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int status = pc.Status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 33) return true;
    const std::string log = ReadWhole(pc.Root + "/qemu.log");
    if (WIFSIGNALED(status))
        return Fail(pc, "QEMU crashed (signal " + std::to_string(WTERMSIG(status)) + "): " + log);
    return Fail(pc, "QEMU ended on its own with status " + std::to_string(WEXITSTATUS(status)) +
                        ", not through POWEROFF.COM: " + log);
}

bool ReadDrivesBack(FreeDosPc& pc) {
    std::string out;
    for (const FreeDosDrive& drive : pc.Drives) {
        const std::string folder = DriveFolder(pc, drive.Letter);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder, error);
        if (error) return Fail(pc, "cannot make " + folder + ": " + error.message());
        std::string names;
        if (!Shell("mdir -b -i " + Partition(pc, drive.Letter) + " ::/", &names))
            return Fail(pc, std::string("mdir of drive ") + drive.Letter + " failed: " + names);
        if (names.find("::/") == std::string::npos) continue;
        if (!Shell("mcopy -s -n -i " + Partition(pc, drive.Letter) + " '::/*' " + Quoted(folder + "/"), &out))
            return Fail(pc, std::string("reading drive ") + drive.Letter + " back failed: " + out);
    }
    const std::string folder = FilesFolder(pc);
    std::filesystem::create_directories(folder);
    if (!Shell("mcopy -n -o -i " + Quoted(pc.Root + "/A.IMG") + " '::/*' " + Quoted(folder + "/"), &out))
        return Fail(pc, "reading the floppy back failed: " + out);
    return true;
}

std::string Monitor(FreeDosPc& pc, const std::string& command) {
    const std::string path = pc.Root + "/monitor.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    // The socket appears once QEMU is up; until then, try again.
    for (int attempt = 0; connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++attempt) {
        if (attempt > 200 || pc.Qemu <= 0) {
            close(fd);
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto readPrompt = [&](std::string& text) {
        char buffer[4096];
        while (text.find("(qemu) ") == std::string::npos) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            text.append(buffer, n);
        }
        return true;
    };
    std::string banner;
    if (readPrompt(banner)) {
        std::string line = command + "\n";
        if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
            // The echo of the command, then its reply and the next prompt.
            std::string text;
            while (readPrompt(text) && text.find("(qemu) ") < text.find('\n')) text.erase(0, text.find("(qemu) ") + 7);
            size_t start = text.find('\n');
            size_t end = text.rfind("(qemu) ");
            if (start != std::string::npos && end != std::string::npos && end > start) reply = text.substr(start + 1, end - start - 1);
        }
    }
    close(fd);
    return reply;
}

std::string ScreenCells(FreeDosPc& pc, int& rows) {
    const std::string bda = pc.Root + "/bda.bin", video = pc.Root + "/video.bin";
    std::error_code error;
    std::filesystem::remove(bda, error);
    std::filesystem::remove(video, error);
    Monitor(pc, "pmemsave 0x400 256 \"" + bda + "\"");
    std::string data = ReadWhole(bda);
    rows = data.size() == 256 && data[0x84] != 0 ? static_cast<unsigned char>(data[0x84]) + 1 : 25;
    if (rows > 50) rows = 50;
    Monitor(pc, "pmemsave 0xb8000 " + std::to_string(rows * 160) + " \"" + video + "\"");
    return ReadWhole(video);
}

std::string ScreenText(const std::string& cells) {
    std::string text;
    for (size_t row = 0; row * 160 < cells.size(); ++row) {
        std::string line;
        for (size_t col = 0; col < 80 && row * 160 + col * 2 < cells.size(); ++col) {
            unsigned char ch = static_cast<unsigned char>(cells[row * 160 + col * 2]);
            line += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '.';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

bool WaitForScreen(FreeDosPc& pc, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int rows = 0;
        if (ScreenText(ScreenCells(pc, rows)).find(text) != std::string::npos) return true;
        if (Ended(pc)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
