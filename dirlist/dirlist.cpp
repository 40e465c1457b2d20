// dirlist [--all] [--csv] FILE: the slots of a dialing directory as a table,
// or as CSV.
//
// The layout is told by the file's size and header (listing::layout_of):
// 23,050 bytes or more is a 2.0 directory (bytes past 23,050 are not part of
// it), exactly 15,050 bytes with a zero header a 1.1B directory; any other
// file is refused. Both layouts print the same columns at the same
// widths, so the listing of a 2.0 file and of its conversion can be laid side by side: the same slot shows
// the same name, number and speed in bits per second.
//
// Empty slots are left out unless --all is given:
//   2.0   the name is the empty-entry marker (24 full stops and a zero);
//   1.1B  the name is the blank entry's (24 spaces and a zero).
//
// Names and numbers are shown as DOS shows them, by code page 437: in UTF-8
// where the locale's character set is UTF-8, and otherwise in ASCII, every
// other character as '?'. The CSV is UTF-8 in every locale.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dirdown/records.h"
#include "dirlist/rows.h"
#include "platform/posix/about.h"
#include "platform/posix/terminal.h"

namespace {

constexpr int kUsage = 1;
constexpr int kFailed = 2;

const plat::posix::About kAbout = {
    "dirlist",
    "[--all] [--csv] FILE",
    "Lists the slots of a Corvane dialing directory, 2.0 or 1.1B layout, as a table\n"
    "or as CSV.",
    "  -a, --all            list the empty slots too\n"
    "      --csv            write the slots as CSV (UTF-8, RFC 4180) instead of the table\n",
};

void usage(FILE* to) {
    std::fprintf(to, "Usage: %s %s\n%s\n%s", kAbout.name, kAbout.usage, kAbout.summary, kAbout.options);
}

// A field of RFC 4180 CSV: quoted when it holds a comma, a quote or a line
// end, with its quotes doubled.
std::string csv_field(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

// A shown text (UTF-8) and blanks after it up to `width` characters, in the
// locale's terms: as it is, or in ASCII with '?' for every other character.
// Every character of code page 437 takes one column.
void put_column(std::string& line, const char* s, unsigned width, bool utf8) {
    unsigned chars = 0;
    for (; *s; ++s) {
        const auto b = static_cast<unsigned char>(*s);
        const bool continuation = (b & 0xC0) == 0x80;
        if (utf8)
            line += *s;
        else if (!continuation)
            line += b < 0x80 ? *s : '?';
        chars += !continuation;
    }
    if (chars < width) line.append(width - chars, ' ');
}

// A file name for a message on fd: on a terminal, a byte that would drive it
// (a control character, a byte of no character) shows as '?'.
std::string shown(int fd, const char* name) {
    std::string s(std::strlen(name), '\0');
    plat::posix::name_for(fd, name, s.size(), s.data());
    return s;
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
    bool csv = false;
    const char* path = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "-a" || a == "--all")) {
            all = true;
        } else if (options && a == "--csv") {
            csv = true;
        } else if (options && (a == "-h" || a == "--help")) {
            return plat::posix::print_help(kAbout);
        } else if (options && a == "--version") {
            return plat::posix::print_version(kAbout);
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "dirlist: unknown option %s\n", shown(2, argv[i]).c_str());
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
        const int e = errno;
        std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, path).c_str(), std::strerror(e));
        return kFailed;
    }
    // The layouts of whole files; a 2.0 file cut short is left to dirdown.
    const listing::Layout layout = listing::layout_of(file.data(), file.size());
    if (layout != listing::Layout::v20 && layout != listing::Layout::v11b) {
        std::fprintf(stderr,
                     "dirlist: %s: %zu bytes is not a dialing directory "
                     "(2.0: 23050 bytes or more; 1.1B: exactly 15050 bytes, the first 250 zero)\n",
                     shown(2, path).c_str(), file.size());
        return kFailed;
    }

    listing::Row rows[dir::kEntryCount];
    unsigned used = 0;
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        rows[k] = listing::row_of(layout, file.data(), file.size(), k);
        used += rows[k].slot == listing::Slot::entry;
    }

    if (csv) {
        std::string out = "Slot,Name,Number,Speed,Code73\r\n";
        for (unsigned k = 0; k < dir::kEntryCount; ++k) {
            const listing::Row& r = rows[k];
            if (r.slot == listing::Slot::entry)
                out += std::to_string(k + 1) + ',' + csv_field(r.name) + ',' + csv_field(r.number) + ',' +
                       std::to_string(r.speed) + ',' + std::to_string(r.code73) + "\r\n";
            else if (all)
                out += std::to_string(k + 1) + ",,,,\r\n";
        }
        std::fputs(out.c_str(), stdout);
    } else {
        std::setlocale(LC_CTYPE, "");
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::printf("%s: %s dialing directory, %u of %u slots in use\n", shown(1, path).c_str(),
                    layout == listing::Layout::v20 ? "2.0" : "1.1B", used, unsigned{dir::kEntryCount});
        std::printf("%4s  %-24s  %-20s  %5s  %6s\n", "Slot", "Name", "Number", "Speed", "Code73");
        std::string line;
        for (unsigned k = 0; k < dir::kEntryCount; ++k) {
            const listing::Row& r = rows[k];
            if (r.slot == listing::Slot::entry) {
                char cells[32];
                std::snprintf(cells, sizeof cells, "%4u  ", k + 1);
                line = cells;
                put_column(line, r.name, dir::field::name.width - 1u, utf8);
                line += "  ";
                put_column(line, r.number, dir::field::number.width - 1u, utf8);
                std::snprintf(cells, sizeof cells, "  %5u  %6u\n", unsigned{r.speed}, unsigned{r.code73});
                line += cells;
                std::fputs(line.c_str(), stdout);
            } else if (all) {
                std::printf("%4u  %s\n", k + 1, "(empty)");
            }
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dirlist: writing the listing: %s\n", std::strerror(errno));
        return kFailed;
    }
    return 0;
}
