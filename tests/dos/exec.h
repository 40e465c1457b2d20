// Starting a program from a DOS test helper: int 21h AX=4B00h with the rest
// of the helper's command line as the program's tail.
#pragma once
#include "platform/platform.h"

extern "C" uint16_t dos_exec(const char* name, const void* block);  // exec.S

namespace child {

struct ExecBlock {
    uint16_t env;  // 0: a copy of ours
    uint16_t tail_off, tail_seg;
    uint16_t fcb1_off, fcb1_seg;
    uint16_t fcb2_off, fcb2_seg;
};

// Runs name with args.v[first...] as its command tail. False when it cannot
// be started; otherwise *status is its exit status (AH=4Dh).
inline bool run(const char* name, plat::Args args, uint8_t first, uint8_t* status) {
    static char tail[128];  // length byte, text, 0Dh
    uint8_t n = 0;
    for (uint8_t i = first; i < args.count; ++i) {
        tail[1 + n++] = ' ';
        for (const char* p = args.v[i]; *p && n < 120; ++p) tail[1 + n++] = *p;
    }
    tail[0] = static_cast<char>(n);
    tail[1 + n] = '\r';

    uint16_t seg;
    asm("movw %%ds, %0" : "=r"(seg));
    uint16_t off = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail));
    ExecBlock block{0, off, seg, 0x5C, seg, 0x6C, seg};  // the FCBs: our PSP's
    if (dos_exec(name, &block)) return false;
    uint16_t ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "dx", "memory", "cc");
    *status = static_cast<uint8_t>(ax);
    return true;
}

}  // namespace child
