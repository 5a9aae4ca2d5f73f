// What both dialogs share: the prompt box, the input box and the status row.
#include "installer/installer.h"
#include "platform/console.h"
#include "screen/draw.h"

void OpenDialog(const TextView& prompt, u8 inputWidth, const ShortText& shown) {
    DrawBox(Form.PromptBoxRow, static_cast<u8>(prompt.Length + 2), DialogBoxHeight, Red);
    WriteCenteredOn(PromptRow(), prompt);
    ShowStatus(HelpText);
    DrawBox(Form.InputBoxRow, inputWidth, DialogBoxHeight, Blue);
    ShowInput(shown);
}

void ShowInput(TextView text) { WriteCenteredOn(InputRow(), text); }

void ShowWarning(TextView message) {
    SetForeground(Red);
    ShowStatus(message);
    SetForeground(Yellow);
}
