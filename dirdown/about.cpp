// dirdown --help and --version (native only).
#include "platform/posix/about.h"

// Supplies the program's help wording as constant data, matched to fields by position; what it
// says of the key, read-write opening and CORVDR1.DIR mirrors program_main, so both must change
// together.
const plat::posix::About plat::posix::kAbout = {
    "dirdown",
    "input-file output-file",
    "Converts a Corvane 2.0 dialing directory to the 1.1B layout, slot for slot, as\n"
    "DIRDOWN.COM does on DOS. It asks for a key before it writes anything; Ctrl-C\n"
    "there leaves every file as it was. The input is opened for reading and\n"
    "writing, as on DOS, so a read-only input must be copied first. When\n"
    "output-file exists, the result goes to CORVDR1.DIR in the current directory.",
    "",
};
