#include "platform/posix/about.h"

#include <cstdio>

namespace plat::posix {
namespace {

int flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

}  // namespace

int print_help(const About& a) {
    std::printf("Usage: %s%s%s\n%s\n\nOptions:\n%s"
                "      --help           show this help and end\n"
                "      --version        show the version and licence and end\n\n"
                "The manual: man %s\n",
                a.name, *a.usage ? " " : "", a.usage, a.summary, a.options, a.name);
    return flushed();
}

int print_version(const About& a) {
    std::printf("%s (corvane-utils) " CORVANE_VERSION "\n"
                "Copyright (C) 2026 the corvane-utils developers.\n"
                "Licence 0BSD: free to use, copy, change and share, with or without fee.\n"
                "There is NO WARRANTY.\n",
                a.name);
    return flushed();
}

}  // namespace plat::posix
