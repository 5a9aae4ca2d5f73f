// The table of failed DOS calls: INSTALL.COM run by FAULT.COM (fault.S) with
// one int 21h call failing, in DOSBox and in DOSBox-X. The cases are made
// from a trace of each base run (a scenario of tests/scenarios.txt run
// without a fault): every call of a function that can fail, each failing in
// turn with every code the interrupt references give for it and the codes
// any disk call can meet. What each run leaves is checked on the drives'
// folders against the run without a fault and the folders before it.
//
// Many runs share one emulator start: RUN.BAT mounts each run's own drive
// folders (root/K<n>/<letter>) before it, types its keys with STUFF.COM and
// notes its outcome in R:\K<n>.* (LOG, TRC the trace, BEF and AFT the screen
// dumps with the key watcher's notes).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/dos/dos_run.h"
#include "tests/scenarios.h"

// One failed call: the N-th (from 1) of function Ah, or of AX = Ah:Al when
// Al is not -1; it returns Code. With ChangesByte, the call reaches DOS and
// the byte at Code in what it read is handed back inverted.
struct DosFault {
    u8 Ah = 0;
    int Al = -1;
    int Nth = 1;
    u16 Code = 0;
    bool ChangesByte = false;
};

// What a case must leave behind.
enum class FaultExpect {
    Installs,      // the base run's drives, the success box, its exit code
    Untouched,     // every drive as before the run, the error box, exit 0
    MadeDirsStay,  // as Untouched, but the folders the base run made stay (empty)
    WholeOrNone,   // either the base run's drives or those before it, any exit
    OldFileGone,   // as Untouched, but the old configuration file, which did not count, is gone
    Refused,       // every drive as before the run, nothing drawn, exit code 2
};

struct FaultCase {
    std::string Base;  // the scenario
    std::vector<DosFault> Faults;
    FaultExpect Expect = FaultExpect::Installs;
    // A fault found in INSTALL.COM that this case shows: what it does then,
    // and the case is not failed for it.
    std::string Known;
};

// The scenarios run as bases.
const std::vector<std::string>& FaultBases();
const Scenario& FaultBase(const std::string& name);

// The cases made from each base's trace (its calls' AX in order).
std::vector<FaultCase> FaultCases(const std::map<std::string, std::vector<u16>>& traces);
std::string FaultCaseName(const FaultCase& c);

// One run of a batch.
struct FaultRun {
    std::string Base;
    std::vector<DosFault> Faults;
};

// Makes the runs' drive folders below root, the run's and the programs'
// drive folders (R and T, or as at says) with the programs from dosBuild,
// and RUN.BAT; returns the emulator's commands that mount R and T from
// prefix + "R" and prefix + "T" and call RUN.BAT. With remounts, each run
// mounts its own drives from prefix + "K<n>/<letter>"; without, there is
// one run, on the drives the machine has (made from root/K0/<letter>).
std::string PrepareFaultRuns(const std::vector<FaultRun>& runs, const std::string& root, const std::string& dosBuild,
                             const std::string& prefix, const RunDrives& at = {}, bool remounts = true);

// Every folder and file below a run's drive folders, as "E/GAMES/" for a
// folder and "C/QELOX001.CFG" with its content for a file.
using FolderTree = std::map<std::string, std::string>;
FolderTree RunTree(const std::string& root, size_t run);

struct FaultOutcome {
    int ExitCode = -1;  // -3: between 3 and 254
    std::string Current;
    std::vector<u16> Trace;
    int LastBoxAttr = -1;  // the attribute under the cursor at the last key the form awaited
    std::string Problem;   // what was missing from what the run left
};
FaultOutcome ReadFaultRun(const std::string& root, size_t run, const RunDrives& at = {});

// Checks a case's outcome: the faulted calls were made, the run ended with
// int 1Bh back and its start directory current, and its drives are what
// the case expects (before: the run's folders before it; installed: the
// base run's after it).
void CheckFaultCase(const FaultCase& c, const FaultOutcome& outcome, const FolderTree& after,
                    const FolderTree& before, const FolderTree& installed);

// Starts the emulator on folder (its drives below it) with the commands
// given; "" when the start ended, else what went wrong, naming the
// emulator's own crash as such and not as a run that never ended. seconds
// is a limit against a real hang only.
using EmulatorStart = std::function<std::string(const std::string& folder, const std::string& commands, int seconds)>;

// How an emulator takes the runs.
struct FaultEmulator {
    // It mounts folders by paths relative to the folder it starts on.
    bool RelativeMounts = false;
    // It mounts each run's own drives, so one start runs many; otherwise
    // each run has a start of its own, on drives made from its folders.
    bool Remounts = true;
    RunDrives At;
    EmulatorStart Start;
};

// Group group of groups: the base runs (what each installs, and the
// traces), then every groups-th case of the table from the group's number
// on, each checked; in one start each where the emulator remounts drives.
void RunFaultGroup(int group, int groups, const std::string& root, const std::string& dosBuild,
                   const FaultEmulator& emulator);
