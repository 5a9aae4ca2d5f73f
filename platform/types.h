// Fixed-width integer names shared by every part of the installer. The core is
// compiled both for Linux and as 16-bit MS-DOS code, so it relies on nothing
// but the compiler's own built-in types.
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed int i32;
typedef unsigned long long u64;

static_assert(sizeof(u16) == 2 && sizeof(u32) == 4 && sizeof(u64) == 8, "integer widths");
