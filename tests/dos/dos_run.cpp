#include "tests/dos/dos_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void WriteWhole(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// "mount -size": bytes per sector, sectors per cluster, clusters, free
// clusters, giving exactly the free bytes asked for.
std::string MountSize(long long free) {
    for (long long perCluster = 1; perCluster <= 127; ++perCluster) {
        long long cluster = 512 * perCluster;
        if (free % cluster == 0 && free / cluster <= 65535)
            return "512," + std::to_string(perCluster) + ",65535," + std::to_string(free / cluster);
    }
    return "";
}

}  // namespace

void PrepareDosRun(const Scenario& s, const std::string& root, const std::string& dosBuild, const RunDrives& at) {
    const std::string r = std::string(1, at.Run) + ":\\", t = std::string(1, at.Programs) + ":\\";
    for (const std::string& drive : {r, t}) {
        std::error_code error;
        std::filesystem::create_directories(HostPath(root, drive), error);
        ASSERT_FALSE(error) << HostPath(root, drive) << ": " << error.message();
    }
    for (const char* program : {"INSTALL.COM", "STUFF.COM", "SCRDUMP.COM", "FAULT.COM"}) {
        std::string image = ReadWhole(dosBuild + "/" + program);
        ASSERT_FALSE(image.empty()) << dosBuild << "/" << program << " has not been built";
        ASSERT_NO_FATAL_FAILURE(WriteWhole(HostPath(root, t + program), image));
    }

    std::string batch = "@echo off\n";
    for (const std::string& dir : s.Cds) batch += dir.substr(0, 2) + "\nCD " + dir + "\n";
    batch += s.Start.substr(0, 2) + "\nCD " + s.Start + "\n";
    if (!s.Keys.empty()) {
        // STUFF.COM's KeyRoom.
        ASSERT_LT(s.Keys.size(), 2048u) << "more keys than STUFF.COM holds";
        std::string keys;
        for (u16 key : s.Keys) keys += std::string{static_cast<char>(key & 0xFF), static_cast<char>(key >> 8)};
        ASSERT_NO_FATAL_FAILURE(WriteWhole(HostPath(root, r + "KEYS.BIN"), keys));
        batch += t + "STUFF " + r + "KEYS.BIN\nif errorlevel 1 echo stuff-failed>>" + r + "LOG.TXT\n";
    }
    batch += t + "SCRDUMP /W\n" + t + "SCRDUMP " + r + "BEFORE.BIN\n";
    // FAULT.COM leaves INSTALL.COM a memory block of the size asked.
    if (s.MemoryKb > 0)
        batch += t + "FAULT /M:" + std::to_string(s.MemoryKb) + " " + t + "INSTALL.COM\n";
    else
        batch += t + "INSTALL\n";
    for (int code : {1, 2, 3, 255}) batch += "if errorlevel " + std::to_string(code) + " echo exit>>" + r + "LOG.TXT\n";
    batch += "echo end>>" + r + "LOG.TXT\n" + t + "SCRDUMP " + r + "AFTER.BIN\nCD>>" + r + "LOG.TXT\n";
    for (const DriveEntry& drive : s.Drives) batch += std::string(1, drive.Letter) + ":\nCD>>" + r + "LOG.TXT\n";
    ASSERT_NO_FATAL_FAILURE(WriteWhole(HostPath(root, r + "RUN.BAT"), DosText(batch)));
}

std::string MountCommands(const Scenario& s, const std::string& prefix, bool mountReadOnly) {
    std::string commands;
    for (const DriveEntry& drive : s.Drives) {
        commands += std::string("mount ") + drive.Letter + " " + prefix + drive.Letter;
        if (drive.Free >= 0) {
            std::string size = MountSize(drive.Free);
            EXPECT_FALSE(size.empty()) << "no mount -size gives " << drive.Free << " free bytes";
            commands += " -size " + size;
        }
        if (drive.ReadOnly && mountReadOnly) commands += " -ro";
        commands += "\n";
    }
    if (!s.DosVersion.empty()) commands += "ver set " + s.DosVersion + "\n";
    return commands + "mount R " + prefix + "R\nmount T " + prefix + "T\nR:\ncall RUN.BAT\n";
}

namespace {

void ReadDosOutcome(const Scenario& s, const std::string& root, const RunDrives& at, Outcome& outcome) {
    auto file = [&](const char* name) { return HostPath(root, std::string(1, at.Run) + ":\\" + name); };
    // LOG.TXT: "stuff-failed"?, one "exit" per errorlevel reached, "end",
    // then the current directory and each drive's.
    std::istringstream log(ReadWhole(file("LOG.TXT")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    ASSERT_TRUE(std::find(lines.begin(), lines.end(), "stuff-failed") == lines.end()) << "keys not typed ahead";
    size_t end = std::find(lines.begin(), lines.end(), "end") - lines.begin();
    ASSERT_EQ(lines.size(), end + 2 + s.Drives.size()) << "LOG.TXT is not complete";

    const int levels[] = {0, 1, 2, -3, 255};  // -3: from 3 to 254
    outcome.ExitCode = levels[end];
    outcome.Current = lines[end + 1];
    for (size_t i = 0; i < s.Drives.size(); ++i) outcome.Dirs[s.Drives[i].Letter] = lines[end + 2 + i];

    // The dumps: rows, cursor column and row, mode, cursor scan lines, the
    // int 1Bh vector, the keyboard buffer's head, tail, start and end, cells,
    // then the watcher's count of keys awaited and a note of 8 bytes on each.
    const size_t header = 18;
    std::string before = ReadWhole(file("BEFORE.BIN"));
    std::string after = ReadWhole(file("AFTER.BIN"));
    ASSERT_GE(before.size(), header);
    ASSERT_GE(after.size(), header);
    u8 rows = static_cast<u8>(after[0]);
    size_t cells = header + rows * 160u;
    ASSERT_TRUE(rows <= MaxScreenRows && after.size() > cells &&
                after.size() == cells + 1 + static_cast<u8>(after[cells]) * 8u)
        << "AFTER.BIN is not a screen dump with the key watcher's notes";
    for (size_t at = cells + 1; at < after.size(); at += 8) {
        KeyWait wait;
        wait.Column = static_cast<u8>(after[at]);
        wait.Row = static_cast<u8>(after[at + 1]);
        wait.Char = static_cast<u8>(after[at + 2]);
        wait.Attr = static_cast<u8>(after[at + 3]);
        wait.FirstLine = static_cast<u8>(after[at + 4]);
        wait.LastLine = static_cast<u8>(after[at + 5]);
        wait.Rows = static_cast<u8>(after[at + 6]);
        outcome.Waits.push_back(wait);
    }
    // Whatever way the run ended, Ctrl-Break is the shell's again: a vector
    // left pointing into the ended program would run freed memory.
    EXPECT_EQ(VectorText(after.substr(6, 4)), VectorText(before.substr(6, 4)))
        << "int 1Bh after the run is not what it was before: INSTALL.COM left its Ctrl-Break handler hooked";
    // Keys left in the BIOS buffer after the run, for the shell to read; only
    // where STUFF.COM typed every key there (it holds 15), since it keeps the
    // rest for later.
    auto word = [&](size_t at) { return static_cast<u8>(after[at]) | static_cast<u8>(after[at + 1]) << 8; };
    int head = word(10), tail = word(12), first = word(14), last = word(16);
    if (s.Keys.size() <= 15 && last > first)
        outcome.KeysLeft = ((tail - head + (last - first)) % (last - first)) / 2;
    outcome.Screen.Rows = rows;
    outcome.Screen.CursorColumn = static_cast<u8>(after[1]);
    outcome.Screen.CursorRow = static_cast<u8>(after[2]);
    outcome.Screen.Mode = static_cast<u8>(after[3]);
    outcome.FirstLine = static_cast<u8>(after[4]);
    outcome.LastLine = static_cast<u8>(after[5]);
    std::memcpy(outcome.Screen.Cells, after.data() + header, rows * 160u);
    outcome.DrewNothing = before.compare(0, cells, after, 0, cells) == 0;
    if (before.size() > 3) outcome.ModeAtStart = static_cast<u8>(before[3]);
}

}  // namespace

void CheckDosRun(const Scenario& s, const std::string& root, const RunDrives& at) {
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(ReadDosOutcome(s, root, at, outcome));
    CheckOutcome(s, root, outcome);
}

std::string DosText(const std::string& text) {
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return crlf;
}

std::string VectorText(const std::string& vector) {
    char text[16];
    auto word = [&](size_t at) { return static_cast<u8>(vector[at]) | static_cast<u8>(vector[at + 1]) << 8; };
    std::snprintf(text, sizeof text, "%04X:%04X", word(2), word(0));
    return text;
}
