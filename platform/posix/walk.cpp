// POSIX implementation, the walk: a path looked up once, one part at a time,
// by descriptors, so that what was checked is what is then used.
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix.h"

namespace plat::posix {

Status err() { return errno ? static_cast<Status>(errno) : static_cast<Status>(EIO); }

namespace {

constexpr int kMaxLinks = 40;  // as the kernel counts them in one lookup

// The kernel's rule for a link in a folder that anyone may write and only
// an entry's owner may remove from (sticky, as /tmp): it is followed only
// when its owner is the follower or the folder's owner, so that no other
// user can plant a link there to a file the follower may write. Linux
// applies it when fs.protected_symlinks is 1; the walk applies it always,
// against the folder it holds.
bool may_follow(int folder, uid_t link_owner) {
    struct stat st;
    if (stat_of(folder, &st) < 0) return false;
    if (!(st.st_mode & S_ISVTX) || !(st.st_mode & S_IWOTH)) return true;
    return link_owner == geteuid() || link_owner == st.st_uid;
}

int open_folder(int at, const char* name) { return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC); }

bool is_dots(const char* part, size_t n) { return part[0] == '.' && (n == 1 || (n == 2 && part[1] == '.')); }

// The path still to walk, and a link's text; static, as the program walks
// one path at a time.
char g_rest[PATH_MAX];
char g_link[PATH_MAX];

// The link's text in place of rest[0, end): the text, then what followed
// the link. Fails when the two do not fit with their end (the kernel reads
// a link's text as a path of its own, so it meets no such limit).
Status expand(size_t got, size_t end, size_t* n) {
    const size_t tail = *n - end;
    if (got + tail >= sizeof(g_rest)) return ENAMETOOLONG;
    // Loops, where memmove and memcpy would be two more symbols for the
    // loader to bind at every start.
    if (got > end) {
        for (size_t i = tail + 1; i-- > 0;) g_rest[got + i] = g_rest[end + i];
    } else {
        for (size_t i = 0; i <= tail; ++i) g_rest[got + i] = g_rest[end + i];
    }
    for (size_t i = 0; i < got; ++i) g_rest[i] = g_link[i];
    *n = got + tail;
    return kOk;
}

Status fail(int dir) {
    const Status s = err();
    ::close(dir);
    return s;
}

}  // namespace

Status walk(const char* path, Found* at) {
    at->exists = at->through_link = false;
    size_t n = 0;
    while (path[n]) ++n;
    if (n == 0) return ENOENT;
    if (n >= sizeof(g_rest)) return ENAMETOOLONG;
    for (size_t i = 0; i <= n; ++i) g_rest[i] = path[i];
    int dir = open_folder(AT_FDCWD, path[0] == '/' ? "/" : ".");
    if (dir < 0) return err();
    int links = 0;
    for (size_t pos = 0;;) {
        while (g_rest[pos] == '/') ++pos;
        size_t end = pos;
        while (g_rest[end] && g_rest[end] != '/') ++end;
        const size_t len = end - pos;
        const bool last = g_rest[end] == 0;
        if (len > NAME_MAX) {
            ::close(dir);
            return ENAMETOOLONG;
        }
        const char* part = g_rest + pos;
        if (len == 2 && part[0] == '.' && part[1] == '.') {
            const int up = open_folder(dir, "..");
            if (up < 0) return fail(dir);
            ::close(dir);
            dir = up;
        }
        if (len == 0 || (len <= 2 && is_dots(part, len))) {
            pos = end;
            if (len && !last) continue;
            // The folder itself is the answer (after a slash, ".", ".."): "." in it.
            if (stat_of(dir, &at->st) < 0) return fail(dir);
            at->name[0] = '.';
            at->name[1] = 0;
            at->dir = dir;
            at->exists = true;
            return kOk;
        }
        for (size_t i = 0; i < len; ++i) at->name[i] = part[i];
        at->name[len] = 0;
        part = at->name;
        const int fd = ::openat(dir, part, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // The last part absent: the name of a file to make, in dir.
            if (errno != ENOENT || !last) return fail(dir);
            at->dir = dir;
            return kOk;
        }
        struct stat st;
        if (stat_of(fd, &st) < 0) {
            const Status s = err();
            ::close(fd);
            ::close(dir);
            return s;
        }
        if (S_ISLNK(st.st_mode)) {
            // Judged and read through the one descriptor, so the link read
            // is the link judged.
            Status s = ++links > kMaxLinks ? ELOOP : may_follow(dir, st.st_uid) ? kOk : kForeignLink;
            ssize_t got = 0;
            if (!s) {
                got = ::readlinkat(fd, "", g_link, sizeof(g_link));
                s = got < 0                                      ? err()
                    : got == 0                                   ? ENOENT
                    : static_cast<size_t>(got) >= sizeof(g_link) ? ENAMETOOLONG
                                                                 : kOk;
            }
            ::close(fd);
            if (!s) s = expand(static_cast<size_t>(got), end, &n);
            if (s) {
                ::close(dir);
                return s;
            }
            at->through_link = at->through_link || last;
            pos = 0;
            if (g_link[0] == '/') {
                const int root = open_folder(AT_FDCWD, "/");
                if (root < 0) return fail(dir);
                ::close(dir);
                dir = root;
            }
            continue;
        }
        if (last) {
            ::close(fd);
            at->dir = dir;
            at->st = st;
            at->exists = true;
            return kOk;
        }
        ::close(dir);
        if (!S_ISDIR(st.st_mode)) {
            ::close(fd);
            return ENOTDIR;
        }
        dir = fd;
        pos = end;
    }
}

}  // namespace plat::posix
