// A file name as a terminal is to show it: a name must never drive the
// terminal (an ESC in it could recolour the screen or set the title). Pure,
// so that the native programs and the fuzz target share it; how the locale
// reads bytes comes in as a function.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace term {

// One character as the locale reads it: its length in bytes (0 when the
// bytes at p, at most n of them, start no character of the locale's
// encoding) and whether it is a control character (C0, DEL, C1).
struct Char {
    size_t length;
    bool control;
};
using Reader = Char (*)(const char* p, size_t n);

// Of the n bytes of name, as many as fit in room without cutting a
// character, into out: each byte of a control character, and each byte
// that starts no character, as '?'; every other character as it is.
// Returns how many were done (as many bytes went to out); room must be at
// least a character's longest (16 bytes covers every locale's).
inline size_t shown_name(const char* name, size_t n, char* out, size_t room, Reader read) {
    size_t i = 0;
    while (i < n) {
        const Char c = read(name + i, n - i);
        const size_t len = c.length == 0 || c.length > n - i ? 1 : c.length;
        if (i + len > room) break;
        const bool hide = c.length == 0 || c.length > n - i || c.control;
        for (size_t k = 0; k < len; ++k, ++i) out[i] = hide ? '?' : name[i];
    }
    return i;
}

}  // namespace term
