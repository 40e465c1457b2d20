// POSIX implementation: file descriptors, a terminal key read, and the PC's
// memory as an image file named by PC_MEMORY.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/posix/about.h"
#include "platform/posix/terminal.h"

namespace plat {
namespace {

Status err() { return errno ? static_cast<Status>(errno) : static_cast<Status>(EIO); }

Status open_flags(const char* name, int flags, Handle* h) {
    int fd;
    // Opening never waits (a FIFO with no writer would hold the read-only
    // open for ever); reads and writes on the handle block as usual.
    do fd = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return err();
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        Status s = err();
        ::close(fd);
        return s;
    }
    // A directory opens for reading on POSIX; on DOS it does not open at all.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    *h = static_cast<Handle>(fd);
    return kOk;
}

// The terminal as it was before the key read, restored on every way out,
// and as the key read sets it.
struct termios g_saved_tty;
struct termios g_key_tty;
volatile sig_atomic_t g_tty_changed = 0;

// Only the terminal's foreground may set it: from the background (stopped
// by Ctrl-Z, then sent SIGTERM, which a shell's kill follows with SIGCONT)
// tcsetattr raises SIGTTOU and stops the program again. The shell has put
// its own settings back by then. A terminal that is not the controlling
// one has no foreground (tcgetpgrp fails) and raises no SIGTTOU.
void set_tty(const struct termios* t) {
    const pid_t fg = tcgetpgrp(STDIN_FILENO);
    if (fg < 0 || fg == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, t);
}

void restore_tty() {
    if (g_tty_changed) {
        set_tty(&g_saved_tty);
        g_tty_changed = 0;
    }
}

const int kEndSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// signal() with sigaction's defined semantics: the handler stays in place.
// No SA_RESTART: a call that a handler interrupts fails with EINTR, and the
// read and write loops here try it again.
void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// Puts the terminal back, then lets the signal end the program as it would
// have: the system's own handling, no message.
void end_on_signal(int sig) {
    restore_tty();
    set_handler(sig, SIG_DFL);
    (void)raise(sig);
}

// Ctrl-Z: the terminal as it was while the program is stopped, then the
// system's own stop.
void stop_on_signal(int sig) {
    const int saved_errno = errno;
    if (g_tty_changed) set_tty(&g_saved_tty);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    set_handler(sig, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(sig);  // stopped here until SIGCONT
    // Where no stop came (a process group with no shell above it, as when
    // the program leads its own session: the system drops the stop), the
    // key read's mode goes back as SIGCONT would have put it.
    if (g_tty_changed) set_tty(&g_key_tty);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    set_handler(sig, stop_on_signal);
    errno = saved_errno;
}

// Going on after any stop: the shell has put its own settings back (bash
// does on every stop, and not on fg), so the key read's are set again.
void resume_on_signal(int) {
    const int saved_errno = errno;
    if (g_tty_changed) set_tty(&g_key_tty);
    errno = saved_errno;
}

volatile sig_atomic_t g_break_status = 255;
void break_exit(int) { _exit(g_break_status); }

// The memory image.
uint8_t* g_mem = nullptr;
size_t g_mem_size = 0;
bool g_mem_writable = false;

}  // namespace

Status write(Handle h, const void* p, uint16_t len) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint16_t done = 0;
    while (done < len) {
        ssize_t n = ::write(h, b + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A file that took part of the data and then no more is full.
            return done ? kShortWrite : err();
        }
        if (n == 0) return kShortWrite;
        done = static_cast<uint16_t>(done + n);
    }
    return kOk;
}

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

void open_failed(const char* name, Status s, bool input) {
    if (posix::is_terminal(STDOUT_FILENO)) write(kStdout, "\r\n", 2);
    const char* me = posix::kAbout.name;
    auto say = [](const char* t) { write(kStderr, t, static_cast<uint16_t>(strlen(t))); };
    say(me);
    say(": ");
    write_name(kStderr, name);
    say(": ");
    say(status_text(s));
    say("\n");
    // It exists and may be read, only not written.
    if (input && (s == EACCES || s == EPERM || s == EROFS) && ::access(name, R_OK) == 0) {
        say(me);
        say(": the input is opened for reading and writing, as DIRDOWN opens it on DOS,"
            " so a read-only file must be copied first: cp ");
        write_name(kStderr, name);
        say(" COPY.DIR\n");
    }
}

Status read(Handle h, void* p, uint16_t len, uint16_t* got) {
    *got = 0;
    ssize_t n;
    do n = ::read(h, p, len);
    while (n < 0 && errno == EINTR);
    if (n < 0) return err();
    *got = static_cast<uint16_t>(n);
    return kOk;
}

Status open_rw(const char* name, Handle* h) { return open_flags(name, O_RDWR, h); }
Status open_read(const char* name, Handle* h) { return open_flags(name, O_RDONLY, h); }
Status create(const char* name, Handle* h) { return open_flags(name, O_RDWR | O_CREAT | O_TRUNC, h); }

bool is_device(Handle h) {
    struct stat st;
    return fstat(h, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

namespace {

// The old file's owner and group where this process may set them: only root
// may give a file away, and a user may give it only a group they are in.
Status keep_owner(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return kOk;
    if (errno == EPERM && (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM)) return kOk;
    return err();
}

// Writes and closes a file being made; removes it when either fails. One
// that is to take an old file's place gets the old one's owner and group
// as far as they may be set, and its permissions without the set-user-ID,
// set-group-ID and sticky bits, so that no replace makes a set-user-ID
// file; and it is on the disk before the rename, so that a crash leaves the
// one or the other, never neither.
Status fill(int fd, const char* name, const void* p, uint16_t len, const struct stat* old) {
    Status s = write(static_cast<Handle>(fd), p, len);
    if (!s && old) s = keep_owner(fd, *old);
    if (!s && old && fchmod(fd, old->st_mode & 0777) < 0) s = err();
    if (!s && old && fsync(fd) < 0) s = err();
    if (::close(fd) < 0 && !s) s = err();
    if (s) ::unlink(name);
    return s;
}

Status put_fresh(const char* name, const void* p, uint16_t len, bool* writing) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return err();
    *writing = true;
    return fill(fd, name, p, len, nullptr);
}

// The last '/' of a path, or null: a loop, where strrchr would be one more
// symbol for the dynamic linker to bind at every start.
const char* last_slash(const char* path) {
    const char* slash = nullptr;
    for (; *path; ++path)
        if (*path == '/') slash = path;
    return slash;
}

// The name a replace writes: name, or where a symbolic link of that name
// leads, through any chain of links (a relative one read from the link's
// own folder), so that the link stays a link and the file it points at is
// the one replaced. A link that leads to no file leads to the name of the
// file to make.
Status link_target(const char* name, char* out, size_t size) {
    const size_t n = strlen(name);
    if (n >= size) return ENAMETOOLONG;
    memcpy(out, name, n + 1);
    for (int hops = 0;; ++hops) {
        // Fails (EINVAL) for a name that is no link, and for one that is
        // not there or cannot be reached: that name is the file to replace.
        static char link[PATH_MAX];
        const ssize_t got = ::readlink(out, link, sizeof(link) - 1);
        if (got < 0) return kOk;
        if (hops == 40) return ELOOP;  // as the kernel counts
        const char* slash = last_slash(out);
        const size_t dir = link[0] != '/' && slash ? static_cast<size_t>(slash - out) + 1 : 0;
        if (dir + static_cast<size_t>(got) >= size) return ENAMETOOLONG;
        for (ssize_t i = 0; i < got; ++i) out[dir + i] = link[i];
        out[dir + got] = 0;
    }
}

// The rename on the disk too, so that after a crash the name holds the old
// file or the new one. Nothing is left to undo by then: a folder that will
// not sync (some file systems refuse) leaves the new file in place all the
// same, so the result is not looked at.
void sync_folder(const char* file) {
    static char dir[PATH_MAX];
    const char* slash = last_slash(file);
    if (!slash) {
        memcpy(dir, ".", 2);
    } else {
        const size_t n = slash == file ? 1 : static_cast<size_t>(slash - file);  // "/X": the root
        memcpy(dir, file, n);
        dir[n] = 0;
    }
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    ::close(fd);
}

// The new file is made as "name.XXXXXXXX" beside the file it replaces (hex
// digits from the process id, then counting up past any such name already
// there), and renamed over it once it is whole.
Status put_replacing(const char* name, const void* p, uint16_t len, bool* writing) {
    static char target[PATH_MAX - 9];
    if (Status s = link_target(name, target, sizeof(target))) return s;
    struct stat st;
    const bool old = ::stat(target, &st) == 0;
    // A file that could not be opened for writing is not written over either.
    if (old && ::access(target, W_OK) < 0) return err();
    static char temp[PATH_MAX];
    const size_t n = strlen(target);
    memcpy(temp, target, n);
    temp[n] = '.';
    temp[n + 9] = 0;
    auto id = static_cast<uint32_t>(getpid());
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries, ++id) {
        for (int i = 0; i < 8; ++i) temp[n + 1 + i] = "0123456789abcdef"[(id >> (28 - 4 * i)) & 15];
        // 0666 under the umask, as a plain create makes it; the old file's mode
        // is set once it is written, so the new file is never open to more.
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return err();
    }
    if (fd < 0) return err();
    *writing = true;
    if (Status s = fill(fd, temp, p, len, old ? &st : nullptr)) return s;
    *writing = false;
    if (::rename(temp, target) < 0) {
        Status s = err();
        ::unlink(temp);
        return s;
    }
    sync_folder(target);
    return kOk;
}

}  // namespace

Status put_file(const char* name, bool fresh, const void* p, uint16_t len, bool* writing, const char**) {
    *writing = false;
    // The signals that end a program wait, so that no half-made file stays.
    sigset_t ends, old;
    sigemptyset(&ends);
    for (int sig : kEndSignals) sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, &old);
    Status s = fresh ? put_fresh(name, p, len, writing) : put_replacing(name, p, len, writing);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return s;
}

Status close(Handle h) { return ::close(h) < 0 ? err() : kOk; }
Status remove(const char* name) { return ::unlink(name) < 0 ? err() : kOk; }

// A name that cannot be looked up for another reason (a loop of links, a
// folder that may not be searched) is an error: it may be the input.
Status same_file(const char* a, const char* b, bool* same) {
    *same = false;
    struct stat sa, sb;
    if (::stat(a, &sa) < 0 || ::stat(b, &sb) < 0) return errno == ENOENT || errno == ENOTDIR ? kOk : err();
    *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return kOk;
}

namespace {

// A 03h byte read as data is Ctrl-C all the same: the program ends by
// SIGINT, as a typed one ends it, even if SIGINT was ignored or blocked.
[[noreturn]] void end_by_break() {
    restore_tty();
    set_handler(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(SIGINT);
    _exit(128 + SIGINT);
}

// The rest of a key that sends more than one byte (F1 is ESC O P, a UTF-8
// letter two bytes): what follows an ESC within a tenth of a second, then
// whatever else has already arrived, so that none of it reaches the shell.
void drain_key(struct termios raw, bool escape) {
    if (escape) {
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            uint8_t rest[16];
            uint16_t got;
            while (read(STDIN_FILENO, rest, sizeof(rest), &got) == kOk && got) {
            }
        }
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace

Status read_key(uint8_t* key) {
    *key = 0;
    // Not a terminal (what isatty tests): one byte of data.
    if (tcgetattr(STDIN_FILENO, &g_saved_tty) < 0) {
        uint16_t got;
        Status s = read(STDIN_FILENO, key, 1, &got);
        if (s) return s;
        if (got && *key == 0x03) end_by_break();
        return got ? kOk : kNoKey;
    }
    // One key, no Enter: non-canonical, echo and Ctrl-C kept. Set before the
    // handlers that read it are in place.
    struct termios raw = g_saved_tty;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    raw.c_lflag |= ECHO | ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_key_tty = raw;
    struct sigaction sa = {}, old[6];
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = end_on_signal;
    for (int i = 0; i < 4; ++i) sigaction(kEndSignals[i], &sa, &old[i]);
    sa.sa_handler = stop_on_signal;
    sigaction(SIGTSTP, &sa, &old[4]);
    sa.sa_handler = resume_on_signal;
    sigaction(SIGCONT, &sa, &old[5]);
    g_tty_changed = 1;
    Status s = kOk;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0) {
        s = err();
    } else {
        uint16_t got;
        s = read(STDIN_FILENO, key, 1, &got);
        if (!s && !got) s = kNoKey;
        if (!s) drain_key(raw, *key == 0x1B);
    }
    // No handler may set the terminal again between these steps.
    sigset_t handled, was;
    sigemptyset(&handled);
    for (int sig : kEndSignals) sigaddset(&handled, sig);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    sigprocmask(SIG_BLOCK, &handled, &was);
    restore_tty();
    for (int i = 0; i < 4; ++i) sigaction(kEndSignals[i], &old[i], nullptr);
    sigaction(SIGTSTP, &old[4], nullptr);
    sigaction(SIGCONT, &old[5], nullptr);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    // A 03h that arrives as a byte (VINTR set to another key, or ISIG lost).
    if (!s && *key == 0x03) end_by_break();
    return s;
}

void break_exits_with(uint8_t status) {
    g_break_status = status;
    set_handler(SIGINT, break_exit);
}

Status memory_reach(uint32_t end, bool writable) {
    if (g_mem && writable && !g_mem_writable) return EACCES;
    if (!g_mem) {
        const char* path = getenv("PC_MEMORY");
        if (!path || !*path) return kNoImage;
        int fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) return err();
        struct stat st;
        if (fstat(fd, &st) < 0) {
            Status s = err();
            ::close(fd);
            return s;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return EINVAL;
        }
        if (st.st_size > 0) {
            void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | (writable ? PROT_WRITE : 0),
                           MAP_SHARED, fd, 0);
            if (m == MAP_FAILED) {
                Status s = err();
                ::close(fd);
                return s;
            }
            g_mem = static_cast<uint8_t*>(m);
            g_mem_size = static_cast<size_t>(st.st_size);
            g_mem_writable = writable;
        }
        ::close(fd);
        if (!g_mem) return kImageShort;
    }
    return end <= g_mem_size ? kOk : kImageShort;
}

// Real mode: physical address = segment * 16 + offset.
static size_t phys(uint16_t seg, uint16_t off) { return static_cast<size_t>(seg) * 16 + off; }

uint8_t peek(uint16_t seg, uint16_t off) {
    size_t a = phys(seg, off);
    if (a >= g_mem_size) abort();  // the caller skipped memory_reach
    return g_mem[a];
}

void poke(uint16_t seg, uint16_t off, uint8_t v) {
    size_t a = phys(seg, off);
    if (a >= g_mem_size || !g_mem_writable) abort();
    g_mem[a] = v;
}

// The image holds the rows byte, whatever machine it stands for.
bool ega_bios() { return true; }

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
    default: return strerror(s);
    }
}

}  // namespace plat

int main(int argc, char** argv) {
    // A closed pipe, or a file past `ulimit -f`, must show as a failed write
    // (EPIPE, EFBIG), not end the program with a half-made file.
    plat::set_handler(SIGPIPE, SIG_IGN);
    plat::set_handler(SIGXFSZ, SIG_IGN);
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
