// VMODE N: sets video mode N (decimal) through INT 10h AH=00h.
// VMODE 50: loads the 8x8 font (INT 10h AX=1112h), 50 rows on VGA.
#include "platform/platform.h"

namespace {
uint16_t number(const char* s) {
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9') v = static_cast<uint16_t>(v * 10 + (*s++ - '0'));
    return v;
}
void int10(uint16_t ax, uint16_t bx) {
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cx", "dx", "si", "di", "memory", "cc");
}
}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    uint16_t n = number(args.v[0]);
    if (n == 50)
        int10(0x1112, 0);
    else
        int10(static_cast<uint16_t>(n & 0xFF), 0);
    return 0;
}
