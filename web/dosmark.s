# DOSMARK MARK, run by the DOS page once at start, so that the page can find
# the emulated PC's memory inside DOSBox's: the 16 characters after the
# command tail's blanks, each complemented, to 0040:00F0 (the BIOS data
# area's inter-application bytes, which no BIOS or DOS call touches) and, in
# reverse order, to B800:7FEF down to 7FE0 (the end of the colour text
# window, past the cells of its last page). Complemented, the mark is not
# the command line that DOSBox keeps as text.
        .code16
        .arch   i8086
        .text
        .globl  _start
_start:
        cld
        movw    $0x81, %si
1:      lodsb
        cmpb    $0x20, %al
        je      1b
        decw    %si
        movw    %si, %bx
        movw    $0x40, %ax
        movw    %ax, %es
        movw    $0xf0, %di
        movw    $16, %cx
2:      lodsb
        notb    %al
        stosb
        loop    2b
        movw    %bx, %si
        movw    $0xb800, %ax
        movw    %ax, %es
        movw    $0x7fef, %di
        movw    $16, %cx
3:      lodsb
        notb    %al
        movb    %al, %es:(%di)
        decw    %di
        loop    3b
        movw    $0x4c00, %ax
        int     $0x21
