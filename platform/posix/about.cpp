#include "platform/posix/about.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <sys/auxv.h>
#include <unistd.h>

namespace plat::posix {
namespace {

// Writes the texts in turn; false when one cannot be written.
bool put(std::initializer_list<const char*> texts, int fd = STDOUT_FILENO) {
    for (const char* t : texts) {
        for (size_t n = std::strlen(t); n;) {
            const ssize_t w = ::write(fd, t, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            t += w;
            n -= static_cast<size_t>(w);
        }
    }
    return true;
}

}  // namespace

// Ends in an open "man " because print_help appends the program's name.
constexpr char kOwnOptions[] =
    "      --help           show this help and end\n"
    "      --version        show the version and licence and end\n\n"
    "The manual: man ";
constexpr char kVersionRest[] = " (corvane-utils) " CORVANE_VERSION
                                "\n"
                                "Copyright (C) 2026 the corvane-utils developers.\n"
                                "Licence 0BSD: free to use, copy, change and share, with or without fee.\n"
                                "There is NO WARRANTY.\n";

int print_help(const About& a) {
    const bool ok = put({"Usage: ", a.name, *a.usage ? " " : "", a.usage, "\n", a.summary, "\n\nOptions:\n",
                         a.options, kOwnOptions, a.name, "\n"});
    return ok ? 0 : 1;
}

int print_version(const About& a) { return put({a.name, kVersionRest}) ? 0 : 1; }

// AT_SECURE: the kernel sets it when this exec left the effective user or
// group other than the real one (a set-ID file, or ids that already
// differed) or gave capabilities; one symbol to bind at start. _exit:
// nothing is open or buffered yet, and exit handlers (a sanitizer's leak
// check) cannot read a process the set-ID start made undumpable.
void end_if_set_id(const About& a) {
    if (!getauxval(AT_SECURE)) return;
    put({a.name, ": not run set-user-ID or set-group-ID: the real and effective user or group differ\n"},
        STDERR_FILENO);
    _exit(kSetIdStatus);
}

}  // namespace plat::posix
