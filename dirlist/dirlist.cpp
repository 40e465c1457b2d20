// dirlist [--all] [--csv | --xlsx OUT.xlsx] FILE: the slots of a dialing
// directory as a table, as CSV, or as a workbook for a spreadsheet.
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
#include <algorithm>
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
#include <xlsxwriter.h>

#include "common/text.h"
#include "dirdown/records.h"
#include "dirlist/rows.h"
#include "platform/posix/about.h"
#include "platform/posix/terminal.h"

namespace {

constexpr int kUsage = 1;
constexpr int kFailed = 2;

const plat::posix::About kAbout = {
    "dirlist",
    "[--all] [--csv | --xlsx OUT.xlsx] FILE",
    "Lists the slots of a Corvane dialing directory, 2.0 or 1.1B layout, as a table,\n"
    "as CSV or as a workbook (.xlsx) for a spreadsheet.",
    "  -a, --all            list the empty slots too\n"
    "      --csv            write the slots as CSV (UTF-8, RFC 4180) instead of the table\n"
    "      --xlsx OUT.xlsx  write them as a workbook for a spreadsheet instead: slot,\n"
    "                       speed and code73 as numbers, name and number as text\n"
    "                       (leading zeros, accents and = kept)\n",
};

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

// The workbook: one sheet, the header frozen, Slot, Speed and Code73 as
// numbers (a spreadsheet sums and sorts them), Name and Number as texts (kept
// as text by the cells' format, so that 007 stays 007 and =1+1 is no
// formula). False, with errno's or libxlsxwriter's reason in *why, on failure.
bool write_workbook(const char* path, const std::vector<Line>& lines, std::string* why) {
    // The library tells a file it cannot make only on stderr, in its own
    // words: the file is opened here first, for the system's reason.
    const bool existed = ::access(path, F_OK) == 0;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    lxw_workbook* book = workbook_new(path);
    if (!book) {
        *why = std::strerror(errno ? errno : ENOMEM);
        if (!existed) ::unlink(path);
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
    if (e != LXW_NO_ERROR) {
        *why = lxw_strerror(e);
        if (!existed) ::unlink(path);
    }
    return e == LXW_NO_ERROR;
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
    plat::posix::name_for(fd, name, s.size(), s.data(), s.size());
    return s;
}

// Reads up to limit bytes: enough to tell the layout and hold the entries.
// A device is no file to list, as it is no input to dirdown: /dev/zero would
// list as zeros, a terminal wait on the keyboard (*device set, no read made).
bool read_file(const char* path, std::size_t limit, std::vector<uint8_t>* out, bool* device) {
    *device = false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        *device = !S_ISDIR(st.st_mode);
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
    const char* xlsx = nullptr;  // the workbook to write instead of the table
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
    if (!read_file(path, dir::kFile20Size, &file, &device)) {
        const int e = errno;
        std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, path).c_str(),
                     device ? "a device, not a file: nothing listed" : std::strerror(e));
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

    if (xlsx) {
        std::string why;
        if (!write_workbook(xlsx, table_of(rows, all), &why)) {
            std::fprintf(stderr, "dirlist: %s: %s\n", shown(2, xlsx).c_str(), why.c_str());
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
