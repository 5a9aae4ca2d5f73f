#include "installer/installer.h"
#include "platform/console.h"
#include "screen/layout.h"

bool IsPathCharacter(char key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == '\\' || key == '_';
}

namespace {

// Clears the echo area of the input box and shows the typed text centred.
void EchoTypedPath() {
    MoveCursor(1, 23);
    RepeatChar(BlankLine, ' ', PathEchoWidth);
    WriteCentered(BlankLine);
    WriteCentered(State.TypedPath);
}

}  // namespace

void EnterPath() {
    DrawBox(15, static_cast<u8>(PathPromptText.Length + 2), 3, Red);
    MoveCursor(1, 16);
    WriteCentered(PathPromptText);
    ShowStatus(HelpText);
    DrawBox(22, 60, 3, Blue);
    MoveCursor(1, 23);
    WriteCentered(State.PathName);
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
