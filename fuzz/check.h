// What the fuzz targets share: a check that always holds, even in Release,
// and a region of memory with guard bytes around it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz {

// N bytes with kGuard canary bytes on each side, all filled with a pattern
// beforehand so that a byte left unwritten shows too.
template <size_t N>
struct Guarded {
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kCanary = 0xA5;
    alignas(16) uint8_t raw[kGuard + N + kGuard];

    Guarded() { std::memset(raw, kCanary, sizeof raw); }
    uint8_t* data() { return raw + kGuard; }
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (raw[i] != kCanary || raw[kGuard + N + i] != kCanary) return false;
        return true;
    }
};

}  // namespace fuzz
