// HOOK21 R | K NAME | N [DIGITS] | W [NAME...] | C | D | U: hooks int 21h and stays resident,
// to bring about for the programs run after it what a batch cannot:
//   R       a read (AH=3Fh) on any handle from 5 up, the files a program
//           opens itself, fails with error 1Eh (read fault), as a bad
//           sector answered with Fail does;
//   K NAME  the first read on handle 0 (the key from a redirected standard
//           input) first makes NAME holding "LATE": a file that appears
//           while the program waits for its key;
//   N       a rename (AH=56h) fails with error 5 (access denied): each of
//           the next 16, or with DIGITS (N 23) the renames of those numbers,
//           counted from 1 after the hook is in place (1 to 9);
//   W       an open for writing (AH=3Dh, AL 1 or 2) of a read-only file
//           fails with error 5, as DOS refuses it (DOSBox-X opens it); each
//           NAME is made read-only first (AX=4301h, what ATTRIB +R does:
//           DOSBox-X's ATTRIB itself brings the emulator down now and then);
//   C       a close (AH=3Eh) of any handle from 5 up is made, then fails with
//           error 1Fh (general failure), as when writing back the file's
//           buffers or its directory entry is answered with Fail;
//   D       device information (AX=4400h) of any handle from 5 up fails with
//           error 1, leaving in DX a device's bit (80h) that must not be read;
//   U       takes the hook away again and frees the resident copy.
// Ends with 0; 1 for a bad command line, or U with no hook of ours there.
// (Run as a parent that EXECs the program instead, the helper's own end went
// astray under DOSBox 0.74: ERRORLEVEL 0, or the helper started again.)
#include "platform/platform.h"

// Defined in the asm below, so that the compiler cannot drop or rename them.
extern "C" {
extern uint8_t hook_mode;    // 'R', 'K', 'N', 'W', 'C', 'D', or 0 once K has made its file
extern uint16_t hook_name;   // K: the name, DS-relative
extern uint16_t hook_fails;  // N: bit 0 for the next rename, shifted out at each
void hook21();
}

// The handler runs on the caller's stack with the caller's DS: its data is
// reached through CS, which is ours.
asm(R"(
        .code16
        .text
hook21:
        cmpb    $0x56, %ah
        jne     1f
        cmpb    $'N', %cs:hook_mode
        jne     9f
        shrw    %cs:hook_fails
        jnc     9f
        movw    $5, %ax
        stc
        lret    $2
1:      cmpb    $0x3f, %ah
        jne     4f
        cmpb    $'R', %cs:hook_mode
        jne     2f
        cmpw    $5, %bx
        jb      9f
        movw    $0x1e, %ax
        stc
        lret    $2                      # the caller's flags, with CF set
2:      cmpb    $'K', %cs:hook_mode
        jne     9f
        testw   %bx, %bx
        jnz     9f
        movb    $0, %cs:hook_mode
        pushal
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x3c00, %ax
        xorw    %cx, %cx
        movw    hook_name, %dx
        int     $0x21
        jc      3f
        movw    %ax, %bx
        movw    $0x4000, %ax
        movw    $4, %cx
        movw    $late, %dx
        int     $0x21
        movw    $0x3e00, %ax
        int     $0x21
3:      popw    %ds
        popal
        jmp     9f
4:      cmpb    $0x3d, %ah
        jne     6f
        cmpb    $'W', %cs:hook_mode
        jne     9f
        testb   $3, %al
        jz      9f
        pushw   %ax
        pushw   %cx
        movw    $0x4300, %ax            # the file's attributes, DS:DX as given
        pushfw
        lcallw  *%cs:hook_old
        jc      5f                      # no such file: the open answers
        testb   $1, %cl
        jz      5f
        popw    %cx
        popw    %ax
        movw    $5, %ax
        stc
        lret    $2
5:      popw    %cx
        popw    %ax
9:      ljmp    *%cs:hook_old
6:      cmpb    $0x3e, %ah
        jne     7f
        cmpb    $'C', %cs:hook_mode
        jne     9b
        cmpw    $5, %bx
        jb      9b
        pushfw
        lcallw  *%cs:hook_old           # the close is made
        movw    $0x1f, %ax
        stc
        lret    $2
7:      cmpw    $0x4400, %ax
        jne     9b
        cmpb    $'D', %cs:hook_mode
        jne     9b
        cmpw    $5, %bx
        jb      9b
        movw    $0x80, %dx
        movw    $1, %ax
        stc
        lret    $2
late:   .ascii  "LATE"

        .data
        .globl  hook_mode, hook_name, hook_fails
hook_mode:      .byte   0
hook_name:      .word   0
hook_fails:     .word   0xffff
hook_old:       .word   0, 0            # the previous int 21h vector: offset, segment
        .text
)");

namespace {

void install() {
    asm volatile(
        "pushw %%es\n\tmovw $0x3521, %%ax\n\tint $0x21\n\tmovw %%bx, hook_old\n\tmovw %%es, hook_old+2\n\t"
        "popw %%es\n\tmovw $0x2521, %%ax\n\tmovw $hook21, %%dx\n\tint $0x21"
        :
        :
        : "ax", "bx", "dx", "memory", "cc");
}

// Puts back the vector that the resident copy at segment seg keeps (the
// same program, so its hook_old lies at the same offset) and frees it.
bool uninstall() {
    uint16_t off, seg;
    asm volatile("pushw %%es\n\tmovw $0x3521, %%ax\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(off), "=r"(seg)
                 :
                 : "ax", "memory", "cc");
    if (off != static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&hook21))) return false;
    asm volatile(
        "pushw %%ds\n\tmovw %w0, %%ds\n\tmovw $0x2521, %%ax\n\tldsw hook_old, %%dx\n\tint $0x21\n\t"
        "popw %%ds\n\tpushw %%es\n\tmovw %w0, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\tpopw %%es"
        :
        : "r"(seg)
        : "ax", "dx", "memory", "cc");
    return true;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    hook_mode = static_cast<uint8_t>(args.v[0][0]);
    if (hook_mode == 'U') return uninstall() ? 0 : 1;
    if (hook_mode == 'K') {
        if (args.count < 2) return 1;
        hook_name = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(args.v[1]));
    } else if (hook_mode == 'N' && args.count > 1) {
        hook_fails = 0;
        for (const char* d = args.v[1]; *d; ++d) {
            if (*d < '1' || *d > '9') return 1;
            hook_fails = static_cast<uint16_t>(hook_fails | 1u << (*d - '1'));
        }
    } else if (hook_mode == 'W') {
        for (uint8_t i = 1; i < args.count; ++i)
            asm volatile("int $0x21"
                         :
                         : "a"(0x4301), "c"(1),
                           "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(args.v[i])))
                         : "memory", "cc");
    } else if (hook_mode != 'R' && hook_mode != 'N' && hook_mode != 'C' && hook_mode != 'D') {
        return 1;
    }
    install();
    // AH=31h: end, keeping our 64 KiB (the hook, its data and the name).
    asm volatile("int $0x21" : : "a"(0x3100), "d"(0x1000) : "memory");
    return 1;
}
