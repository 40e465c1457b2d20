// dirlist [--all] [--csv[=OUT.csv] | --xlsx OUT.xlsx] FILE: the slots of a
// dialing directory as a table, as CSV, or as a workbook for a spreadsheet.
//
// What the file is, dirdown decides (dir::layout_of), and dirlist lists it
// so: 23,050 bytes or more is a 2.0 directory (bytes past 23,050 are not
// part of it); 15,050 bytes with a zero header, alone or with a transfer's
// padding behind them, a 1.1B directory; any other file a 2.0 directory
// that ended early, listed as dirdown reads it (a slot held in part has its
// missing bytes zero) with a line on standard error that says so. A 2.0
// file whose slots do not all look like 2.0 entries (dir::Converted, as
// dirdown warns of them) is listed with a warning on standard error. Both
// layouts print the same columns at the same widths, so the listing of a
// 2.0 file and of its conversion can be laid side by side: the same slot
// shows the same name, number and speed in bits per second.
//
// Empty slots are left out unless --all is given:
//   2.0   the name is the empty-entry marker (24 full stops and a zero);
//   1.1B  the name is the blank entry's (24 spaces and a zero).
//
// Names and numbers are shown as DOS shows them, by code page 437: in UTF-8
// where the locale's character set is UTF-8, and otherwise in ASCII, every
// other character as '?'. The CSV is UTF-8 in every locale; the workbook
// (libxlsxwriter) holds the same cells, the numbers as numbers.
//
// A named output (the workbook, the CSV with =OUT.csv) is put in place by
// the platform layer's one replace, as dirdown's CORVDR1.DIR is: whole or
// not at all, a regular file only, through the links it may follow, never
// the input itself.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "common/text.h"
#include "dirdown/records.h"
#include "dirlist/rows.h"
#include "platform/platform.h"
#include "platform/posix/about.h"
#include "platform/posix/posix.h"
#include "platform/posix/terminal.h"

// The platform layer's messages name the program by it.
const plat::posix::About plat::posix::kAbout = {
    "dirlist",
    "[--all] [--csv[=OUT.csv] | --xlsx OUT.xlsx] FILE",
    "Lists the slots of a Corvane dialing directory, 2.0 or 1.1B layout, as a table,\n"
    "as CSV or as a workbook (.xlsx) for a spreadsheet.",
    "  -a, --all            list the empty slots too\n"
    "      --csv            write the slots as CSV (UTF-8, RFC 4180) instead of the table\n"
    "      --csv=OUT.csv    write the CSV to the file OUT.csv instead\n"
    "      --xlsx OUT.xlsx  write them as a workbook for a spreadsheet instead: slot,\n"
    "                       speed and code73 as numbers, name and number as text\n"
    "                       (leading zeros, accents and = kept)\n",
};

namespace {

using plat::posix::kAbout;

constexpr int kUsage = 1;
constexpr int kFailed = 2;

void usage(FILE* to) {
    std::fprintf(to, "Usage: %s %s\n%s\n%s", kAbout.name, kAbout.usage, kAbout.summary, kAbout.options);
}

// The table's lines as the CSV and the workbook hold them (listing::put_cell).
struct Line {
    char cells[listing::kColumns][listing::kCellSize];
};

std::vector<Line> table_of(const listing::Row (&rows)[dir::kEntryCount], bool all) {
    std::vector<Line> lines(1);
    for (uint8_t c = 0; c < listing::kColumns; ++c) *text::put(lines[0].cells[c], listing::kHeader[c]) = 0;
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        if (!listing::listed(rows[k], all)) continue;
        Line& line = lines.emplace_back();
        for (uint8_t c = 0; c < listing::kColumns; ++c) listing::put_cell(line.cells[c], rows[k], k, c);
    }
    return lines;
}

std::string csv_of(const std::vector<Line>& lines) {
    std::string out;
    char field[listing::kCsvFieldSize];
    for (const Line& line : lines) {
        for (uint8_t c = 0; c < listing::kColumns; ++c) {
            if (c) out += ',';
            out.append(field, listing::put_csv_field(field, line.cells[c]));
        }
        out += "\r\n";
    }
    return out;
}

// The columns of a spreadsheet as wide as their longest text, in
// characters (each of code page 437 one), and a little more.
unsigned characters(const char* s) {
    unsigned n = 0;
    for (; *s; ++s) n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
    return n;
}

// A file name for a message on fd: on a terminal, a byte that would drive it
// (a control character, a byte of no character) shows as '?'.
std::string shown(int fd, const char* name) {
    std::string s(std::strlen(name), '\0');
    plat::posix::name_for(fd, name, s.size(), s.data(), s.size());
    return s;
}

// The library writes its files by name, and tells a failure on stderr in
// its own words. Its files go into a folder of our own (mode 0700, a name
// from getrandom) made under TMPDIR, and the library reaches that folder
// through our descriptor of it (/proc/self/fd/N): whoever owns TMPDIR may
// rename our folder away and put anything in its place, and the library
// still writes in ours. Then, for our one line, the system's reason
// (errno) where there is one.
struct Scratch {
    int tmp = -1;        // TMPDIR, as walked
    int dir = -1;        // our folder in it
    char name[21] = {};  // its name in TMPDIR
    std::string via;     // the library's name for it

    explicit Scratch(std::string* why) {
        const char* path = std::getenv("TMPDIR");
        if (!path || !*path) path = "/tmp";
        if (plat::Status s = make(path)) *why = shown(2, path) + ": " + plat::status_text(s);
    }
    ~Scratch() {
        // What is at our folder's name is removed only if it is ours.
        struct stat at, ours;
        if (dir >= 0 && fstat(dir, &ours) == 0 && ::fstatat(tmp, name, &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            at.st_dev == ours.st_dev && at.st_ino == ours.st_ino)
            ::unlinkat(tmp, name, AT_REMOVEDIR);
        if (dir >= 0) ::close(dir);
        if (tmp >= 0) ::close(tmp);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    plat::Status make(const char* path) {
        plat::posix::Found f;
        if (plat::Status s = plat::posix::walk(path, &f)) return s;
        tmp = f.exists ? ::openat(f.dir, f.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        errno = f.exists ? errno : ENOENT;
        ::close(f.dir);
        if (tmp < 0) return plat::posix::err();
        uint8_t bits[6];
        if (getrandom(bits, sizeof bits, 0) != sizeof bits) return plat::posix::err();
        char* end = text::put(name, "dirlist.");
        for (int i = 0; i < 12; ++i) *end++ = "0123456789abcdef"[(bits[i / 2] >> (i % 2 * 4)) & 15];
        *end = 0;
        if (::mkdirat(tmp, name, 0700) < 0) return plat::posix::err();
        dir = ::openat(tmp, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (dir < 0 || fstat(dir, &st) < 0) return plat::posix::err();
        // Another folder put in its place, between the two calls.
        if (st.st_uid != geteuid() || (st.st_mode & 077)) return EEXIST;
        via = "/proc/self/fd/" + std::to_string(dir);
        return plat::kOk;
    }
};

// The whole of the file name in dir, or false with errno.
bool slurp(int dir, const char* name, std::string* out) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out->append(buf, static_cast<size_t>(n));
    const int e = errno;
    ::close(fd);
    errno = e;
    return n == 0;
}

// The workbook: one sheet, the header frozen, Slot, Speed and Code73 as
// numbers (a spreadsheet sums and sorts them), Name and Number as texts (kept
// as text by the cells' format, so that 007 stays 007 and =1+1 is no
// formula), written to path. False, with libxlsxwriter's reason in *why, on
// failure.
bool write_workbook(const char* path, const char* tmpdir, const std::vector<Line>& lines, std::string* why) {
    lxw_workbook_options options = {};
    options.tmpdir = const_cast<char*>(tmpdir);
    lxw_workbook* book = workbook_new_opt(path, &options);
    if (!book) {
        *why = std::strerror(errno ? errno : ENOMEM);
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Directory");
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@");
    // A text column is formatted as text, so that what a person types into
    // it stays text too; a number column keeps the general format.
    for (uint8_t c = 0; c < listing::kColumns; ++c) {
        unsigned width = 0;
        for (const Line& line : lines) width = std::max(width, characters(line.cells[c]));
        worksheet_set_column(sheet, c, c, width + 2, listing::is_number(c) ? nullptr : text);
    }
    // The header is text; an empty cell (the rest of an empty slot) is none.
    for (size_t r = 0; r < lines.size(); ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        for (uint8_t c = 0; c < listing::kColumns; ++c) {
            const char* cell = lines[r].cells[c];
            if (!*cell) continue;
            if (!listing::is_number(c))
                worksheet_write_string(sheet, row, c, cell, text);
            else if (r == 0)
                worksheet_write_string(sheet, row, c, cell, nullptr);
            else
                worksheet_write_number(sheet, row, c, std::strtod(cell, nullptr), nullptr);
        }
    }
    worksheet_freeze_panes(sheet, 1, 0);
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) *why = lxw_strerror(e);
    return e == LXW_NO_ERROR;
}

// The workbook's bytes in *out, made in the scratch folder; false with the
// reason. The library's stderr lines are kept from the user, who gets one
// line: the system's reason (errno) where there is one.
bool make_workbook(const std::vector<Line>& lines, std::string* out, std::string* why) {
    Scratch scratch(why);
    if (scratch.via.empty()) return false;
    const std::string path = scratch.via + "/book.xlsx";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, 2);
    errno = 0;
    bool ok = write_workbook(path.c_str(), scratch.via.c_str(), lines, why);
    const int reason = errno;
    if (saved >= 0 && null >= 0) ::dup2(saved, 2);
    if (saved >= 0) ::close(saved);
    if (null >= 0) ::close(null);
    if (!ok) {
        *why = "the workbook's scratch folder: " + (reason ? std::string(std::strerror(reason)) : *why);
    } else if (!(ok = slurp(scratch.dir, "book.xlsx", out))) {
        *why = "the workbook's scratch folder: " + std::string(std::strerror(errno));
    }
    ::unlinkat(scratch.dir, "book.xlsx", 0);
    return ok;
}

// A named output: put in place whole by the platform layer's replace (as
// dirdown's CORVDR1.DIR is), never the input; or a name of a descriptor
// the caller gave (/dev/stdout, /dev/fd/N, /proc/self/fd/N), written
// through it as it was opened (appending, for >>), never replaced. False
// with the reason.
bool put_output(const char* out, const std::string& bytes, std::string* why) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    plat::Status s;
    if (const int fd = plat::posix::named_descriptor(out); fd >= 0) {
        s = plat::posix::write_all(fd, p, bytes.size());
    } else {
        plat::Target t{out};
        bool same = false;
        s = plat::may_replace(&t);
        if (!s) s = plat::same_file(nullptr, &t, &same);
        if (!s && same) {
            ::close(t.dir);
            *why = "the input file itself: nothing written";
            return false;
        }
        bool writing;
        if (!s) s = plat::posix::put_whole(&t, false, p, bytes.size(), &writing);
        if (t.dir >= 0) ::close(t.dir);
    }
    if (s) *why = plat::status_text(s);
    return !s;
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

// Reads up to limit bytes: enough to tell the layout and hold the entries.
// What kinds of file are an input, the platform layer decides, as for
// dirdown: a pipe or FIFO is one; a device is no file to list, as it is no
// input to dirdown (/dev/zero would list as zeros, a terminal wait on the
// keyboard): *device set, no read made. False with the reason otherwise.
bool read_file(const char* path, std::size_t limit, std::vector<uint8_t>* out, bool* device,
               plat::Status* why) {
    *device = false;
    int fd = -1;
    if ((*why = plat::posix::open_as(plat::posix::Role::input, path, O_RDONLY, &fd))) return false;
    if (plat::is_device(static_cast<plat::Handle>(fd))) {
        ::close(fd);
        *device = true;
        return false;
    }
    out->assign(limit, 0);
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, out->data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = plat::posix::err();
            ::close(fd);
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
    plat::posix::end_if_set_id(kAbout);
    // Past `ulimit -f` a write must fail (EFBIG) and be told, as dirdown's
    // do, not end the run with no word: the replace then keeps the old file.
    plat::posix::set_handler(SIGXFSZ, SIG_IGN);
    bool all = false;
    bool csv = false;
    const char* xlsx = nullptr;      // the workbook to write instead of the table
    const char* csv_file = nullptr;  // the file for the CSV, or stdout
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
        } else if (options && a.starts_with("--csv=") && a.size() > 6) {
            csv = true;
            csv_file = argv[i] + 6;
        } else if (options && a == "--xlsx") {
            if (i + 1 == argc) {
                std::fputs("dirlist: --xlsx needs the workbook's file name\n", stderr);
                usage(stderr);
                return kUsage;
            }
            xlsx = argv[++i];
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
    bool device;
    plat::Status why;
    if (!read_file(path, dir::kFile20Size, &file, &device, &why)) {
        std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, path).c_str(),
                     device ? "a device, not a file: nothing listed" : plat::status_text(why));
        return kFailed;
    }
    const listing::Layout layout = listing::layout_of(file.data(), file.size());
    if (layout == listing::Layout::v20_short) {
        char line[80];
        *dir::put_early_end(line, dir::whole_entries(file.size())) = 0;
        std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, path).c_str(), line);
    }
    // The slots that do not look like 2.0 entries, as dirdown counts them
    // in its conversion, before anything is written.
    if (listing::is_20(layout) && file.size() > dir::kHeaderSize) {
        dir::File11B converted;
        const auto got =
            static_cast<uint16_t>(std::min<size_t>(file.size() - dir::kHeaderSize, dir::kEntriesSize));
        if (const uint16_t unlike =
                dir::convert_directory(file.data() + dir::kHeaderSize, got, converted).unlike) {
            char line[80];
            *dir::put_unlike_20(line, unlike) = 0;
            std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, path).c_str(), line);
        }
    }

    listing::Row rows[dir::kEntryCount];
    unsigned used = 0;
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        rows[k] = listing::row_of(layout, file.data(), file.size(), k);
        used += rows[k].slot == listing::Slot::entry;
    }

    if (const char* out = xlsx ? xlsx : csv_file) {
        std::string bytes, failed;
        bool ok;
        {
            // No signal leaves the library's folder behind.
            plat::posix::EndSignalsWait wait;
            ok = xlsx ? make_workbook(table_of(rows, all), &bytes, &failed)
                      : (bytes = csv_of(table_of(rows, all)), true);
        }
        if (ok) ok = put_output(out, bytes, &failed);
        if (!ok) {
            std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, out).c_str(), failed.c_str());
            return kFailed;
        }
        return 0;
    }
    if (csv) {
        std::fputs(csv_of(table_of(rows, all)).c_str(), stdout);
    } else {
        std::setlocale(LC_CTYPE, "");
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::printf("%s: %s dialing directory, %u of %u slots in use\n", shown(1, path).c_str(),
                    listing::is_20(layout) ? "2.0" : "1.1B", used, unsigned{dir::kEntryCount});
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
                std::printf("%4u  %s\n", k + 1,
                            r.slot == listing::Slot::missing ? "(not in the file)" : "(empty)");
            }
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "dirlist: writing the listing: %s\n", std::strerror(errno));
        return kFailed;
    }
    return 0;
}
