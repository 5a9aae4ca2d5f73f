#include "platform/text.h"

void SetText(ShortText& text, TextView from) {
    text.Length = 0;
    AppendText(text, from);
}

// AppendText and UpperCase are called, not inlined (noinline): a call is
// shorter in INSTALL.COM than a copy of the loop or the test.
__attribute__((noinline)) void AppendText(ShortText& text, TextView tail) {
    for (u8 i = 0; i < tail.Length; ++i) AppendChar(text, tail.Chars[i]);
}

void AppendChar(ShortText& text, char ch) {
    if (text.Length < 255) text.Chars[text.Length++] = ch;
}

void RepeatChar(ShortText& text, char ch, u8 count) {
    text.Length = 0;
    for (u8 left = count; left != 0; --left) AppendChar(text, ch);
}

void DropLastChar(ShortText& text) {
    if (text.Length > 0) --text.Length;
}

__attribute__((noinline)) char UpperCase(char ch) {
    if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch - 'a' + 'A');
    return ch;
}
