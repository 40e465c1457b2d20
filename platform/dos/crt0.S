# Start-up of a .COM program. DOS enters at 0100h with CS = DS = ES = SS =
# the PSP segment and SP = FFFEh.
#
# The build includes this file once per program, after defining:
#   PROGRAM_NAME   the name the refusals print, as a string
#   DOS_MAJOR      the DOS version the program needs (DOS_MAJOR.0)
#   DOS_TEXT       that version as text, e.g. "3.0"
#   REFUSE_STATUS  the exit status of a refusal
#
# Up to the verdict below, the code is 8086 code: the 386 test must run on
# whatever processor the machine has. See NOTES.md.
#undef i386                             /* the preprocessor's, not gas's ".arch i386" */
// The low byte of an address in 0100h-01FFh (_start is 0100h, com.ld says
// so; gas refuses a value above FFh).
#define LOW(text) (text - _start)

        .code16
        .arch   i8086
        .section .text.start,"ax",@progbits
        .globl _start
_start:
        # PSP offset 02h: the segment just past our memory block. DOSBox sets
        # SP to FFFEh even when the block is smaller, so the program needs the
        # whole 64 KiB segment. Nothing is pushed before this test.
        movw    %cs, %ax
        addw    $0x1000, %ax
        movw    $need_memory, %dx       # DH stays 01h: the texts lie in 0100h-01FFh
        cmpw    2, %ax
        ja      refuse_low

        movb    $0x30, %ah
        int     $0x21                   # AL = major version; 0 on DOS 1
        movb    $LOW(need_dos), %dl
        cmpb    $DOS_MAJOR, %al
        jb      refuse

        # FLAGS bits 12-15, after trying to set them: all set on the 8086 and
        # 80186, all clear on a 286 in real mode; on a 386 bit 15 stays clear
        # and bits 12-14 (IOPL, NT) take the new value.
        pushf
        pushf
        popw    %ax
        orb     $0xf0, %ah
        pushw   %ax
        popf
        pushf
        popw    %ax
        popf                            # the flags as DOS gave them
        movb    $LOW(need_386), %dl
        andb    $0xf0, %ah
        jz      refuse                  # 286
        js      refuse                  # 8086, 80186

        .arch   i386
        .globl  guards_passed           # a 386: from here on, any 386 code
guards_passed:
        cld
        movzwl  %sp, %esp               # compiled code addresses the stack through ESP
        movw    $__bss_start, %di       # DOS does not clear .bss; a previous run's bytes stay there
        movw    $__bss_size, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_main                # returns the exit status in AL
        jmp     dos_exit                # a separate object's symbol, so a test build can wrap it

        .arch   i8086
# One line, "NAME needs WHAT", through AH=09h, which DOS 1 has too. On DOS 1,
# AH=4Ch is an unknown function, which returns: int 20h ends the program there.
refuse_low:
        movw    $0x100, %sp             # the top of the PSP: nothing past the image is touched
refuse:
        pushw   %dx
        movb    $LOW(needs), %dl
        movb    $0x09, %ah
        int     $0x21
        popw    %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $(0x4c00 | REFUSE_STATUS), %ax
        int     $0x21
        int     $0x20

needs:          .ascii  PROGRAM_NAME, " needs $"
need_386:       .ascii  "a 386\r\n$"
need_dos:       .ascii  "DOS ", DOS_TEXT, "\r\n$"
need_memory:    .ascii  "64 KiB\r\n$"

        .arch   i386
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
