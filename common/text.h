// Small text helpers that need no runtime, for both builds.
#pragma once
#include <stdint.h>

namespace text {

// The builtin is worked out when the program is compiled for a message's
// literal text; otherwise it is the C library's strlen (the DOS and
// WebAssembly builds have their own, in platform/dos/libc.cpp).
constexpr uint16_t length(const char* s) { return static_cast<uint16_t>(__builtin_strlen(s)); }

// Writes v in decimal, as many digits as it needs; returns the end. The
// digits before the last come first, by the same division.
inline char* put_decimal(char* out, uint16_t v) {
    if (v >= 10) out = put_decimal(out, static_cast<uint16_t>(v / 10));
    *out = static_cast<char>('0' + v % 10);
    return out + 1;
}

// Copies a zero-terminated text, without its zero; returns the end.
inline char* put(char* out, const char* s) {
    while (*s) *out++ = *s++;
    return out;
}

}  // namespace text
