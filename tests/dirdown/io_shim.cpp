// An LD_PRELOAD shim for the native end-to-end tests, set by environment:
//   CORVANE_READ_MAX=N        every read() on a descriptor above 2 brings at
//                             most N bytes, as a pipe or a network file may;
//   CORVANE_RAISE_IN_WRITE=S  the first write() to a descriptor above 2
//                             raises signal S before it writes.
#include <dlfcn.h>

#include <csignal>
#include <cstdlib>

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

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    static const long cap = setting("CORVANE_READ_MAX");
    if (fd > 2 && cap > 0 && n > static_cast<size_t>(cap)) n = static_cast<size_t>(cap);
    return real(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    static long sig = setting("CORVANE_RAISE_IN_WRITE");
    if (fd > 2 && sig > 0) {
        const int s = static_cast<int>(sig);
        sig = 0;
        std::raise(s);
    }
    return real(fd, buf, n);
}
