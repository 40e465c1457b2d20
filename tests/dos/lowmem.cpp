// LOWMEM F PROGRAM.COM [ARGS]: runs the program with only F paragraphs free
// for it. It shrinks its own block to 64 KiB (AH=4Ah) and takes the rest of
// memory (AH=48h) in three blocks: a hole of F paragraphs, a 64 KiB canary
// block right after it, filled with zeros, and all that is left. It frees the
// hole and starts the program (AX=4B00h) with the rest of the command line:
// EXEC puts the environment copy and the program's block in the hole, so the
// program's block is a few paragraphs smaller than F (run LOWMEM F LOWMEM.COM
// to see its size) and the canary lies just past it.
// Ends with the program's exit status; 252 when a byte of the canary was
// changed, 250 when the program cannot be started, 251 when the memory cannot
// be arranged.
// LOWMEM alone writes the paragraphs of its own memory block (PSP offset 02h
// minus its segment), in decimal.
#include "common/text.h"
#include "platform/platform.h"
#include "tests/dos/exec.h"

namespace {

// int 21h with AX and BX; returns true when DOS set the carry flag.
bool int21(uint16_t* ax, uint16_t* bx) {
    uint16_t carry;
    asm volatile("int $0x21\n\tsbbw %w0, %w0"
                 : "=S"(carry), "+a"(*ax), "+b"(*bx)
                 :
                 : "cx", "dx", "di", "memory", "cc");
    return carry != 0;
}

// The 64 KiB at seg:0, filled with zeros.
void zero_fill(uint16_t seg) {
    asm volatile(
        "pushw %%es\n\tmovw %w0, %%es\n\txorw %%di, %%di\n\txorw %%ax, %%ax\n\t"
        "movw $0x8000, %%cx\n\trep stosw\n\tpopw %%es"
        :
        : "r"(seg)
        : "ax", "cx", "di", "memory");
}
// True when the words [from, end) at seg:0 are all zero.
bool all_zero(uint16_t seg, uint16_t from, uint16_t end) {
    if (from >= end) return true;
    uint8_t zero;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\txorw %%ax, %%ax\n\trepe scasw\n\tsete %0\n\tpopw %%es"
                 : "=q"(zero)
                 : "r"(seg), "D"(static_cast<uint16_t>(from * 2)), "c"(static_cast<uint16_t>(end - from))
                 : "ax", "memory", "cc");
    return zero != 0;
}

uint16_t peek_word(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0" : "=r"(v) : "r"(seg), "r"(uint32_t{off}) : "memory");
    return v;
}

// The canary after the program's block: zero but for what DOSBox's loader
// itself writes when the block is smaller than 64 KiB. It starts a .COM with
// SP = FFFEh and a RETF: the zero word at PSP:FFFEh (which does not show) and
// the program's CS:IP (PSP, 0100h) at PSP:FFFAh. The program's PSP is found
// by that word.
bool canary_intact(uint16_t canary) {
    for (uint16_t back = 1; back < 0x1000; ++back) {
        uint16_t psp = static_cast<uint16_t>(canary - back);
        auto cs_word = static_cast<uint16_t>(0xFFFC - back * 16);  // PSP:FFFCh in the canary
        if (peek_word(canary, cs_word) == psp &&
            peek_word(canary, static_cast<uint16_t>(cs_word - 2)) == 0x100) {
            uint16_t w = static_cast<uint16_t>(cs_word / 2 - 1);
            return all_zero(canary, 0, w) && all_zero(canary, static_cast<uint16_t>(w + 2), 0x8000);
        }
    }
    return all_zero(canary, 0, 0x8000);
}

// AH=48h: a block of paras paragraphs; its segment, or 0.
uint16_t allocate(uint16_t paras) {
    uint16_t ax = 0x4800, bx = paras;
    return int21(&ax, &bx) ? 0 : ax;
}

uint16_t number(const char* s) {
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9') v = static_cast<uint16_t>(v * 10 + (*s++ - '0'));
    return v;
}

uint16_t segment() {
    uint16_t seg;
    asm("movw %%ds, %0" : "=r"(seg));
    return seg;
}

uint8_t report() {
    uint16_t top;
    asm volatile("movw 2, %0" : "=r"(top));  // PSP offset 02h
    char line[8];
    char* p = text::put_decimal(line, static_cast<uint16_t>(top - segment()));
    p = text::put(p, "\r\n");
    plat::write(plat::kStdout, line, static_cast<uint16_t>(p - line));
    return 0;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count == 0) return report();
    if (args.count < 2) return 1;
    uint16_t leave = number(args.v[0]);

    uint16_t ax = 0x4A00, bx = 0x1000;  // ES is our PSP: keep 64 KiB
    if (int21(&ax, &bx)) return 251;
    uint16_t hole = allocate(leave);
    uint16_t canary = allocate(0x1000);
    if (!hole || !canary) return 251;
    zero_fill(canary);  // DOSBox's loader also writes a zero word at PSP:FFFEh
    ax = 0x4800;
    bx = 0xFFFF;  // fails, with the largest free block in BX
    int21(&ax, &bx);
    if (bx && !allocate(bx)) return 251;
    ax = 0x4900;  // ES: the block to free
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "r"(hole)
                 : "bx", "cx", "dx", "memory", "cc");

    uint8_t status;
    if (!child::run(args.v[1], args, 2, &status)) return 250;
    return canary_intact(canary) ? status : 252;
}
