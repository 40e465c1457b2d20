// POSIX implementation, the memory image: the PC's first megabyte as the
// file PC_MEMORY names, read whole into memory and, once poked, put back
// whole through the replace. A mapping would end the run by SIGBUS when
// another process cuts the file short, and could leave it half edited.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace plat {
namespace {

uint8_t* g_mem = nullptr;
size_t g_mem_size = 0;
bool g_mem_writable = false;
bool g_mem_changed = false;
// Where the image was found, held for the write-back.
posix::Found g_place;
const char* g_path = nullptr;

// Real mode: physical address = segment * 16 + offset.
size_t phys(uint16_t seg, uint16_t off) { return static_cast<size_t>(seg) * 16 + off; }

// The file's bytes into memory of our own, as far as it goes.
Status read_image(int fd) {
    struct stat st;
    if (posix::stat_of(fd, &st) < 0) return posix::err();
    if (st.st_size <= 0) return kOk;
    const auto size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return posix::err();
    auto* p = static_cast<uint8_t*>(m);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const Status s = posix::err();
            munmap(m, size);
            return s;
        }
        if (n == 0) break;  // cut short since: what there is
        got += static_cast<size_t>(n);
    }
    g_mem = p;
    g_mem_size = got;
    return kOk;
}

}  // namespace

Status memory_reach(uint32_t end, bool writable) {
    if (g_mem && writable && !g_mem_writable) return EACCES;
    if (!g_mem) {
        const char* path = getenv("PC_MEMORY");
        if (!path || !*path) return kNoImage;
        // A regular file only, refused before it is opened (a FIFO's open
        // would wait for a writer), by the one rule of the kinds of file;
        // opened for writing when it is to be written, so that a file that
        // may not be is refused before anything changes.
        int fd = -1;
        if (Status s = posix::open_as(posix::Role::image, path, writable ? O_RDWR : O_RDONLY, &fd,
                                      writable ? &g_place : nullptr))
            return s;
        const Status s = read_image(fd);
        ::close(fd);
        if (s) return s;
        g_path = path;
        g_mem_writable = writable;
        if (!g_mem) return kImageShort;
    }
    return end <= g_mem_size ? kOk : kImageShort;
}

uint8_t peek(uint16_t seg, uint16_t off) {
    size_t a = phys(seg, off);
    if (a >= g_mem_size) abort();  // the caller skipped memory_reach
    return g_mem[a];
}

void poke(uint16_t seg, uint16_t off, uint8_t v) {
    size_t a = phys(seg, off);
    if (a >= g_mem_size || !g_mem_writable) abort();
    g_mem_changed = g_mem_changed || g_mem[a] != v;
    g_mem[a] = v;
}

Status memory_done() {
    if (!g_mem_changed) return kOk;
    const Target t{g_path, g_place.dir, g_place.name};
    bool writing;
    return posix::put_whole(&t, false, g_mem, g_mem_size, &writing);
}

// The image holds the rows byte, whatever machine it stands for.
bool ega_bios() { return true; }

}  // namespace plat
