// CLOSEOUT PROGRAM.COM [ARGS]: closes standard output, then runs the program
// with the rest of the command line (it inherits the closed handle) and ends
// with its exit status; 250 when the program cannot be started.
#include "platform/platform.h"
#include "tests/dos/exec.h"

namespace {

uint16_t int21(uint16_t ax, uint16_t bx) {
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "cx", "dx", "si", "di", "memory", "cc");
    return ax;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    int21(0x4A00, 0x1000);  // keep our 64 KiB, free the rest for the child
    plat::close(plat::kStdout);
    uint8_t status;
    return child::run(args.v[0], args, 1, &status) ? status : 250;
}
