// ShortText: a text of at most 255 code page 437 characters held with its
// length. Its layout (length byte, then the characters) is exactly one
// 256-byte record of the configuration file.
#pragma once
#include "platform/types.h"

// A read-only view of characters owned elsewhere: a ShortText or a literal.
// Constant texts are kept as views so the DOS program does not carry a
// 256-byte record for every message.
struct TextView {
    const char* Chars;
    u8 Length;
};

struct ShortText {
    u8 Length;
    char Chars[255];

    operator TextView() const { return TextView{Chars, Length}; }
};

static_assert(sizeof(ShortText) == 256, "a ShortText is one 256-byte record");

// A view of a string literal; the literal may not exceed 255 characters.
template <unsigned N>
constexpr TextView Lit(const char (&chars)[N]) {
    static_assert(N >= 1 && N - 1 <= 255, "text too long for a ShortText");
    return TextView{chars, static_cast<u8>(N - 1)};
}

void SetText(ShortText& text, TextView from);
// Joining keeps only the first 255 characters.
void AppendText(ShortText& text, TextView tail);
void AppendChar(ShortText& text, char ch);
// Fills text with count copies of ch (count is at most 255).
void RepeatChar(ShortText& text, char ch, u8 count);
// Drops the last character; an empty text stays empty.
void DropLastChar(ShortText& text);
// a to z as A to Z; every other character as it is.
char UpperCase(char ch);
