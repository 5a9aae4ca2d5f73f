// MS-DOS drives on the host: each drive letter is a folder, opened once when
// the drives are configured. DOS paths are resolved name by name from that
// folder with the DOS name rules (letter case ignored, new names in upper
// case, names cut to 8.3). No link is ever followed, so no path leads
// outside a drive; only regular files open as files, and only files and
// links are deleted or renamed.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// Drive C's folder when DOS_DRIVES is not set: Path, made below Base, the
// folder the user's Setting names (XDG_DATA_HOME, or HOME with .local/share
// below it). Only an absolute setting counts; when neither is one, Path and
// Base are empty and Unusable says why.
struct DriveCFolder {
    std::string Path;
    std::string Base;
    const char* Setting = "";
    std::string Unusable;
};
DriveCFolder DefaultDriveC(const char* programName);

// Maps the drives from a DOS_DRIVES value ("X=PATH[,free=BYTES][,notready]"
// entries separated by ';'), or, when value is null, drive C alone on
// defaultC (its folders made below an existing Base). Then makes current the
// drive and directory that hold the host's current directory. On a bad value
// returns false and says why in error, leaving nothing changed on disk.
bool ConfigureDrives(const char* value, const DriveCFolder& defaultC, std::string& error);
// Removes the folders ConfigureDrives made for drive C, those still empty:
// for a run that is refused before it could use them.
void RemoveMadeDriveFolders();

// The host path a DOS path stands for ("C:\QELOX001.CFG" or "E:\GAMES\"),
// found with the same name rules as the DOS services; names that do not exist
// yet, parents included, come out as DOS would make them. Empty when the
// path is on no drive.
std::string HostPathOf(const std::string& dosPath);

// Splits a byte count into the three 16-bit figures of DOS function 36h,
// rounding down where no exact split exists.
void SplitFreeBytes(u64 bytes, u16& sectorsPerCluster, u16& clusters, u16& bytesPerSector);

// What the run's last line should tell beyond the DOS view: the host's
// current directory was in no drive's folder, so the start is C:\; and the
// letter of the last drive whose free space could not be read (0 for none),
// which DOS was told is not there.
extern bool StartedOutsideDrives;
extern char UnreadFreeSpaceLetter;
// The letter of the last drive a folder of which could not be opened, listed
// or committed (0 for none): a name there was not found absent, only
// unknown. And whether the last current directory asked for was longer
// than MS-DOS holds (so none was given).
extern char UnreadDriveLetter;
extern bool CurrentDirTooLong;
// The host name of the folder whose name DOS cannot hold (a character with
// no code page 437 form a DOS name may have), when the last current
// directory asked for had one (so none was given); empty otherwise.
extern std::string CurrentDirUnfitName;
// Whether the drive's folder is still at the path it was opened by; when it
// is not, now is where it is (empty when that cannot be said: removed).
bool DriveFolderMoved(char letter, std::string& now);
