// POSIX implementation, the files: file descriptors, the kinds of file each
// role takes, and the replace of a whole file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace plat {
namespace {
Status link_target(const char* name, char* out, size_t size);

// stat, or lstat with AT_SYMLINK_NOFOLLOW: one libc call for both, since
// each one the program imports is bound at every start.
int look(const char* name, struct stat* st, int flags) { return ::fstatat(AT_FDCWD, name, st, flags); }
}  // namespace

namespace posix {

Status err() { return errno ? static_cast<Status>(errno) : static_cast<Status>(EIO); }

Status takes(Role role, mode_t mode) {
    if (S_ISREG(mode)) return kOk;
    if (S_ISDIR(mode)) return EISDIR;
    if (S_ISFIFO(mode)) return role == Role::input ? kOk : kFifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return kDevice;
    return kSocket;
}

// The one rule for links, the replace's, for every name looked up here: a
// link the kernel's rule for sticky folders would not follow is not, whatever
// fs.protected_symlinks says. Only that refusal comes from here; what else
// the walk meets, the system tells when the name is used.
Status links_allowed(const char* name) {
    static char target[PATH_MAX];
    return link_target(name, target, sizeof(target)) == kForeignLink ? kForeignLink : kOk;
}

namespace {

// The rule's answer for a name open_as may open: a device as an input is
// opened, so that the program can say so.
Status refused(Role role, mode_t mode) {
    const Status s = takes(role, mode);
    return role == Role::input && s == kDevice ? kOk : s;
}

// The open waits only when wait says so (a FIFO with no writer would hold
// any other for ever); reads and writes on the descriptor then block as
// usual. A status, the descriptor in *fd.
Status open_blocking(const char* name, int flags, bool wait, int* fd) {
    int f;
    do f = ::open(name, flags | O_CLOEXEC | O_NOCTTY | (wait ? 0 : O_NONBLOCK), 0666);
    while (f < 0 && errno == EINTR);
    if (f < 0) return err();
    const int fl = fcntl(f, F_GETFL);
    if (fl < 0 || fcntl(f, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        const Status s = err();
        ::close(f);
        return s;
    }
    *fd = f;
    return kOk;
}

}  // namespace

Status open_as(Role role, const char* name, int flags, int* fd) {
    // Asked before the open, so that nothing refused is opened (a tape
    // rewinds, a FIFO's writer wakes).
    if (Status s = links_allowed(name)) return s;
    struct stat st;
    bool fifo = false;
    if (look(name, &st, 0) == 0) {
        if (Status s = refused(role, st.st_mode)) return s;
        fifo = S_ISFIFO(st.st_mode);
    }
    // A reader that also held a FIFO for writing would never see its end;
    // one that did not wait for the writer could see it before the first byte.
    if (fifo) flags = O_RDONLY;
    int f = -1;
    if (Status s = open_blocking(name, flags, fifo, &f)) return s;
    // Asked again of what was opened: the name may reach another file now.
    const Status s = fstat(f, &st) < 0 ? err() : refused(role, st.st_mode);
    if (s) {
        ::close(f);
        return s;
    }
    *fd = f;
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

namespace {

Status open_flags(const char* name, int flags, Handle* h) {
    if (Status s = posix::links_allowed(name)) return s;
    int fd = -1;
    if (Status s = posix::open_blocking(name, flags, false, &fd)) return s;
    // A directory opens for reading on POSIX; on DOS it does not open at all.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    *h = static_cast<Handle>(fd);
    return kOk;
}

}  // namespace

// The input: read and write as DIRDOWN opens it on DOS, a FIFO or pipe
// for reading only (posix::open_as).
Status open_rw(const char* name, Handle* h) {
    int fd = -1;
    if (Status s = posix::open_as(posix::Role::input, name, O_RDWR, &fd)) return s;
    *h = static_cast<Handle>(fd);
    return kOk;
}
Status open_read(const char* name, Handle* h) { return open_flags(name, O_RDONLY, h); }
Status create(const char* name, Handle* h) { return open_flags(name, O_RDWR | O_CREAT | O_TRUNC, h); }

bool is_device(Handle h) {
    struct stat st;
    return fstat(h, &st) == 0 && posix::takes(posix::Role::input, st.st_mode) == posix::kDevice;
}

namespace {

// The old file's owner and group where this process may set them: only root
// may give a file away, and a user may give it only a group they are in.
Status keep_owner(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return kOk;
    if (errno == EPERM && (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM)) return kOk;
    return err();
}

// All of len bytes, or the system's reason (kShortWrite for a file that
// takes no more and gives none).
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

// Writes and closes a file being made; removes it when either fails. One
// that is to take an old file's place gets the old one's owner and group
// as far as they may be set, and its permissions without the set-user-ID,
// set-group-ID and sticky bits, so that no replace makes a set-user-ID
// file; and it is on the disk before the rename, so that a crash leaves the
// one or the other, never neither.
Status fill(int fd, const char* name, const void* p, size_t len, const struct stat* old) {
    Status s = write_all(fd, static_cast<const uint8_t*>(p), len);
    if (!s && old) s = keep_owner(fd, *old);
    if (!s && old && fchmod(fd, old->st_mode & 0777) < 0) s = err();
    if (!s && old && fsync(fd) < 0) s = err();
    if (::close(fd) < 0 && !s) s = err();
    if (s) ::unlink(name);
    return s;
}

Status put_fresh(const char* name, const void* p, size_t len, bool* writing) {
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

// The kernel's rule for a link in a folder that anyone may write and only
// an entry's owner may remove from (sticky, as /tmp): it is followed only
// when its owner is the follower or the folder's owner, so that no other
// user can plant a link there to a file the follower may write. Linux
// applies it when fs.protected_symlinks is 1; a replace applies it always.
bool may_follow(const char* folder, uid_t link_owner) {
    struct stat st;
    if (look(folder, &st, 0) < 0) return false;
    if (!(st.st_mode & S_ISVTX) || !(st.st_mode & S_IWOTH)) return true;
    return link_owner == geteuid() || link_owner == st.st_uid;
}

// The name a replace writes: name, with every symbolic link in it (a part
// of the path or its end, through any chain) put in its place, a relative
// one read from the link's own folder, so that the link stays a link and
// the file it points at is the one replaced. A name that reaches no file
// (or cannot be looked up) ends where it stops: the file to make, or the
// name whose error the replace then meets.
Status link_target(const char* name, char* out, size_t size) {
    size_t n = strlen(name);
    if (n >= size) return ENAMETOOLONG;
    memcpy(out, name, n + 1);
    static char part[PATH_MAX];
    static char link[PATH_MAX];
    int hops = 0;
    for (size_t at = 0;;) {
        size_t start = at;
        while (out[start] == '/') ++start;
        if (!out[start]) return kOk;
        size_t end = start;
        while (out[end] && out[end] != '/') ++end;
        memcpy(part, out, end);
        part[end] = 0;
        struct stat st;
        if (look(part, &st, AT_SYMLINK_NOFOLLOW) < 0) return kOk;
        if (!S_ISLNK(st.st_mode)) {
            at = end;
            continue;
        }
        if (++hops > 40) return ELOOP;  // as the kernel counts
        // The folder that holds the link: what comes before its name.
        char* folder = link;
        if (start == 0) {
            memcpy(folder, ".", 2);
        } else {
            memcpy(folder, out, start);
            folder[start] = 0;
        }
        if (!may_follow(folder, st.st_uid)) return posix::kForeignLink;
        const ssize_t got = ::readlink(part, link, sizeof(link) - 1);
        if (got <= 0) return got < 0 ? err() : ENOENT;
        // The link's text, after the folder when it is relative, then the
        // rest of the path; read again from where the text begins.
        const size_t dir = link[0] == '/' ? 0 : start;
        const size_t rest = n - end;
        if (dir + static_cast<size_t>(got) + rest >= size) return ENAMETOOLONG;
        memcpy(part, out + end, rest + 1);
        memcpy(out + dir, link, static_cast<size_t>(got));
        memcpy(out + dir + got, part, rest + 1);
        n = dir + static_cast<size_t>(got) + rest;
        at = dir;
    }
}

// The file a replace would take the place of (none, or a regular file),
// in target; or why it may not be replaced.
Status replace_target(const char* name, char* target, size_t size, struct stat* st, bool* old) {
    if (Status s = link_target(name, target, size)) return s;
    *old = look(target, st, AT_SYMLINK_NOFOLLOW) == 0;
    if (*old && S_ISLNK(st->st_mode)) return ELOOP;  // a link put there since
    return *old ? posix::takes(posix::Role::replaced, st->st_mode) : kOk;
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
Status put_replacing(const char* name, const void* p, size_t len, bool* writing) {
    static char target[PATH_MAX - 9];
    struct stat st;
    bool old;
    if (Status s = replace_target(name, target, sizeof(target), &st, &old)) return s;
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

Status may_replace(const char* name) {
    static char target[PATH_MAX - 9];
    struct stat st;
    bool old;
    return replace_target(name, target, sizeof(target), &st, &old);
}

Status posix::put_whole(const char* name, bool fresh, const void* p, size_t len, bool* writing) {
    *writing = false;
    // No signal leaves a half-made file: each that would end the program
    // waits until this is done.
    sigset_t was;
    hold_end_signals(&was);
    const Status s = fresh ? put_fresh(name, p, len, writing) : put_replacing(name, p, len, writing);
    release_end_signals(&was);
    return s;
}

Status put_file(const char* name, bool fresh, const void* p, uint16_t len, bool* writing, const char**) {
    return posix::put_whole(name, fresh, p, len, writing);
}

Status close(Handle h) { return ::close(h) < 0 ? err() : kOk; }
Status remove(const char* name) { return ::unlink(name) < 0 ? err() : kOk; }

// A name that cannot be looked up for another reason (a loop of links, a
// folder that may not be searched) is an error: it may be the input.
Status same_file(const char* a, const char* b, bool* same) {
    *same = false;
    if (Status s = posix::links_allowed(a)) return s;
    if (Status s = posix::links_allowed(b)) return s;
    struct stat sa, sb;
    if (look(a, &sa, 0) < 0 || look(b, &sb, 0) < 0) return errno == ENOENT || errno == ENOTDIR ? kOk : err();
    *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return kOk;
}

}  // namespace plat
