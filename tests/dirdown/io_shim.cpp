// An LD_PRELOAD shim for the native end-to-end tests, set by environment:
//   CORVANE_READ_MAX=N        every read() on a descriptor above 2 brings at
//                             most N bytes, as a pipe or a network file may;
//   CORVANE_RAISE_IN_WRITE=S  the first write() to a descriptor above 2
//                             raises signal S before it writes;
//   CORVANE_CLOSE_FAIL=read|written  close() of a descriptor above 2 that
//                             was read (the input) or written (a file being
//                             made) closes it, then fails with EIO, as NFS or
//                             a bad disk reports a failed write back at close.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

long setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atol(v) : 0;
}

// CORVANE_CLOSE_FAIL: the descriptors read from or written to since opened.
constexpr int kTracked = 1024;
bool g_used[kTracked];

int close_fail_mode() {
    static const int mode = [] {
        const char* v = std::getenv("CORVANE_CLOSE_FAIL");
        if (!v) return 0;
        return std::strcmp(v, "read") == 0 ? 'r' : std::strcmp(v, "written") == 0 ? 'w' : 0;
    }();
    return mode;
}

void mark(int fd, int how, ssize_t done) {
    if (done > 0 && fd > 2 && fd < kTracked && close_fail_mode() == how) g_used[fd] = true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    static const long cap = setting("CORVANE_READ_MAX");
    if (fd > 2 && cap > 0 && n > static_cast<size_t>(cap)) n = static_cast<size_t>(cap);
    const ssize_t got = real(fd, buf, n);
    mark(fd, 'r', got);
    return got;
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    static long sig = setting("CORVANE_RAISE_IN_WRITE");
    if (fd > 2 && sig > 0) {
        const int s = static_cast<int>(sig);
        sig = 0;
        std::raise(s);
    }
    const ssize_t done = real(fd, buf, n);
    mark(fd, 'w', done);
    return done;
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    const bool fail = fd > 2 && fd < kTracked && g_used[fd];
    if (fd > 2 && fd < kTracked) g_used[fd] = false;
    const int r = real(fd);
    if (r == 0 && fail) {
        errno = EIO;
        return -1;
    }
    return r;
}
