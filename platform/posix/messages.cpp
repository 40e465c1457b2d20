// POSIX implementation, the messages: names as they may go out, the reason
// for a failed open, and the text of each status.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/posix/about.h"
#include "platform/posix/posix.h"
#include "platform/posix/terminal.h"

namespace plat {

Status write_name(Handle h, const char* name) {
    size_t n = strlen(name);
    char shown[256];
    while (n) {
        const size_t done = posix::name_for(h, name, n, shown, sizeof shown);
        if (Status s = write(h, shown, static_cast<uint16_t>(done))) return s;
        name += done;
        n -= done;
    }
    return kOk;
}

namespace {

// Where stdout's message and the reason meet (a terminal; one file or pipe
// for both, as 2>&1 or >>log 2>>log make), the message's line is ended
// first, so the reason starts a line of its own. Apart, stdout holds DOS's
// bytes, which end the message with no line end.
bool lines_meet() {
    if (posix::is_terminal(STDOUT_FILENO)) return true;
    struct stat out, err;
    return posix::stat_of(STDOUT_FILENO, &out) == 0 && posix::stat_of(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

void open_failed(const char* name, Status s, bool input) {
    if (lines_meet()) write(kStdout, "\r\n", 2);
    const char* me = posix::kAbout.name;
    auto say = [](const char* t) { write(kStderr, t, static_cast<uint16_t>(strlen(t))); };
    say(me);
    say(": ");
    write_name(kStderr, name);
    say(": ");
    say(status_text(s));
    say("\n");
    // It exists and may be read, only not written.
    if (input && (s == EACCES || s == EPERM || s == EROFS) && ::faccessat(AT_FDCWD, name, R_OK, 0) == 0) {
        say(me);
        say(": the input is opened for reading and writing, as DIRDOWN opens it on DOS,"
            " so a read-only file must be copied first: cp ");
        write_name(kStderr, name);
        say(" COPY.DIR\n");
    }
}

const char* status_text(Status s) {
    switch (s) {
    case kShortWrite: return "the file took fewer bytes than written (disk full)";
    case kNoKey: return "standard input ended";
    case kNoImage: {
        // What to do about it, and where it is told.
        static char text[160];
        char* end = text::put(text,
                              "PC_MEMORY names no memory image file; set it to a file that stands for "
                              "the PC's first megabyte (see ");
        *text::put(text::put(end, posix::kAbout.name), "(1), ENVIRONMENT and EXAMPLES)") = 0;
        return text;
    }
    case kImageShort: return "the PC_MEMORY file is too short";
    case posix::kDevice: return "a device, not a regular file";
    case posix::kFifo: return "a FIFO or a pipe, not a regular file";
    case posix::kSocket: return "a socket, not a regular file";
    case posix::kForeignLink:
        return "a symbolic link that another user made in a sticky folder anyone may write:"
               " not followed (the kernel's protected_symlinks rule)";
    default: return strerror(s);
    }
}

}  // namespace plat
