// What both dialogs share: the prompt box, the input box and the status row.
#include "installer/installer.h"
#include "platform/console.h"
#include "screen/draw.h"

void DrawPromptBox(const TextView& text, u8 height, u8 colour) {
    DrawBox(Form.PromptBoxRow, static_cast<u8>(text.Length + 2), height, colour);
    WriteCenteredOn(PromptRow(), text);
}

void OpenDialog(const TextView& prompt, u8 inputWidth, const ShortText& shown) {
    DrawPromptBox(prompt, DialogBoxHeight, Red);
    ShowStatus(HelpText);
    DrawBox(Form.InputBoxRow, inputWidth, DialogBoxHeight, Blue);
    ShowInput(shown);
}

void ShowInput(const ShortText& text) { WriteCenteredOn(InputRow(), text); }

void ShowWarning(TextView message) {
    SetForeground(Red);
    ShowStatus(message);
    SetForeground(Yellow);
}
