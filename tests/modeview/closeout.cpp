// CLOSEOUT PROGRAM.COM [ARGS]: closes standard output, then runs the program
// with the rest of the command line (it inherits the closed handle) and ends
// with its exit status; 250 when the program cannot be started.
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

uint16_t int21(uint16_t ax, uint16_t bx) {
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "cx", "dx", "si", "di", "memory", "cc");
    return ax;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    uint8_t n = 0;
    for (uint8_t i = 1; i < args.count; ++i) {
        g_tail[1 + n++] = ' ';
        for (const char* p = args.v[i]; *p && n < 120; ++p) g_tail[1 + n++] = *p;
    }
    g_tail[0] = static_cast<char>(n);
    g_tail[1 + n] = '\r';

    int21(0x4A00, 0x1000);  // keep our 64 KiB, free the rest for the child
    plat::close(plat::kStdout);
    uint16_t seg;
    asm("movw %%ds, %0" : "=r"(seg));
    uint16_t tail = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(g_tail));
    ExecBlock block{0, tail, seg, 0x5C, seg, 0x6C, seg};
    if (dos_exec(args.v[0], &block)) return 250;
    return static_cast<uint8_t>(int21(0x4D00, 0));  // AL: the child's exit status
}
