// POSIX implementation, the files: file descriptors, the kinds of file each
// role takes, and the replace of a whole file, each through the one walk
// (walk.cpp): a name is looked up once, and what it reached is used through
// the descriptor of the folder that was checked.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace plat {
namespace {

// The input open_rw (or dirlist's open) opened last, for same_file.
dev_t g_input_dev;
ino_t g_input_ino;
bool g_input_known = false;

}  // namespace

namespace posix {

Status takes(Role role, mode_t mode) {
    if (S_ISREG(mode)) return kOk;
    if (S_ISDIR(mode)) return EISDIR;
    if (S_ISFIFO(mode)) return role == Role::input ? kOk : kFifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return kDevice;
    if (S_ISLNK(mode)) return ELOOP;  // a link put in the name's place since the walk
    return kSocket;
}

namespace {

// The rule's answer for a name open_as may open: a device as an input is
// opened, so that the program can say so.
Status refused(Role role, mode_t mode) {
    const Status s = takes(role, mode);
    return role == Role::input && s == kDevice ? kOk : s;
}

// The open waits only when wait says so (a FIFO with no writer would hold
// any other for ever). O_NONBLOCK stays on what opens without waiting: it
// changes nothing for a regular file, the one kind read or written through
// such a descriptor (a device or a FIFO found there is refused, unread). A
// status, the descriptor in *fd.
Status open_blocking(int dir, const char* name, int flags, bool wait, int* fd) {
    int f;
    do f = ::openat(dir, name, flags | O_CLOEXEC | O_NOCTTY | (wait ? 0 : O_NONBLOCK), 0666);
    while (f < 0 && errno == EINTR);
    if (f < 0) return err();
    *fd = f;
    return kOk;
}

}  // namespace

namespace {
// The walks' answers, static: a function's static of a class type with
// member initializers would bring the C++ runtime's guards to every start.
Found g_found;
Found g_held;

// Whether name begins with prefix; the rest of name in *rest. A loop, where
// strncmp would be one more symbol for the loader to bind at every start.
bool begins(const char* name, const char* prefix, const char** rest) {
    for (; *prefix; ++prefix, ++name)
        if (*name != *prefix) return false;
    *rest = name;
    return true;
}
}  // namespace

Status open_as(Role role, const char* name, int flags, int* fd, Found* held) {
    Found& at = held ? *held : g_found;
    // A descriptor the caller gave (/dev/stdin, /dev/fd/N): judged as it is,
    // then opened again through the kernel's own link to it, which no other
    // user can change (a pipe's has no name to walk).
    const int given = held ? -1 : named_descriptor(name);
    static char proc[32];
    if (given >= 0) {
        at.exists = posix::stat_of(given, &at.st) == 0;
        if (!at.exists) return err();
        at.dir = AT_FDCWD;
        *text::put_decimal(text::put(proc, "/proc/self/fd/"), static_cast<uint16_t>(given)) = 0;
    } else if (Status s = walk(name, &at)) {
        return s;
    }
    // Judged before the open, so that nothing refused is opened (a tape
    // rewinds, a FIFO's writer wakes).
    Status s = at.exists ? refused(role, at.st.st_mode) : ENOENT;
    const bool fifo = !s && S_ISFIFO(at.st.st_mode);
    // A reader that also held a FIFO for writing would never see its end;
    // one that did not wait for the writer could see it before the first byte.
    if (fifo) flags = O_RDONLY;
    int opened = -1;
    if (!s)
        s = open_blocking(at.dir, given >= 0 ? proc : at.name, given >= 0 ? flags : flags | O_NOFOLLOW, fifo,
                          &opened);
    if (!held && given < 0) ::close(at.dir);
    if (s) {
        if (held) ::close(at.dir);
        return s;
    }
    // Judged again as opened: another user may have put another file in
    // the name's place. A FIFO opened otherwise than read-only and waiting
    // could hold the run for ever, or end it at once.
    struct stat st;
    s = posix::stat_of(opened, &st) < 0 ? err()
        : S_ISFIFO(st.st_mode) && !fifo ? kFifo
                                        : refused(role, st.st_mode);
    if (s) {
        ::close(opened);
        if (held) ::close(at.dir);
        return s;
    }
    if (role == Role::input) {
        g_input_dev = st.st_dev;
        g_input_ino = st.st_ino;
        g_input_known = true;
    }
    *fd = opened;
    return kOk;
}

int named_descriptor(const char* name) {
    const char* n = nullptr;
    if (begins(name, "/dev/std", &n)) {
        if (begins(n, "in", &n) && !*n) return 0;
        if (begins(n, "out", &n) && !*n) return 1;
        if (begins(n, "err", &n) && !*n) return 2;
        return -1;
    }
    if (!begins(name, "/dev/fd/", &n) && !begins(name, "/proc/self/fd/", &n)) return -1;
    if (!*n) return -1;
    int fd = 0;
    for (; *n; ++n) {
        if (*n < '0' || *n > '9') return -1;
        fd = fd * 10 + (*n - '0');
        if (fd > 65535) return -1;
    }
    return fd;
}

Status write_all(int fd, const uint8_t* p, size_t len) {
    while (len) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return err();
        if (n == 0) return kShortWrite;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return kOk;
}

}  // namespace posix

using posix::err;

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

Status read(Handle h, void* p, uint16_t len, uint16_t* got) {
    *got = 0;
    ssize_t n;
    do n = ::read(h, p, len);
    while (n < 0 && errno == EINTR);
    if (n < 0) return err();
    *got = static_cast<uint16_t>(n);
    return kOk;
}

// The input: read and write as DIRDOWN opens it on DOS, a FIFO or pipe
// for reading only (posix::open_as).
Status open_rw(const char* name, Handle* h) {
    int fd = -1;
    if (Status s = posix::open_as(posix::Role::input, name, O_RDWR, &fd)) return s;
    *h = static_cast<Handle>(fd);
    return kOk;
}

bool is_device(Handle h) {
    struct stat st;
    return posix::stat_of(h, &st) == 0 && posix::takes(posix::Role::input, st.st_mode) == posix::kDevice;
}

namespace {

// The walk's answer held in t: the folder open, the last name kept.
Status hold(Target* t, posix::Found* f) {
    posix::Found& held = posix::g_held;
    if (t->dir >= 0) ::close(t->dir);
    t->dir = -1;
    if (Status s = posix::walk(t->name, &held)) return s;
    *f = held;
    t->dir = held.dir;
    t->last = held.name;
    return kOk;
}

void let_go(Target* t) {
    if (t->dir >= 0) ::close(t->dir);
    t->dir = -1;
}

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
Status fill(int fd, int dir, const char* name, const void* p, size_t len, const struct stat* old) {
    Status s = posix::write_all(fd, static_cast<const uint8_t*>(p), len);
    if (!s && old) s = keep_owner(fd, *old);
    if (!s && old && fchmod(fd, old->st_mode & 0777) < 0) s = err();
    if (!s && old && fsync(fd) < 0) s = err();
    if (::close(fd) < 0 && !s) s = err();
    if (s) ::unlinkat(dir, name, 0);
    return s;
}

Status put_fresh(const Target* t, const void* p, size_t len, bool* writing) {
    int fd = ::openat(t->dir, t->last, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return err();
    *writing = true;
    return fill(fd, t->dir, t->last, p, len, nullptr);
}

// What stands at name in dir now, not followed: a regular file (kOk), none
// (*old false), or why it may not be replaced.
Status replaceable(int dir, const char* name, struct stat* st, bool* old) {
    *old = ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*old) return errno == ENOENT ? kOk : err();
    return posix::takes(posix::Role::replaced, st->st_mode);
}

// The rename on the disk too, so that after a crash the name holds the old
// file or the new one. Nothing is left to undo by then: a folder that will
// not sync (some file systems refuse, and one that may be searched but not
// read does not open) leaves the new file in place all the same.
void sync_folder(int dir) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    ::close(fd);
}

// The new file in the place of name, in the one folder. An old file is
// exchanged with the new one (renameat2's RENAME_EXCHANGE), so that what
// was there is seen as it leaves: anything but a regular file, put there
// by another user since the check, is put back and the new file removed.
// With no old file the new one goes in only where none appeared since
// (RENAME_NOREPLACE). A file system that knows neither (EINVAL) gets the
// plain rename, and the window from the check to it stays open there.
Status swap_in(int dir, const char* temp, const char* name) {
    for (int tries = 0; tries < 4; ++tries) {
        if (::renameat2(dir, temp, dir, name, RENAME_EXCHANGE) == 0) {
            struct stat st;
            bool old;
            Status s = replaceable(dir, temp, &st, &old);
            if (!s) {
                ::unlinkat(dir, temp, 0);
                return kOk;
            }
            if (::renameat2(dir, temp, dir, name, RENAME_EXCHANGE) == 0) ::unlinkat(dir, temp, 0);
            return s;
        }
        if (errno == EINVAL) return ::renameat2(dir, temp, dir, name, 0) < 0 ? err() : kOk;
        if (errno != ENOENT) return err();
        if (::renameat2(dir, temp, dir, name, RENAME_NOREPLACE) == 0) return kOk;
        if (errno == EINVAL) return ::renameat2(dir, temp, dir, name, 0) < 0 ? err() : kOk;
        if (errno != EEXIST) return err();
    }
    return EEXIST;
}

// The new file is made as "name.XXXXXXXXXXXX" beside the file it replaces,
// twelve hex digits from getrandom, so that no other user can make the name
// first, and takes its place once it is whole.
Status put_replacing(const Target* t, const void* p, size_t len, bool* writing) {
    struct stat st;
    bool old;
    if (Status s = replaceable(t->dir, t->last, &st, &old)) return s;
    // A file that could not be opened for writing is not written over either.
    if (old && ::faccessat(t->dir, t->last, W_OK, 0) < 0) return err();
    static char temp[NAME_MAX + 1];
    const size_t n = strlen(t->last);
    if (n + 13 > NAME_MAX) return ENAMETOOLONG;
    memcpy(temp, t->last, n);
    temp[n] = '.';
    temp[n + 13] = 0;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 4; ++tries) {
        uint8_t bits[6];
        if (getrandom(bits, sizeof bits, 0) != sizeof bits) return err();
        for (int i = 0; i < 12; ++i) temp[n + 1 + i] = "0123456789abcdef"[(bits[i / 2] >> (i % 2 * 4)) & 15];
        // 0666 under the umask, as a plain create makes it; the old file's mode
        // is set once it is written, so the new file is never open to more.
        fd = ::openat(t->dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return err();
    }
    if (fd < 0) return err();
    *writing = true;
    if (Status s = fill(fd, t->dir, temp, p, len, old ? &st : nullptr)) return s;
    *writing = false;
    if (Status s = swap_in(t->dir, temp, t->last)) {
        ::unlinkat(t->dir, temp, 0);
        return s;
    }
    sync_folder(t->dir);
    return kOk;
}

}  // namespace

Status check_target(Target* t, bool* exists) {
    posix::Found f;
    *exists = false;
    Status s = hold(t, &f);
    if (!s && !f.exists && f.through_link) s = EEXIST;
    if (!s && f.exists) {
        // Looked at, and only a regular file opened, to see that it may be read.
        s = posix::takes(posix::Role::replaced, f.st.st_mode);
        const int fd =
            s ? -1 : ::openat(t->dir, t->last, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (!s && fd < 0) s = err();
        if (fd >= 0) ::close(fd);
        *exists = !s;
        if (!s) let_go(t);  // the program writes elsewhere
    }
    if (s) let_go(t);
    return s;
}

Status may_replace(Target* t) {
    posix::Found f;
    Status s = hold(t, &f);
    if (!s && f.exists) s = posix::takes(posix::Role::replaced, f.st.st_mode);
    if (s) let_go(t);
    return s;
}

Status posix::put_whole(const Target* t, bool fresh, const void* p, size_t len, bool* writing) {
    *writing = false;
    // No signal leaves a half-made file: each that would end the program
    // waits until this is done.
    sigset_t was;
    hold_end_signals(&was);
    const Status s = fresh ? put_fresh(t, p, len, writing) : put_replacing(t, p, len, writing);
    release_end_signals(&was);
    return s;
}

Status put_file(const Target* t, bool fresh, const void* p, uint16_t len, bool* writing, const char**) {
    return posix::put_whole(t, fresh, p, len, writing);
}

Status close(Handle h) { return ::close(h) < 0 ? err() : kOk; }

Status same_file(const char*, const Target* t, bool* same) {
    struct stat st;
    *same = g_input_known && t->dir >= 0 && ::fstatat(t->dir, t->last, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == g_input_dev && st.st_ino == g_input_ino;
    return kOk;
}

}  // namespace plat
