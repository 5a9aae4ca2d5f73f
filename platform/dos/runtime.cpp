// What the compiler may call on its own in freestanding code.
#include "platform/types.h"

typedef decltype(sizeof 0) size_t;

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    u8* out = static_cast<u8*>(to);
    const u8* in = static_cast<const u8*>(from);
    while (count--) *out++ = *in++;
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    u8* out = static_cast<u8*>(to);
    const u8* in = static_cast<const u8*>(from);
    if (out < in) {
        while (count--) *out++ = *in++;
    } else {
        while (count--) out[count] = in[count];
    }
    return to;
}

void* memset(void* to, int value, size_t count) {
    u8* out = static_cast<u8*>(to);
    while (count--) *out++ = static_cast<u8>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const u8* x = static_cast<const u8*>(a);
    const u8* y = static_cast<const u8*>(b);
    for (; count--; ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}
}
