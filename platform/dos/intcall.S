# bool dos_intcall(uint8_t vector): int 21h, or int 10h for vector 10h, with
# AX, BX, CX, DX, SI and DI loaded from dos_regs, and their values after the
# call stored back there. Returns the carry flag as the call left it (DOS:
# set on failure, with the error code in AX). This is the one place that
# knows what an int may change: BP is kept on the stack (some BIOSes lose it
# in a teletype call that scrolls), DS and ES are not touched, and the 32-bit
# registers that compiled code keeps across a call are saved whole.
        .code16
        .section .text.dos_intcall,"ax",@progbits
        .globl  dos_intcall
dos_intcall:                            # -mregparm=3: the vector in AL
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        cmpb    $0x10, %al              # the moves below keep the flags
        movw    dos_regs, %ax
        movw    dos_regs+2, %bx
        movw    dos_regs+4, %cx
        movw    dos_regs+6, %dx
        movw    dos_regs+8, %si
        movw    dos_regs+10, %di
        je      1f
        int     $0x21
        jmp     2f
1:      int     $0x10
2:      movw    %ax, dos_regs           # nor do the moves and pops from here on
        movw    %bx, dos_regs+2
        movw    %cx, dos_regs+4
        movw    %dx, dos_regs+6
        movw    %si, dos_regs+8
        movw    %di, dos_regs+10
        setc    %al
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack,"",@progbits
