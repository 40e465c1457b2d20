// modeview --help and --version (native only).
#include "platform/posix/about.h"

// Constant text that print_help and print_version write out; the summary has no final line end
// because print_help adds it.
const plat::posix::About plat::posix::kAbout = {
    "modeview",
    "",
    "Reports the text mode that the PC BIOS records: video mode, columns, rows\n"
    "and the text buffer's segment. Any other argument is ignored. Natively the\n"
    "BIOS bytes come from a memory image file of the PC's first megabyte, named by\n"
    "PC_MEMORY.",
    "",
};
