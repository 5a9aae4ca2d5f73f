// A scenario of tests/scenarios.txt as a batch run of INSTALL.COM on an
// emulated PC, shared by the DOSBox and the DOSBox-X runners. Under a root
// folder each drive is a folder named by its letter (HostPath), and two more
// drives hold the run's own files: T the programs, R the batch file RUN.BAT
// and what it leaves (LOG.TXT, the screen dumps). RUN.BAT sets the current
// directories, types the keys ahead with STUFF.COM (from KEYS.BIN), makes SCRDUMP.COM's key
// watcher resident, dumps the screen, runs INSTALL.COM, records its exit
// code, dumps the screen again with the watcher's notes and records the
// current directories. Each runner writes its
// emulator's configuration around MountCommands and starts it.
#pragma once
#include <string>

#include "tests/scenarios.h"

// The drives of the run's own files: the batch file and what it leaves, and
// the programs. The emulators mount R and T; on FreeDOS both are the boot
// floppy, A.
struct RunDrives {
    char Run = 'R', Programs = 'T';
};

// Writes the programs from dosBuild to the programs' drive folder and
// RUN.BAT to the run's (root/T and root/R unless at says otherwise).
void PrepareDosRun(const Scenario& scenario, const std::string& root, const std::string& dosBuild,
                   const RunDrives& at = {});

// The shell commands that mount the scenario's drives, each from the folder
// prefix + its letter, with free bytes fixed by "mount -size" and, with
// mountReadOnly, a write-protected drive as "mount -ro" (DOSBox refuses
// that: its runner protects the folder instead); set the DOS version the
// scenario asks for; mount R and T likewise; then run RUN.BAT. One command
// a line.
std::string MountCommands(const Scenario& scenario, const std::string& prefix, bool mountReadOnly);

// Reads what RUN.BAT left under root and checks it against the scenario
// (CheckOutcome), and that int 1Bh is after the run what it was before.
void CheckDosRun(const Scenario& scenario, const std::string& root, const RunDrives& at = {});

// A text with DOS's line ends: each "\n" becomes CR LF.
std::string DosText(const std::string& text);

// An interrupt vector as DOS keeps it, 4 bytes (offset first), as
// "SEGMENT:OFFSET".
std::string VectorText(const std::string& vector);
