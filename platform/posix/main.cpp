// The native programs' main: the signals set as the platform layer wants
// them, --help and --version, then the program with its arguments.
#include <csignal>

#include "platform/platform.h"
#include "platform/posix/about.h"
#include "platform/posix/posix.h"

int main(int argc, char** argv) {
    plat::posix::end_if_set_id(plat::posix::kAbout);
    // A closed pipe, or a file past `ulimit -f`, must show as a failed write
    // (EPIPE, EFBIG), not end the program with a half-made file.
    plat::posix::set_handler(SIGPIPE, SIG_IGN);
    plat::posix::set_handler(SIGXFSZ, SIG_IGN);
    // A native command's own two options; the DOS program knows neither.
    if (argc == 2 && plat::posix::is_option(argv[1], "--help"))
        return plat::posix::print_help(plat::posix::kAbout);
    if (argc == 2 && plat::posix::is_option(argv[1], "--version"))
        return plat::posix::print_version(plat::posix::kAbout);
    static const char* args[256];
    int n = 0;
    for (int i = 1; i < argc && n < 255; ++i) args[n++] = argv[i];
    return program_main(plat::Args{static_cast<uint8_t>(n), args});
}
