// dirlist [--all] FILE: the slots of a dialing directory as a table.
//
// The layout is told by the file's size: 23,050 bytes or more is a 2.0
// directory (bytes past 23,050 are not part of it), exactly 15,050 bytes a
// 1.1B directory. Both layouts print the same columns at the same widths, so
// the listing of a 2.0 file and of its conversion can be laid side by side:
// the same slot shows the same name, number and speed in bits per second.
//
// Empty slots are left out unless --all is given:
//   2.0   the name is the empty-entry marker (24 full stops and a zero);
//   1.1B  the name is the blank entry's (24 spaces and a zero).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dirdown/convert.h"
#include "dirdown/records.h"

namespace {

constexpr int kUsage = 1;
constexpr int kFailed = 2;

enum class Layout { v20, v11b };

struct Row {
    unsigned slot;  // counted from 1, as the dialing directory shows it
    bool empty;
    std::string name;
    std::string number;
    unsigned speed;  // bits per second
    unsigned code73;
};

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

// A text field as a program reads it: up to its zero, at most width - 1
// characters (a text with no zero in its field is cut, as DIRDOWN cuts it).
// Bytes outside printable ASCII show as '?', so the columns stay aligned.
std::string field_text(const uint8_t* entry, dir::Field f) {
    std::string s;
    for (unsigned i = 0; i + 1 < f.width && entry[f.offset + i]; ++i) {
        uint8_t c = entry[f.offset + i];
        s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return s;
}

bool name_is(const uint8_t* entry, const char (&name)[dir::field::name.width]) {
    return std::memcmp(entry + dir::field::name.offset, name, dir::field::name.width) == 0;
}

constexpr char kBlankName[] = "                        ";
static_assert(sizeof(kBlankName) == dir::field::name.width);

std::vector<Row> rows_of(Layout layout, const std::vector<uint8_t>& file) {
    std::vector<Row> rows;
    const std::size_t size = layout == Layout::v20 ? dir::kEntry20Size : dir::kEntry11BSize;
    for (unsigned k = 0; k < dir::kEntryCount; ++k) {
        const uint8_t* e = file.data() + dir::kHeaderSize + size * k;
        const uint16_t speed = dir::load16(e + dir::field::speed.offset);
        Row r;
        r.slot = k + 1;
        r.empty = name_is(e, layout == Layout::v20 ? dir::kEmptyMarker : kBlankName);
        r.name = field_text(e, dir::field::name);
        r.number = field_text(e, dir::field::number);
        r.speed = layout == Layout::v20 ? dir::speed_from_code(speed) : speed;
        r.code73 = e[dir::field::code73.offset];
        rows.push_back(r);
    }
    return rows;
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
    Layout layout;
    if (file.size() >= dir::kFile20Size) {
        layout = Layout::v20;
    } else if (file.size() == dir::kFile11BSize) {
        layout = Layout::v11b;
    } else {
        std::fprintf(stderr,
                     "dirlist: %s: %zu bytes is not a dialing directory "
                     "(2.0: 23050 bytes or more; 1.1B: exactly 15050 bytes)\n",
                     path, file.size());
        return kFailed;
    }

    const std::vector<Row> rows = rows_of(layout, file);
    unsigned used = 0;
    for (const Row& r : rows) used += !r.empty;

    std::printf("%s: %s dialing directory, %u of %u slots in use\n", path,
                layout == Layout::v20 ? "2.0" : "1.1B", used, unsigned{dir::kEntryCount});
    std::printf("%4s  %-24s  %-20s  %5s  %6s\n", "Slot", "Name", "Number", "Speed", "Code73");
    for (const Row& r : rows) {
        if (!r.empty)
            std::printf("%4u  %-24s  %-20s  %5u  %6u\n", r.slot, r.name.c_str(), r.number.c_str(), r.speed,
                        r.code73);
        else if (all)
            std::printf("%4u  %s\n", r.slot, "(empty)");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dirlist: writing the listing: %s\n", std::strerror(errno));
        return kFailed;
    }
    return 0;
}
