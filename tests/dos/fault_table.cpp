#include "tests/dos/fault_table.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/dos/dos_run.h"

namespace {

const char* const ConfigPath = "C:\\QELOX001.CFG";

// The codes each function is failed with. Its own are those Ralf Brown's
// Interrupt List (release 61, INT 21h) gives for it; every call that goes
// to a disk may also meet what a disk, a redirector or the critical-error
// path gives instead: 0Fh invalid drive, 1Dh write fault (a call that
// writes), 1Eh read fault (a call that only reads), 1Fh general failure and
// 53h, the Fail answer to int 24h. 0Eh (select disk) and 36h (free space)
// have no error code: 0Eh is kept from DOS (the drive stays as it was), 36h
// answers FFFFh, as for a drive that is not there.
const std::map<u8, std::vector<u16>>& FunctionCodes() {
    static const std::vector<u16> write = {0x0F, 0x1D, 0x1F, 0x53}, read = {0x0F, 0x1E, 0x1F, 0x53};
    auto with = [](std::vector<u16> own, const std::vector<u16>& more) {
        for (u16 code : more)
            if (std::find(own.begin(), own.end(), code) == own.end()) own.push_back(code);
        return own;
    };
    static const std::map<u8, std::vector<u16>> codes = {
        {0x0E, {0x0F}},
        {0x36, {0xFFFF}},
        {0x47, with({0x0F}, read)},
        {0x3B, with({0x03}, read)},
        {0x39, with({0x03, 0x05}, write)},
        {0x3A, with({0x03, 0x05, 0x06, 0x10}, write)},
        {0x3D, with({0x01, 0x02, 0x03, 0x04, 0x05, 0x0C, 0x56}, read)},
        {0x3E, with({0x06}, write)},
        {0x3F, with({0x05, 0x06}, read)},
        {0x40, with({0x05, 0x06}, write)},
        {0x41, with({0x02, 0x03, 0x05}, write)},
        {0x43, with({0x01, 0x02, 0x03, 0x05}, read)},
        {0x45, {0x04, 0x06}},
        {0x56, with({0x02, 0x03, 0x05, 0x11}, write)},
        {0x5A, with({0x03, 0x04, 0x05}, write)},
        // Commit file: 06h in the references; 01h from a DOS before 3.3,
        // which does not offer it.
        {0x68, with({0x01, 0x06}, write)},
    };
    return codes;
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value & 0xFFFF);
    return text;
}

bool Matches(u16 ax, const DosFault& fault) {
    return (ax >> 8) == fault.Ah && (fault.Al < 0 || (ax & 0xFF) == fault.Al);
}

int Count(const std::vector<u16>& trace, size_t end, const DosFault& fault) {
    int n = 0;
    for (size_t i = 0; i < end && i < trace.size(); ++i) n += Matches(trace[i], fault);
    return n;
}

// What failing call number at of a base's trace must leave, by the part of
// the run it belongs to: before the drive dialog's free space (the probe,
// the start directory) and after the rename nothing decides the outcome (the
// name is read back a second time when the first read fails); the free space
// refuses the drive, and the keys that follow decide; on the way to the file
// (the saves directory made and entered, the file written, read back and
// renamed) the run must fail whole. A first rename that fails is what a name
// taken by an old file gives: the old file is deleted and the rename made
// again. A second rename that fails leaves no configuration file: the old
// one, which the probe could not read, went just before. Only the attempt to
// enter the saves directory before it is made, and the step back out of it,
// are expected to fail or not matter. A start directory that cannot be read
// (47h) stops the run before anything is drawn.
FaultExpect ExpectFor(const std::vector<u16>& trace, size_t at) {
    auto first = [&](u8 ah, size_t from) {
        for (size_t i = from; i < trace.size(); ++i)
            if (trace[i] >> 8 == ah) return i;
        return trace.size();
    };
    u8 ah = static_cast<u8>(trace[at] >> 8);
    size_t freeSpace = first(0x36, 0), file = first(0x5A, 0), firstRename = first(0x56, file), rename = trace.size();
    for (size_t i = file; i < trace.size(); ++i)
        if (trace[i] >> 8 == 0x56) rename = i;
    if (ah == 0x36) return FaultExpect::WholeOrNone;
    if (ah == 0x47) return FaultExpect::Refused;
    if (at < freeSpace || at > rename) return FaultExpect::Installs;
    if (at >= file) {
        if (ah == 0x56 && at == firstRename) return FaultExpect::Installs;
        if (ah == 0x56) return FaultExpect::OldFileGone;
        return FaultExpect::Untouched;
    }
    // The first attempt to enter the saves directory selects its drive; each
    // later selection is of the drive already current, and kept from DOS it
    // changes nothing.
    if (ah == 0x0E) return FaultExpect::Installs;
    size_t firstMake = first(0x39, freeSpace), lastMake = firstMake;
    for (size_t i = firstMake; i < file; ++i)
        if (trace[i] >> 8 == 0x39) lastMake = i;
    size_t entered = first(0x3B, firstMake < file ? lastMake : freeSpace);
    if (firstMake < file && at < firstMake) return FaultExpect::Installs;
    return at <= entered ? FaultExpect::Untouched : FaultExpect::Installs;
}

void WriteWhole(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

std::string RunName(size_t run) { return "K" + std::to_string(run); }

std::string FaultArgument(const DosFault& fault) {
    return (fault.ChangesByte ? " /X:" : " /F:") + Hex(fault.Ah, 2) + (fault.Al >= 0 ? Hex(fault.Al, 2) : "") + ":" + std::to_string(fault.Nth) +
           ":" + Hex(fault.Code, 2);
}

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A 256-byte record of the configuration file.
std::string Record(const std::string& text) {
    std::string record(256, '\0');
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    return record;
}

std::string Differences(const FolderTree& found, const FolderTree& wanted) {
    std::string text;
    for (const auto& entry : found) {
        auto other = wanted.find(entry.first);
        if (other == wanted.end())
            text += "  left: " + entry.first + "\n";
        else if (other->second != entry.second)
            text += "  changed: " + entry.first + " (" + std::to_string(entry.second.size()) + " bytes)\n";
    }
    for (const auto& entry : wanted)
        if (!found.count(entry.first)) text += "  missing: " + entry.first + "\n";
    return text;
}

}  // namespace

const std::vector<std::string>& FaultBases() {
    // A fresh install from another drive, and one over a configuration file
    // too short to count, which the run replaces.
    static const std::vector<std::string> bases = {"Typical", "ShortConfigurationFileIsReplaced"};
    return bases;
}

const Scenario& FaultBase(const std::string& name) {
    for (const Scenario& s : Scenarios())
        if (s.Name == name) return s;
    static Scenario none;
    ADD_FAILURE() << "no scenario " << name << " in the table";
    return none;
}

std::vector<FaultCase> FaultCases(const std::map<std::string, std::vector<u16>>& traces) {
    std::vector<FaultCase> cases;
    for (const auto& [name, trace] : traces) {
        for (size_t at = 0; at < trace.size(); ++at) {
            auto codes = FunctionCodes().find(static_cast<u8>(trace[at] >> 8));
            if (codes == FunctionCodes().end()) continue;
            DosFault fault;
            fault.Ah = codes->first;
            fault.Nth = Count(trace, at + 1, fault);
            for (u16 code : codes->second) {
                fault.Code = code;
                FaultCase c{name, {fault}, ExpectFor(trace, at), ""};
                cases.push_back(c);
            }
        }
        // The fresh file read back with one byte other than was written:
        // byte 300, in the middle of record 2 (a read-back that compared
        // only some of the 512 bytes would take it). The file does not
        // count, and the run leaves the drives as they were.
        size_t fresh = 0;
        while (fresh < trace.size() && trace[fresh] >> 8 != 0x5A) ++fresh;
        while (fresh < trace.size() && trace[fresh] >> 8 != 0x3F) ++fresh;
        if (fresh < trace.size()) {
            DosFault changed{0x3F};
            changed.Nth = Count(trace, fresh + 1, changed);
            changed.Code = 300;
            changed.ChangesByte = true;
            cases.push_back(FaultCase{name, {changed}, FaultExpect::Untouched, ""});
        }
        // The removal of a folder the run made fails too, after a write that
        // failed: the file is still absent, and the folder, empty, stays.
        if (Count(trace, trace.size(), DosFault{0x40}) > 0 && Count(trace, trace.size(), DosFault{0x39}) > 0) {
            for (u16 code : FunctionCodes().at(0x3A))
                cases.push_back(FaultCase{name, {{0x40, -1, 1, 0x05}, {0x3A, -1, 1, code}}, FaultExpect::MadeDirsStay, ""});
        }
    }
    return cases;
}

std::string FaultCaseName(const FaultCase& c) {
    std::string name = c.Base;
    for (const DosFault& fault : c.Faults)
        name += " " + Hex(fault.Ah, 2) + (fault.Al >= 0 ? Hex(fault.Al, 2) : "") + "h#" + std::to_string(fault.Nth) +
                (fault.ChangesByte ? " byte " + Hex(fault.Code, 3) + "h changed" : "=" + Hex(fault.Code, 2) + "h");
    return name;
}

std::string PrepareFaultRuns(const std::vector<FaultRun>& runs, const std::string& root, const std::string& dosBuild,
                             const std::string& prefix, const RunDrives& drives, bool remounts) {
    const std::string r(1, drives.Run), t(1, drives.Programs), T = t + ":\\";
    EXPECT_TRUE(remounts || runs.size() == 1) << "one run a start where the drives cannot be mounted again";
    for (const std::string& drive : {r, t}) std::filesystem::create_directories(root + "/" + drive);
    for (const char* program : {"INSTALL.COM", "STUFF.COM", "SCRDUMP.COM", "FAULT.COM"}) {
        std::string image = ReadWhole(dosBuild + "/" + program);
        EXPECT_FALSE(image.empty()) << dosBuild << "/" << program << " has not been built";
        WriteWhole(root + "/" + t + "/" + program, image);
    }
    std::string batch = "@echo off\n" + T + "SCRDUMP /W\n";
    for (size_t n = 0; n < runs.size(); ++n) {
        const Scenario& s = FaultBase(runs[n].Base);
        const std::string name = RunName(n), at = r + ":\\" + name;
        PrepareDrives(s, root + "/" + name);
        // The keys, then a Ctrl-Break: a run that takes the keys some other
        // way than the base run still ends.
        std::string keys;
        for (u16 key : s.Keys) keys += std::string{static_cast<char>(key & 0xFF), static_cast<char>(key >> 8)};
        keys += std::string(2, '\0');
        WriteWhole(root + "/" + r + "/" + name + ".KEY", keys);

        batch += r + ":\n";
        for (const DriveEntry& drive : s.Drives) {
            EXPECT_TRUE(drive.Free < 0 && !drive.NotReady && !drive.Full && !drive.ReadOnly)
                << s.Name << ": a base run's drives are plain folders";
            if (remounts)
                batch += std::string("mount -u ") + drive.Letter + "\nmount " + drive.Letter + " " + prefix + name +
                         "/" + drive.Letter + "\n";
        }
        for (const std::string& dir : s.Cds) batch += dir.substr(0, 2) + "\nCD " + dir + "\n";
        batch += s.Start.substr(0, 2) + "\nCD " + s.Start + "\n";
        batch += T + "STUFF " + at + ".KEY\nif errorlevel 1 echo stuff-failed>>" + at + ".LOG\n";
        batch += T + "SCRDUMP " + at + ".BEF\n" + T + "FAULT /T:" + at + ".TRC";
        for (const DosFault& fault : runs[n].Faults) batch += FaultArgument(fault);
        batch += " " + T + "INSTALL.COM\n";
        for (int code : {1, 2, 3, 255}) batch += "if errorlevel " + std::to_string(code) + " echo exit>>" + at + ".LOG\n";
        batch += "echo end>>" + at + ".LOG\n" + T + "SCRDUMP " + at + ".AFT\nCD>>" + at + ".LOG\n";
    }
    batch += r + ":\n";
    WriteWhole(root + "/" + r + "/RUN.BAT", DosText(batch));
    return "mount R " + prefix + "R\nmount T " + prefix + "T\nR:\ncall RUN.BAT\n";
}

FolderTree RunTree(const std::string& root, size_t run) {
    FolderTree tree;
    const std::filesystem::path top = root + "/" + RunName(run);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string name = it->path().lexically_relative(top).generic_string();
        if (it->is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = ReadWhole(it->path().string());
    }
    return tree;
}

FaultOutcome ReadFaultRun(const std::string& root, size_t run, const RunDrives& drives) {
    FaultOutcome outcome;
    const std::string at = root + "/" + std::string(1, drives.Run) + "/" + RunName(run);
    std::vector<std::string> lines = Lines(ReadWhole(at + ".LOG"));
    if (std::find(lines.begin(), lines.end(), "stuff-failed") != lines.end()) outcome.Problem += "keys not typed; ";
    size_t end = std::find(lines.begin(), lines.end(), "end") - lines.begin();
    if (end + 2 != lines.size() || end > 4) {
        outcome.Problem += "the log is not complete (the run did not end?); ";
    } else {
        const int levels[] = {0, 1, 2, -3, 255};
        outcome.ExitCode = levels[end];
        outcome.Current = lines[end + 1];
    }
    std::string trace = ReadWhole(at + ".TRC");
    for (size_t i = 0; i + 1 < trace.size(); i += 2)
        outcome.Trace.push_back(static_cast<u16>(static_cast<u8>(trace[i]) | static_cast<u8>(trace[i + 1]) << 8));
    if (trace.empty()) outcome.Problem += "no trace; ";
    // The dumps: 18 bytes of header with the int 1Bh vector at 6, the
    // cells, then the key watcher's count and notes of 8 bytes (column,
    // row, character, attribute...).
    std::string before = ReadWhole(at + ".BEF"), after = ReadWhole(at + ".AFT");
    if (before.size() < 18 || after.size() < 18) {
        outcome.Problem += "no screen dumps; ";
        return outcome;
    }
    if (before.substr(6, 4) != after.substr(6, 4))
        outcome.Problem += "int 1Bh is " + VectorText(after.substr(6, 4)) + " after the run, " +
                           VectorText(before.substr(6, 4)) + " before it; ";
    size_t notes = 18 + static_cast<u8>(after[0]) * 160u;
    // The last key awaited on the form's 50 rows: a Ctrl-Break left over
    // after INSTALL.COM has ended is read by FreeDOS's own break check, on
    // the 25 rows the run left.
    if (after.size() > notes && after.size() == notes + 1 + static_cast<u8>(after[notes]) * 8u)
        for (size_t at = notes + 1; at < after.size(); at += 8)
            if (static_cast<u8>(after[at + 6]) > 25) outcome.LastBoxAttr = static_cast<u8>(after[at + 3]);
    return outcome;
}

void CheckFaultCase(const FaultCase& c, const FaultOutcome& outcome, const FolderTree& after,
                    const FolderTree& before, const FolderTree& installed) {
    const Scenario& base = FaultBase(c.Base);
    SCOPED_TRACE(FaultCaseName(c));
    ASSERT_EQ(outcome.Problem, "");
    for (const DosFault& fault : c.Faults)
        EXPECT_GE(Count(outcome.Trace, outcome.Trace.size(), fault), fault.Nth) << "the run never made the call";
    EXPECT_EQ(outcome.Current, base.Start) << "the start drive and directory are not current after the run";

    // Green for the success box, red for the error box, as background.
    const int green = 2, red = 4;
    FolderTree wanted = before;
    int exit = 0, box = red;
    std::string why;
    switch (c.Expect) {
        case FaultExpect::Installs:
            wanted = installed;
            exit = base.Exit;
            box = green;
            why = "installed whole";
            break;
        case FaultExpect::Untouched: why = "the drives as they were"; break;
        case FaultExpect::OldFileGone:
            wanted.erase("C/QELOX001.CFG");
            why = "the drives as they were but for the old configuration file";
            break;
        case FaultExpect::MadeDirsStay:
            for (const auto& entry : installed)
                if (entry.first.back() == '/') wanted.insert(entry);
            why = "the drives as they were but for the folders made";
            break;
        case FaultExpect::Refused:
            exit = 2;
            box = -2;
            why = "refused before anything was drawn, the drives as they were";
            break;
        case FaultExpect::WholeOrNone:
            if (after == installed) wanted = installed;
            exit = outcome.ExitCode;
            box = -1;
            why = "installed whole or the drives as they were";
            break;
    }
    std::string found;
    if (after != wanted) found += "drives not " + why + ":\n" + Differences(after, wanted);
    if (outcome.ExitCode != exit) found += "exit code " + std::to_string(outcome.ExitCode) + "; ";
    if (box >= 0 && outcome.LastBoxAttr >> 4 != box)
        found += std::string("no ") + (box == green ? "success" : "error") + " box at the last key; ";
    if (box == -2 && outcome.LastBoxAttr != -1) found += "a key was awaited: the form was drawn; ";
    if (c.Known.empty()) {
        EXPECT_EQ(found, "") << "expected: " << why;
    } else {
        EXPECT_NE(found, "") << "marked as a known fault (" << c.Known << "), but the case passes: take the mark away";
        std::printf("known fault, %s: %s: %s\n", FaultCaseName(c).c_str(), c.Known.c_str(), found.c_str());
    }
}

namespace {

// What each run left: its outcome, its drives before and after.
struct RunResult {
    FaultOutcome Outcome;
    FolderTree Before, After;
};

// The runs below folder: in one start where the emulator mounts each run's
// drives, else one start each (folder/<n>, its one run K0). "" when every
// start ended, else what went wrong.
std::string RunAll(const std::vector<FaultRun>& runs, const std::string& folder, const std::string& dosBuild,
            const FaultEmulator& emulator, std::vector<RunResult>& results) {
    auto prefix = [&](const std::string& at) { return emulator.RelativeMounts ? std::string() : at + "/"; };
    // Against a real hang only: a run takes a second or two on a quiet
    // machine, and many times that beside other emulators on a busy one.
    auto seconds = [](size_t count) { return static_cast<int>(180 + 15 * count); };
    results.assign(runs.size(), RunResult{});
    if (emulator.Remounts) {
        std::string commands = PrepareFaultRuns(runs, folder, dosBuild, prefix(folder), emulator.At, true);
        for (size_t n = 0; n < runs.size(); ++n) results[n].Before = RunTree(folder, n);
        std::string failure = emulator.Start(folder, commands, seconds(runs.size()));
        if (!failure.empty()) return failure;
        for (size_t n = 0; n < runs.size(); ++n) {
            results[n].Outcome = ReadFaultRun(folder, n, emulator.At);
            results[n].After = RunTree(folder, n);
        }
        return "";
    }
    for (size_t n = 0; n < runs.size(); ++n) {
        const std::string one = folder + "/" + std::to_string(n);
        std::string commands = PrepareFaultRuns({runs[n]}, one, dosBuild, prefix(one), emulator.At, false);
        results[n].Before = RunTree(one, 0);
        std::string failure = emulator.Start(one, commands, seconds(1));
        if (!failure.empty()) return "run " + std::to_string(n) + ": " + failure;
        results[n].Outcome = ReadFaultRun(one, 0, emulator.At);
        results[n].After = RunTree(one, 0);
    }
    return "";
}

}  // namespace

void RunFaultGroup(int group, int groups, const std::string& root, const std::string& dosBuild,
                   const FaultEmulator& emulator) {
    // The base runs: what each installs, and its trace.
    std::vector<FaultRun> bases;
    for (const std::string& name : FaultBases()) bases.push_back({name, {}});
    std::vector<RunResult> baseResults;
    ASSERT_EQ(RunAll(bases, root + "/bases", dosBuild, emulator, baseResults), "") << "the base runs";
    std::map<std::string, std::vector<u16>> traces;
    std::map<std::string, FolderTree> installed;
    for (size_t n = 0; n < bases.size(); ++n) {
        const Scenario& base = FaultBase(bases[n].Base);
        const FaultOutcome& outcome = baseResults[n].Outcome;
        ASSERT_EQ(outcome.Problem, "") << base.Name;
        ASSERT_EQ(outcome.ExitCode, base.Exit) << base.Name;
        installed[base.Name] = baseResults[n].After;
        ASSERT_EQ(base.Records.size(), 2u) << base.Name << ": a base run installs";
        ASSERT_EQ(installed[base.Name]["C/QELOX001.CFG"], Record(base.Records[0]) + Record(base.Records[1]))
            << base.Name;
        traces[base.Name] = outcome.Trace;
        // The fresh file is written, committed (0Dh: past a write-behind
        // cache too), closed and read back, and only then renamed; the rename
        // is committed too, and the name read back decides. Over a file in
        // the way the first rename fails, and the file is deleted before the
        // second. (DOSBox-X's own close asks int 21h for the date and time,
        // 2Ah and 2Ch: not the program's calls.)
        const std::string expected = std::string("5A 40 0D 3E 3D 3F 3E 56 0D ") +
                                     (base.Name == "Typical" ? "" : "41 56 0D ") + "3D 3F 3E ";
        std::string order;
        size_t from = 0;
        while (from < outcome.Trace.size() && outcome.Trace[from] >> 8 != 0x5A) ++from;
        for (size_t j = from; j < outcome.Trace.size() && order.size() < expected.size(); ++j) {
            u8 ah = static_cast<u8>(outcome.Trace[j] >> 8);
            if (ah == 0x2A || ah == 0x2C) continue;
            order += Hex(ah, 2) + " ";
        }
        EXPECT_EQ(order, expected) << base.Name << ": the calls from the create of the fresh file on";
    }

    // This group's cases, all in one start.
    std::vector<FaultCase> all = FaultCases(traces), cases;
    for (size_t i = group; i < all.size(); i += groups) cases.push_back(all[i]);
    std::printf("%zu calls of the table in %zu cases; this group runs %zu\n", [&] {
        size_t calls = 0;
        for (const auto& trace : traces)
            for (u16 ax : trace.second) calls += FunctionCodes().count(static_cast<u8>(ax >> 8));
        return calls;
    }(), all.size(), cases.size());
    int expected[6] = {}, known = 0;
    for (const FaultCase& c : all) {
        ++expected[static_cast<int>(c.Expect)];
        known += !c.Known.empty();
    }
    std::printf("the table's cases: %d install whole, %d leave the drives as they were, %d leave the made folders, "
                "%d install whole or leave the drives, %d leave the drives but for an old file that did not count, "
                "%d refuse before drawing; %d show a known fault\n",
                expected[0], expected[1], expected[2], expected[3], expected[4], expected[5], known);
    std::vector<FaultRun> runs;
    for (const FaultCase& c : cases) runs.push_back({c.Base, c.Faults});
    std::vector<RunResult> results;
    ASSERT_EQ(RunAll(runs, root + "/cases", dosBuild, emulator, results), "") << "the cases' runs";
    for (size_t n = 0; n < cases.size(); ++n)
        CheckFaultCase(cases[n], results[n].Outcome, results[n].After, results[n].Before, installed[cases[n].Base]);
}
