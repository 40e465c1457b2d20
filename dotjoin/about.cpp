// dotjoin --help and --version (native only).
#include "platform/posix/about.h"

// The default column 10 named here is kDefaults.column in dotjoin/args.h, stored there as 9
// counted from 0; change the two together.
const plat::posix::About plat::posix::kAbout = {
    "dotjoin",
    "[extension [column]]",
    "Joins name and extension in the rows of a file listing on the PC's text\n"
    "screen: \"NAME     ZIP\" becomes \"NAME.ZIP\" (extension ZIP by default, found at\n"
    "the column counted from 1, by default 10). Natively the screen is a memory\n"
    "image file of the PC's first megabyte, named by PC_MEMORY.",
    "",
};
