// Turns the bytes a terminal sends into the key words a PC keyboard BIOS
// gives: scan code in the high byte, character code in the low byte (0 for
// keys without a character). Pure, so it can be fed bytes in tests.
#pragma once
#include <vector>

#include "platform/types.h"

// Ctrl-C: the PC's Ctrl-Break, reported apart from the keys.
const int BreakKey = -1;
// Ctrl-Z: suspends the program, as in any full-screen terminal program.
const int SuspendKey = -2;

struct KeyDecoder {
    u8 Pending[32];
    int Length = 0;
    // Bytes still expected of a UTF-8 character, and the range the next one
    // must be in.
    int Utf8Left = 0;
    char32_t Utf8Code = 0;
    u8 Utf8Low = 0x80, Utf8High = 0xBF;
    // A terminal sends the bytes of one key within this time of each other:
    // an Esc followed by silence this long is the Esc key, not the start of
    // a sequence or of Alt with a key.
    int EscapeWaitMs = 50;
    // What the terminal's keypad Enter sends (terminfo's kent) when that is
    // an escape sequence: Enter, like ESC O M, CR and LF.
    u8 KeypadEnter[8] = {27, 'O', 'M', 0};
};

// Takes a terminal's kent for the decoder's KeypadEnter; one that is no
// escape sequence, or too long, leaves ESC O M.
void SetKeypadEnter(KeyDecoder& decoder, const char* kent);

// Feeds one byte; complete keys (or BreakKey) are appended to keys.
void DecodeByte(KeyDecoder& decoder, u8 byte, std::vector<int>& keys);
// Called when no byte has come for quietMs milliseconds: from EscapeWaitMs
// on, an Esc on its own is the Esc key, and an unfinished sequence is dropped.
void DecodeTimeout(KeyDecoder& decoder, int quietMs, std::vector<int>& keys);
// Forgets a sequence or character begun, keeping the settings.
void DropPendingBytes(KeyDecoder& decoder);
// True while a started sequence waits for more bytes.
bool DecoderWaiting(const KeyDecoder& decoder);
