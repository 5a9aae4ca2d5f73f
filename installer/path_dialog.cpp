#include "installer/installer.h"
#include "platform/console.h"
#include "screen/draw.h"

bool IsPathCharacter(char key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == '\\' || key == '_';
}

namespace {

// Clears the echo area of the input box and shows the typed text centred.
void EchoTypedPath() {
    RepeatChar(BlankLine, ' ', PathEchoWidth);
    ShowInput(BlankLine);
    WriteCentered(State.TypedPath);
}

}  // namespace

void EnterPath() {
    OpenDialog(PathPromptText, PathInputWidth, State.PathName);
    State.TypedPath.Length = 0;
    do {
        State.Key = UpperCase(static_cast<char>(NextKey()));
        if (State.Key != EnterKey && IsPathCharacter(State.Key)) {
            BuildBlankLine();
            ShowStatus(BlankLine);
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
