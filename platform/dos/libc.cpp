// The few routines that GCC may call on its own in freestanding code, and
// memchr and strlen, which the entry conversion and the messages call.
#include <stddef.h>

extern "C" {

void* memcpy(void* d, const void* s, size_t n) {
    auto* dp = static_cast<unsigned char*>(d);
    const auto* sp = static_cast<const unsigned char*>(s);
    while (n--) *dp++ = *sp++;
    return d;
}

void* memmove(void* d, const void* s, size_t n) {
    auto* dp = static_cast<unsigned char*>(d);
    const auto* sp = static_cast<const unsigned char*>(s);
    if (dp < sp) {
        while (n--) *dp++ = *sp++;
    } else {
        while (n--) dp[n] = sp[n];
    }
    return d;
}

void* memset(void* d, int c, size_t n) {
    auto* dp = static_cast<unsigned char*>(d);
    while (n--) *dp++ = static_cast<unsigned char>(c);
    return d;
}

void* memchr(const void* s, int c, size_t n) {
    const auto* sp = static_cast<const unsigned char*>(s);
    for (; n; --n, ++sp)
        if (*sp == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(sp);
    return nullptr;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* ap = static_cast<const unsigned char*>(a);
    const auto* bp = static_cast<const unsigned char*>(b);
    for (; n; --n, ++ap, ++bp)
        if (*ap != *bp) return *ap - *bp;
    return 0;
}

}  // extern "C"
