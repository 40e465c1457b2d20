// Linked into test builds of a program with -Wl,--wrap=dos_exit: when the
// program ends, INT 23h is raised as DOS raises it for Ctrl-C. A program
// with its own handler then ends with that handler's status instead.
#include <stdint.h>

extern "C" [[noreturn]] void __real_dos_exit(uint8_t status);

extern "C" [[noreturn]] void __wrap_dos_exit(uint8_t status) {
    asm volatile("int $0x23" : : : "memory");
    __real_dos_exit(status);
}
