// The installer's run: the probe, the form, the drive dialog, the path dialog
// and the completion, handing results on through one global record.
#pragma once
#include "platform/text.h"

struct InstallState {
    bool AlreadyInstalled;  // the configuration file was found readable
    u8 StartDrive;          // drive current at start, 1 for A
    ShortText StartDir;     // its current directory at start, "D:\" or "D:\SETUP"
    bool SpaceError;        // the chosen drive is short of space
    bool Installed;         // the file is whole and the saves directory exists: the success box
    u8 SavesDir;            // what became of the saves directory: SavesDirNotTried ...
    u8 FirstMade;           // the path length of the first directory the run made, 0 for none
    ShortText DriveSpec;    // "C:\" with the chosen letter first
    ShortText TypedPath;    // what was typed in the path dialog
    ShortText PathName;     // saves directory below the root, "QELSAVES\" by default
    ShortText FullPath;     // DriveSpec + PathName, final backslash dropped for the directory calls
    ShortText SavesPath;    // FullPath as composed: record 1 of the configuration
    char Key;               // the last key read by a dialog
    u16 UnderCursorBlank;   // the cell the path echo's cursor blank covers
    u8 CursorBlankColumn;   // and where it is: column 0 while there is none
    u8 CursorBlankRow;
};

extern InstallState State;

// State.SavesDir: not tried (a path longer than DOS holds: nothing made), not
// there (it could not be made), entered (made, or there before), or made and
// removed again with every directory the run made (a run that failed).
const u8 SavesDirNotTried = 0;
const u8 SavesDirMissing = 1;
const u8 SavesDirEntered = 2;
const u8 SavesDirRemoved = 3;

const char EnterKey = 13;
const char BackspaceKey = 8;

// The whole run. Returning means exit code 0.
void RunInstaller();
void CaptureStartDir();
void RestoreScreen();

// Both dialogs (installer/dialogs.cpp) open alike: the prompt box with its
// text, the help on the status row, and an input box of the given width
// showing shown.
void OpenDialog(const TextView& prompt, u8 inputWidth, const ShortText& shown);
// The box at the prompt's row, as wide as text and two more, with text
// centred on its second row.
void DrawPromptBox(const TextView& text, u8 height, u8 colour);
// The text centred on the input box's row.
void ShowInput(const ShortText& text);
// A status message in red; the foreground is yellow again afterwards.
void ShowWarning(TextView message);

// Drive dialog.
const u8 DriveInputWidth = 10;
const TextView DrivePromptText = Lit("SELECT THE DRIVE TO SAVE ONTO  ");
const TextView HelpText = Lit("RETURN = Use shown path     -  Other key    = New path  ");
const TextView DriveRefusedText = Lit("PLEASE ENTER DRIVE NAMES LARGER THAN B (EXAMPLE:C)");
const TextView NoSpaceText = Lit("Not enough space on HD..you need 2048 byte");
const TextView NoDriveText = Lit("DRIVE DOES NOT EXIST...");
// Fewer free bytes than this mark the run as failed.
const u32 SpaceThreshold = 2050;
// How long the chosen drive's dialog stays before the path dialog opens.
const u16 DriveChosenPauseMs = 1000;

bool IsDriveLetter(char key);
struct DiskSpace;
// Fewer free bytes than SpaceThreshold in the figures of function 36h.
bool ShortOfSpace(const DiskSpace& space);
// False for a drive that does not exist or is not ready; otherwise sets
// State.SpaceError by the drive's free bytes.
bool DriveUsable();
void SelectDrive();

// Path dialog.
const TextView PathPromptText = Lit("SELECT THE PATH-NAME TO SAVE ONTO ");
const TextView KeysAllowedText = Lit("Keys allowed are: A-Z,0-9,\\,_");
const u8 PathInputWidth = 60;
// Width of the echo area cleared before each redraw of the typed path.
const u8 PathEchoWidth = 43;

bool IsPathCharacter(char key);
void EnterPath();
void ComposeFullPath();

// Completion.
const TextView SuccessText = Lit("INSTALLATION WAS A SUCCESS");
const TextView InstallErrorText = Lit("ERROR!!! Start Install again, check your input....");
const TextView AnyKeyText = Lit("hit any key to cancel....");

void FinishInstall();
// Makes the saves directory, missing parents first, and leaves its drive at
// its parent. True when the directory could be entered. firstMade: the
// length of the path of the first directory the call made, 0 for none.
bool MakeSavesDir(u8& firstMade);
// Removes the directories MakeSavesDir made, deepest first, each only while
// it is empty, leaving the saves drive at its root. FullPath is cut to the
// parent of the first one made. Failures are left pending.
void RemoveMadeDirs(u8 firstMade);
// The success box (success) or the error box, and a key awaited.
void ShowResultBox(bool success);
