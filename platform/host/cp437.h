// The 256 characters of code page 437 and their Unicode forms.
#pragma once
#include <string>

extern const char32_t Cp437ToUnicode[256];
// The code page 437 code of a Unicode character, or -1 where it has none.
int UnicodeToCp437(char32_t code);

// Well-formed UTF-8: the continuation bytes a lead byte takes (1 to 3), or
// 0 for a byte that starts no character (a continuation byte, C0, C1, F5 to
// FF, or a plain ASCII byte). The first continuation byte must lie between
// low and high, which refuses overlong forms (E0 80-9F, F0 80-8F),
// surrogates (ED A0-BF) and values above U+10FFFF (F4 90-BF); the others
// between 80h and BFh.
int Utf8Lead(unsigned char lead, unsigned char& low, unsigned char& high);

// The name a host folder or file name (UTF-8) has on DOS: each character
// as its code page 437 code, in upper case as MS-DOS makes names (ü is
// 9Ah, é is E). False where a character has no code there, or only the
// picture of a control code, or the name is not well-formed UTF-8.
bool DosFormOfHostName(const std::string& host, std::string& dos);
// The host name a DOS name stands for when it is looked up or made: each
// code page 437 character as UTF-8 (plain ASCII stays as it is).
std::string HostFormOfDosName(const std::string& dos);
