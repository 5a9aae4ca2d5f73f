// The 256 characters of code page 437 and their Unicode forms.
#pragma once

extern const char32_t Cp437ToUnicode[256];
// The code page 437 code of a Unicode character, or -1 where it has none.
int UnicodeToCp437(char32_t code);
