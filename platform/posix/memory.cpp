// POSIX implementation, the memory image: the PC's first megabyte as the
// file PC_MEMORY names, mapped.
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

// Real mode: physical address = segment * 16 + offset.
size_t phys(uint16_t seg, uint16_t off) { return static_cast<size_t>(seg) * 16 + off; }

}  // namespace

Status memory_reach(uint32_t end, bool writable) {
    if (g_mem && writable && !g_mem_writable) return EACCES;
    if (!g_mem) {
        const char* path = getenv("PC_MEMORY");
        if (!path || !*path) return kNoImage;
        // A regular file only, refused before it is opened (a FIFO's open
        // would wait for a writer), by the one rule of the kinds of file.
        int fd = -1;
        if (Status s = posix::open_as(posix::Role::image, path, writable ? O_RDWR : O_RDONLY, &fd)) return s;
        struct stat st;
        if (fstat(fd, &st) < 0) {
            Status s = posix::err();
            ::close(fd);
            return s;
        }
        if (st.st_size > 0) {
            void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | (writable ? PROT_WRITE : 0),
                           MAP_SHARED, fd, 0);
            if (m == MAP_FAILED) {
                Status s = posix::err();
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

}  // namespace plat
