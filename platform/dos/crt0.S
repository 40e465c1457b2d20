# Start-up of a .COM program. DOS enters at 0100h with CS = DS = ES = SS =
# the PSP segment and SP near FFFEh.
        .code16
        .section .text.start,"ax",@progbits
        .globl _start
_start:
        cld
        movzwl  %sp, %esp               # compiled code addresses the stack through ESP
        movw    $__bss_start, %di       # DOS does not clear .bss; a previous run's bytes stay there
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_main                # returns the exit status in AL
        movzbl  %al, %eax               # the status, in EAX (-mregparm=3) and on the stack
        pushl   %eax
        calll   dos_exit                # a separate object's symbol, so a test build can wrap it

# INT 23h (Ctrl-C, Ctrl-Break). DS is not ours inside an interrupt, so the
# status is read through CS, which is.
        .text
        .globl  dos_break_handler
dos_break_handler:
        movb    %cs:dos_break_status, %al
        movb    $0x4c, %ah
        int     $0x21

        .data
        .globl  dos_break_status
dos_break_status:
        .byte   255

        .section .note.GNU-stack,"",@progbits
