// dirlist [--all] FILE: the slots of a dialing directory as a table.
//
// The layout is told by the file's size (listing::layout_of): 23,050 bytes
// or more is a 2.0 directory (bytes past 23,050 are not part of it), exactly
// 15,050 bytes a 1.1B directory; any other size is refused. Both layouts print the same columns at the same
// widths, so the listing of a 2.0 file and of its conversion can be laid side by side: the same slot shows
// the same name, number and speed in bits per second.
//
// Empty slots are left out unless --all is given:
//   2.0   the name is the empty-entry marker (24 full stops and a zero);
//   1.1B  the name is the blank entry's (24 spaces and a zero).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dirdown/records.h"
#include "dirlist/rows.h"

namespace {

constexpr int kUsage = 1;
constexpr int kFailed = 2;

void usage(FILE* to) {
    std::fputs(
        "Usage: dirlist [--all] FILE\n"
        "Lists the slots of a Corvane dialing directory, 2.0 or 1.1B layout.\n"
        "  -a, --all   list the empty slots too\n",
        to);
}

// Reads up to limit bytes: enough to tell the layout and hold the entries.
bool read_file(const char* path, std::size_t limit, std::vector<uint8_t>* out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    out->assign(limit, 0);
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, out->data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out->resize(got);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool all = false;
    const char* path = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "-a" || a == "--all")) {
            all = true;
        } else if (options && (a == "-h" || a == "--help")) {
            usage(stdout);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "dirlist: unknown option %s\n", argv[i]);
            usage(stderr);
            return kUsage;
        } else if (!path) {
            path = argv[i];
        } else {
            std::fputs("dirlist: one FILE only\n", stderr);
            usage(stderr);
            return kUsage;
        }
    }
    if (!path) {
        usage(stderr);
        return kUsage;
    }

    std::vector<uint8_t> file;
    if (!read_file(path, dir::kFile20Size, &file)) {
        std::fprintf(stderr, "dirlist: %s: %s\n", path, std::strerror(errno));
        return kFailed;
    }
    // The layouts of whole files; a 2.0 file cut short is left to dirdown.
    const listing::Layout layout = listing::layout_of(file.data(), file.size());
    if (layout != listing::Layout::v20 && layout != listing::Layout::v11b) {
        std::fprintf(stderr,
                     "dirlist: %s: %zu bytes is not a dialing directory "
                     "(2.0: 23050 bytes or more; 1.1B: exactly 15050 bytes)\n",
                     path, file.size());
        return kFailed;
    }

    listing::Row rows[dir::kEntryCount];
    unsigned used = 0;
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        rows[k] = listing::row_of(layout, file.data(), file.size(), k);
        used += rows[k].slot == listing::Slot::entry;
    }

    std::printf("%s: %s dialing directory, %u of %u slots in use\n", path,
                layout == listing::Layout::v20 ? "2.0" : "1.1B", used, unsigned{dir::kEntryCount});
    std::printf("%4s  %-24s  %-20s  %5s  %6s\n", "Slot", "Name", "Number", "Speed", "Code73");
    for (unsigned k = 0; k < dir::kEntryCount; ++k) {
        const listing::Row& r = rows[k];
        if (r.slot == listing::Slot::entry)
            std::printf("%4u  %-24s  %-20s  %5u  %6u\n", k + 1, r.name, r.number, unsigned{r.speed},
                        unsigned{r.code73});
        else if (all)
            std::printf("%4u  %s\n", k + 1, "(empty)");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dirlist: writing the listing: %s\n", std::strerror(errno));
        return kFailed;
    }
    return 0;
}
