// For the DOS test tools: the command line a .COM program was started with,
// in its program segment prefix at 80h (length byte, then the characters).
#pragma once
#include "platform/types.h"

inline u8 PspByte(u16 offset) {
    u8 value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(static_cast<u32>(offset)) : "memory");
    return value;
}

inline u8 CommandLength() { return PspByte(0x80); }
inline char CommandChar(u16 index) { return static_cast<char>(PspByte(static_cast<u16>(0x81 + index))); }

// The command line without its blanks, as an ASCIIZ name of at most 127
// characters: the one file name the test tools take.
inline void CommandName(char (&name)[128]) {
    u8 length = CommandLength(), n = 0;
    for (u16 i = 0; i < length && n < 127; ++i) {
        char ch = CommandChar(i);
        if (ch != ' ' && ch != '\r') name[n++] = ch;
    }
    name[n] = 0;
}
