// VMODE N: sets video mode N (decimal) through INT 10h AH=00h.
// VMODE 50: loads the 8x8 font (INT 10h AX=1112h), 50 rows on VGA.
// VMODE N P R: then shows display page P (AH=05h) with its cursor at the
// start of row R (AH=02h), the cursors of the other pages where they were.
#include "platform/platform.h"

namespace {
uint16_t number(const char* s) {
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9') v = static_cast<uint16_t>(v * 10 + (*s++ - '0'));
    return v;
}
void int10(uint16_t ax, uint16_t bx, uint16_t dx = 0) {
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "cx", "si", "di", "memory", "cc");
}
}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    uint16_t n = number(args.v[0]);
    if (n == 50)
        int10(0x1112, 0);
    else
        int10(static_cast<uint16_t>(n & 0xFF), 0);
    if (args.count >= 3) {
        const auto page = static_cast<uint8_t>(number(args.v[1]));
        int10(static_cast<uint16_t>(0x0500 | page), 0);
        int10(0x0200, static_cast<uint16_t>(page << 8), static_cast<uint16_t>(number(args.v[2]) << 8));
    }
    return 0;
}
