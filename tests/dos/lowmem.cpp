// LOWMEM F PROGRAM.COM [ARGS]: runs the program with only F paragraphs left
// free: shrinks its own block to 64 KiB (AH=4Ah), takes all the largest free
// block but F paragraphs into one of its own (AH=48h), then starts the program
// (AX=4B00h) with the rest of the command line. EXEC takes the program's
// environment copy from those F paragraphs too, so its block is somewhat
// smaller: run LOWMEM F LOWMEM.COM to see the size.
// Ends with the program's exit status; 250 when it cannot be started, 251 when
// the memory cannot be arranged.
// LOWMEM alone writes the paragraphs of its own memory block (PSP offset 02h
// minus its segment) and SP as main sees it, in decimal.
#include "common/text.h"
#include "platform/platform.h"

extern "C" uint16_t dos_exec(const char* name, const void* block);  // closeout_exec.S

namespace {

struct ExecBlock {
    uint16_t env;  // 0: a copy of ours
    uint16_t tail_off, tail_seg;
    uint16_t fcb1_off, fcb1_seg;
    uint16_t fcb2_off, fcb2_seg;
};

char g_tail[128];  // length byte, text, 0Dh

// int 21h with AX and BX; returns true when DOS set the carry flag.
bool int21(uint16_t* ax, uint16_t* bx) {
    uint16_t carry;
    asm volatile("int $0x21\n\tsbbw %w0, %w0"
                 : "=S"(carry), "+a"(*ax), "+b"(*bx)
                 :
                 : "cx", "dx", "di", "memory", "cc");
    return carry != 0;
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
    uint16_t top, sp;
    asm volatile("movw 2, %0\n\tmovw %%sp, %1" : "=r"(top), "=r"(sp));  // PSP offset 02h
    char line[16];
    char* p = text::put_decimal(line, static_cast<uint16_t>(top - segment()));
    *p++ = ' ';
    p = text::put_decimal(p, sp);
    p = text::put(p, "\r\n");
    plat::write(plat::kStdout, line, static_cast<uint16_t>(p - line));
    return 0;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count == 0) return report();
    if (args.count < 2) return 1;
    uint16_t leave = number(args.v[0]);

    uint8_t n = 0;
    for (uint8_t i = 2; i < args.count; ++i) {
        g_tail[1 + n++] = ' ';
        for (const char* p = args.v[i]; *p && n < 120; ++p) g_tail[1 + n++] = *p;
    }
    g_tail[0] = static_cast<char>(n);
    g_tail[1 + n] = '\r';

    uint16_t ax = 0x4A00, bx = 0x1000;  // ES is our PSP: keep 64 KiB
    if (int21(&ax, &bx)) return 251;
    ax = 0x4800;
    bx = 0xFFFF;  // fails, with the largest free block in BX
    int21(&ax, &bx);
    // The new block's own MCB takes one paragraph.
    if (bx < leave + 1) return 251;
    ax = 0x4800;
    bx = static_cast<uint16_t>(bx - leave - 1);
    if (bx && int21(&ax, &bx)) return 251;

    uint16_t seg = segment();
    uint16_t tail = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(g_tail));
    ExecBlock block{0, tail, seg, 0x5C, seg, 0x6C, seg};
    if (dos_exec(args.v[1], &block)) return 250;
    ax = 0x4D00;  // AL: the program's exit status
    bx = 0;
    int21(&ax, &bx);
    return static_cast<uint8_t>(ax);
}
