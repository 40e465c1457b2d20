/* A .COM image: one 64 KiB segment, loaded at offset 0100h of the PSP segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

__psp_tail = 0x80;   /* command tail in the PSP */

SECTIONS
{
    . = 0x100;
    .text   : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data   : { *(.data .data.*) }
    /* Nothing walks .init_array: a static constructor would never run. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported")
    __image_end = .;
    __bss_start = .;
    .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
    __bss_end = .;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.got*) }
}

__bss_size = __bss_end - __bss_start;
ASSERT(_start == 0x100, "the start-up code must come first")

/* Leave at least 2 KiB of the segment to the stack, which grows down from FFFEh. */
ASSERT(__bss_end <= 0xF800, "program image and data do not fit beside the stack")
