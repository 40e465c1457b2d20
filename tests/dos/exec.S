# uint16_t dos_exec(const char* name, const void* block): int 21h AX=4B00h.
# Returns 0 or DOS's error code. EXEC may change every register but CS:IP, so
# SS:SP are kept through CS and DS, ES are set back to CS (a .COM has one
# segment).
        .code16
        .text
        .globl  dos_exec
dos_exec:                               # -mregparm=3: name in EAX, block in EDX
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movw    %sp, %cs:saved_sp
        movw    %dx, %bx                # ES:BX the parameter block
        movw    %ax, %dx                # DS:DX the program's name
        movw    $0x4b00, %ax
        int     $0x21
        cli
        movw    %cs, %si
        movw    %si, %ss
        movw    %cs:saved_sp, %sp
        sti
        movw    %si, %ds
        movw    %si, %es
        jc      1f                      # no instruction since int 21h changed CF
        xorw    %ax, %ax
1:      movzwl  %ax, %eax
        movzwl  %sp, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .data
saved_sp:
        .word   0

        .section .note.GNU-stack,"",@progbits
