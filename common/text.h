// Small text helpers that need no runtime, for both builds.
#pragma once
#include <stdint.h>

namespace text {

constexpr uint16_t length(const char* s) {
    uint16_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Writes v in decimal, as many digits as it needs; returns the end.
inline char* put_decimal(char* out, uint16_t v) {
    char digits[5];
    uint8_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v = static_cast<uint16_t>(v / 10);
    } while (v);
    while (n) *out++ = digits[--n];
    return out;
}

// Copies a zero-terminated text, without its zero; returns the end.
inline char* put(char* out, const char* s) {
    while (*s) *out++ = *s++;
    return out;
}

}  // namespace text
