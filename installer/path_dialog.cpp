#include "installer/installer.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "screen/draw.h"

bool IsPathCharacter(char key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == '\\' || key == '_';
}

namespace {

// Clears the echo area of the input box and shows the typed text centred.
void DrawEcho() {
    RepeatChar(BlankLine, ' ', PathEchoWidth);
    ShowInput(BlankLine);
    WriteCentered(State.TypedPath);
}

// The echo, with the cursor on the cell after the text. From 60 characters
// on that cell lies past the box, on its shadow or on the shaded background,
// where the cursor (drawn in the cell's blue) is lost in the pattern. So the
// cell becomes a blank of the echo's colours, yellow on blue, and the echo is
// drawn again over the same cells, which leaves the cursor on that blank.
// The blank is the cursor's alone: what it covered is put back before the
// next echo, so a shorter text leaves the shade, the shadow or whatever the
// longer echo left there, never the blank.
void EchoTypedPath() {
    if (State.CursorBlankColumn != 0)
        VideoPutCell(State.CursorBlankColumn, State.CursorBlankRow, State.UnderCursorBlank);
    DrawEcho();
    State.CursorBlankColumn = CursorColumn();
    State.CursorBlankRow = CursorRow();
    State.UnderCursorBlank = VideoGetCell(State.CursorBlankColumn, State.CursorBlankRow);
    WriteText(TextView{BlankLine.Chars, 1});
    DrawEcho();
}

}  // namespace

void EnterPath() {
    OpenDialog(PathPromptText, PathInputWidth, State.PathName);
    State.TypedPath.Length = 0;
    do {
        State.Key = UpperCase(static_cast<char>(NextKey()));
        if (IsPathCharacter(State.Key)) {
            // The status row cleared: the bar with no message on it.
            ShowStatus(TextView{BlankLine.Chars, 0});
            AppendChar(State.TypedPath, State.Key);
            EchoTypedPath();
        } else if (State.Key == BackspaceKey) {
            DropLastChar(State.TypedPath);
            EchoTypedPath();
        } else if (State.Key != EnterKey) {
            ShowStatus(KeysAllowedText);
        }
    } while (State.Key != EnterKey);
    ComposeFullPath();
}

void ComposeFullPath() {
    if (State.TypedPath.Length != 0) SetText(State.PathName, State.TypedPath);
    SetText(State.FullPath, State.DriveSpec);
    AppendText(State.FullPath, State.PathName);
    if (State.FullPath.Chars[State.FullPath.Length - 1] != '\\') AppendChar(State.FullPath, '\\');
    SetText(State.SavesPath, State.FullPath);
}
