// Any bytes as a file that dirlist and the page read: the layout decision,
// the rows, the CSV and the workbook's cell texts; and the bytes as a file
// name shown on a terminal, in a UTF-8 and in the C locale.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dirlist/rows.h"
#include "fuzz/check.h"
#include "platform/posix/terminal.h"

namespace {

using Cells = std::vector<std::string>;

// The length of the UTF-8 character at p (shortest form, no surrogate,
// at most U+10FFFF), 0 when there is none; its code point in *cp.
size_t utf8_char(const unsigned char* p, size_t n, uint32_t* cp) {
    if (p[0] < 0x80) return *cp = p[0], 1;
    const size_t len = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
    if (!len || len > n || p[0] > 0xF4) return 0;
    uint32_t c = p[0] & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
        return 0;
    *cp = c;
    return len;
}

// Valid UTF-8 with no control character (C0, DEL, C1): what a terminal, a
// spreadsheet and an XML part take as text. CR and LF only where allowed.
bool clean_utf8(const std::string& s, bool line_ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        uint32_t c;
        const size_t len = utf8_char(p + i, s.size() - i, &c);
        if (!len) return false;
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control && !(line_ends && (c == '\r' || c == '\n'))) return false;
        i += len;
    }
    return true;
}

// RFC 4180 read back: records of fields, each record ended by CR LF.
// False when the text is not such CSV.
bool parse_csv(const std::string& s, std::vector<Cells>* records) {
    size_t i = 0;
    while (i < s.size()) {
        Cells rec;
        for (;;) {
            std::string field;
            if (i < s.size() && s[i] == '"') {
                for (++i;; ++i) {
                    if (i >= s.size()) return false;
                    if (s[i] == '"') {
                        if (i + 1 < s.size() && s[i + 1] == '"') {
                            field += '"';
                            ++i;
                        } else {
                            ++i;
                            break;
                        }
                    } else {
                        field += s[i];
                    }
                }
            } else {
                while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') {
                    if (s[i] == '"') return false;  // a quote inside a field that is not quoted
                    field += s[i++];
                }
            }
            rec.push_back(field);
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') {
                i += 2;
                break;
            }
            return false;
        }
        records->push_back(rec);
    }
    return true;
}

void check_listing(const uint8_t* data, size_t size, bool all) {
    const listing::Layout layout = listing::layout_of(data, size);
    // Every file is one of them: none is refused.
    FUZZ_CHECK(layout == listing::Layout::v20 || layout == listing::Layout::v20_short ||
               layout == listing::Layout::v11b);

    // The table as dirlist --csv and --xlsx make it, and the CSV's text.
    std::vector<Cells> table(1);
    for (uint8_t c = 0; c < listing::kColumns; ++c) table[0].push_back(listing::kHeader[c]);
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        const listing::Row r = listing::row_of(layout, data, size, k);
        FUZZ_CHECK(r.slot == listing::Slot::entry || r.slot == listing::Slot::empty ||
                   r.slot == listing::Slot::missing);
        if (!listing::listed(r, all)) continue;
        Cells line;
        for (uint8_t c = 0; c < listing::kColumns; ++c) {
            fuzz::Guarded<listing::kCellSize> cell;
            char* end = listing::put_cell(reinterpret_cast<char*>(cell.data()), r, k, c);
            FUZZ_CHECK(cell.guards_intact());
            FUZZ_CHECK(*end == 0);
            line.emplace_back(reinterpret_cast<char*>(cell.data()));
            FUZZ_CHECK(line.back().size() == static_cast<size_t>(end - reinterpret_cast<char*>(cell.data())));
            // The workbook's cell text: shown, and written into XML, as it is.
            FUZZ_CHECK(clean_utf8(line.back(), false));
        }
        FUZZ_CHECK(line[0] == std::to_string(k + 1));
        table.push_back(line);
    }
    std::string csv;
    for (const Cells& line : table) {
        for (size_t c = 0; c < line.size(); ++c) {
            fuzz::Guarded<listing::kCsvFieldSize> field;
            char* end = listing::put_csv_field(reinterpret_cast<char*>(field.data()), line[c].c_str());
            FUZZ_CHECK(field.guards_intact());
            if (c) csv += ',';
            csv.append(reinterpret_cast<char*>(field.data()), end);
        }
        csv += "\r\n";
    }
    FUZZ_CHECK(clean_utf8(csv, true));
    std::vector<Cells> back;
    FUZZ_CHECK(parse_csv(csv, &back));
    FUZZ_CHECK(back == table);
}

// The bytes as a name on a terminal: as many bytes as typed, none of them
// a control character, nothing but characters of the locale; the same
// however small the pieces it is shown in.
void check_name(const uint8_t* data, size_t size, bool utf8) {
    const size_t n = size < 300 ? size : 300;
    const char* name = reinterpret_cast<const char*>(data);
    std::string whole(n, '\0');
    FUZZ_CHECK(term::shown_name(name, n, whole.data(), n, plat::posix::locale_char) == n);
    std::string pieces;
    char piece[16];
    for (size_t done = 0; done < n;) {
        const size_t got =
            term::shown_name(name + done, n - done, piece, sizeof piece, plat::posix::locale_char);
        FUZZ_CHECK(got > 0 && got <= sizeof piece);
        pieces.append(piece, got);
        done += got;
    }
    FUZZ_CHECK(pieces == whole);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(whole[i]);
        FUZZ_CHECK(b >= 0x20 && b != 0x7F);
        FUZZ_CHECK(utf8 || b < 0x80);  // the C locale: ASCII only
        // A printable ASCII byte is shown as typed.
        const auto in = static_cast<unsigned char>(name[i]);
        if (in >= 0x20 && in < 0x7F) FUZZ_CHECK(b == in);
    }
    if (utf8) FUZZ_CHECK(clean_utf8(whole, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 30000) return -1;
    // On the heap at its exact size, so that a read past the file is caught.
    std::vector<uint8_t> file(data, data + size);
    const uint8_t* f = file.empty() ? nullptr : file.data();
    static const uint8_t none = 0;
    // With --all or without, by the size: one listing a run keeps runs fast.
    check_listing(f ? f : &none, size, size % 2);
    for (const char* locale : {"C.UTF-8", "C"}) {
        FUZZ_CHECK(std::setlocale(LC_CTYPE, locale));
        check_name(f ? reinterpret_cast<const uint8_t*>(f) : &none, size, locale[1] == '.');
    }
    return 0;
}
