// The installer's fixed full-screen form: its rows, colours and title.
// Positions are absolute; nothing remembers what is on the screen. The
// routines that draw it are in screen/draw.h.
#pragma once
#include "platform/text.h"

// The form's rows. Between the title and the status row lie the rows of
// the shaded background; every dialog opens a prompt box of three rows over
// it, with its text on the box's middle row, and an input box below. The
// 8-by-8 font gives 43 or 50 rows, where the form takes rows 1 to 43; a
// display without that font (CGA, Tandy, PCjr) keeps 25 rows, and there the
// same form is placed on them: the status row is the bottom row and the boxes
// move up. Placed this way the path typed, written on from the input row
// when it is too long to be centred, wraps onto at most the three rows below
// it and never reaches the status row.
struct FormLayout {
    u8 StatusRow;          // the form's last row
    u8 PromptBoxRow;       // also the top of the result box
    u8 InputBoxRow;
    u8 ErrorBoxFillCount;  // FillRows count that gives the background back under the error box
};
const FormLayout TallForm = {43, 15, 22, 22};  // 43 or 50 rows: the error box repaints rows 15 to 37
const FormLayout ShortForm = {25, 7, 14, 17};   // 25 rows: it repaints rows 7 to 24
// The layout of the form on the screen as it is now, chosen when the form is
// drawn (DrawMainScreen).
extern FormLayout Form;
// The layout for a screen of the given rows.
inline const FormLayout& FormLayoutFor(u8 rows) { return rows < TallForm.StatusRow ? ShortForm : TallForm; }

const u8 TitleRow = 1;
inline u8 PromptRow() { return static_cast<u8>(Form.PromptBoxRow + 1); }  // the prompt, or the result message
inline u8 InputRow() { return static_cast<u8>(Form.InputBoxRow + 1); }    // the drive shown, or the path typed
const u8 DialogBoxHeight = 3;
const u8 ResultBoxHeight = 4;
// FillRows count that gives the background back under the dialogs and the
// success box: 14 rows from the prompt box's top (15 to 28, or 7 to 20),
// over both boxes and the longest path typed.
const u8 DialogFillCount = 13;
const char ShadeChar = static_cast<char>(177);  // code page 437 medium shade

const u8 Black = 0;
const u8 Blue = 1;
const u8 Green = 2;
const u8 Red = 4;
const u8 LightGrey = 7;
const u8 Yellow = 14;

// The attribute of a foreground (0 to 15) on a background (0 to 7), not
// blinking: what SetForeground and SetBackground give together, set in one
// store where the drawing knows both.
constexpr u8 Attr(u8 foreground, u8 background) { return static_cast<u8>(background << 4 | foreground); }
// Box shadows: shade characters in blue on black.
const u8 ShadowAttr = Attr(Blue, Black);

const TextView TitleText = Lit("MORVEL-INSTALLATION");
