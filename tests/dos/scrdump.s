# SCRDUMP FILE: writes the text screen to FILE for the tests to read, in 8086
# code, so that it runs on any PC: four bytes, the BIOS's video mode (0449h), columns (044Ah) and
# rows-minus-one (0484h) and what INT 10h AH=12h BL=10h leaves in BL (10h
# when there is no EGA BIOS), then 8,000 bytes (80 x 50 cells) of the text
# buffer the mode selects: B000h for mode 7, B800h otherwise. Status 0, or 1
# when the file cannot be written.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        movw    $0x81, %si              # the command tail: blanks, then the name
1:      lodsb
        cmpb    $0x20, %al
        je      1b
        leaw    -1(%si), %dx
2:      cmpb    $0x20, %al
        jbe     3f
        lodsb
        jmp     2b
3:      movb    $0, -1(%si)             # the name ends at the first byte <= 20h

        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movw    0x49, %ax               # mode and columns
        movb    0x84, %cl
        popw    %ds
        movw    %ax, head
        movb    %cl, head+2
        movw    $0x1200, %ax
        movw    $0x10, %bx
        pushw   %bp                     # some BIOSes lose BP
        pushw   %dx
        int     $0x10
        popw    %dx
        popw    %bp
        movb    %bl, head+3

        movb    $0x3c, %ah              # create FILE
        xorw    %cx, %cx
        int     $0x21
        jc      fail
        movw    %ax, %bx
        movb    $0x40, %ah
        movw    $4, %cx
        movw    $head, %dx
        int     $0x21
        jc      fail
        movw    $0xb800, %ax
        cmpb    $7, head
        jne     4f
        movb    $0xb0, %ah
4:      movw    %ax, %ds
        movb    $0x40, %ah              # the cells, from DS:0
        movw    $8000, %cx
        xorw    %dx, %dx
        int     $0x21
        pushw   %cs
        popw    %ds
        jc      fail
        movb    $0x3e, %ah
        int     $0x21
        jc      fail
        movw    $0x4c00, %ax
        int     $0x21
fail:   movw    $0x4c01, %ax
        int     $0x21
head:   .byte   0, 0, 0, 0
