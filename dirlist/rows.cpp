#include "dirlist/rows.h"

#include "common/text.h"
#include "dirdown/convert.h"

namespace listing {
namespace {

constexpr char kBlankName[] = "                        ";
static_assert(sizeof(kBlankName) == dir::field::name.width);

// Not a template: one copy of the loop for both fields keeps the page's
// WebAssembly small.
void shown_text(char* out, const uint8_t* entry, dir::Field f) {
    for (uint8_t n = 0; n + 1 < f.width && entry[f.offset + n]; ++n)
        out = cp437::put_utf8(out, cp437::to_unicode(entry[f.offset + n]));
    *out = 0;
}

bool name_is(const uint8_t* entry, const char (&name)[dir::field::name.width]) {
    for (uint8_t i = 0; i < dir::field::name.width; ++i)
        if (entry[dir::field::name.offset + i] != static_cast<uint8_t>(name[i])) return false;
    return true;
}

}  // namespace

Row row_of(Layout layout, const uint8_t* file, size_t size, uint16_t k) {
    const bool v20 = is_20(layout);
    const size_t entry_size = v20 ? dir::kEntry20Size : dir::kEntry11BSize;
    const size_t start = dir::kHeaderSize + entry_size * k;
    Row r{};
    if (start >= size) {
        r.slot = Slot::missing;
        return r;
    }
    // The slot's bytes as far as the file goes, then zeros.
    uint8_t e[dir::kEntry20Size] = {};
    for (size_t i = 0; i < entry_size && start + i < size; ++i) e[i] = file[start + i];

    r.slot = name_is(e, v20 ? dir::kEmptyMarker : kBlankName) ? Slot::empty : Slot::entry;
    shown_text(r.name, e, dir::field::name);
    shown_text(r.number, e, dir::field::number);
    const uint16_t speed = dir::load16(e + dir::field::speed.offset);
    r.speed = v20 ? dir::speed_from_code(speed) : speed;
    r.code73 = e[dir::field::code73.offset];
    return r;
}

char* put_cell(char* out, const Row& r, uint16_t k, uint8_t column) {
    // A slot not in use has its number alone. One call of each helper keeps
    // the page's WebAssembly small.
    if (column >= kColumns || (column && r.slot != Slot::entry)) {
    } else if (!is_number(column)) {
        out = text::put(out, column == 1 ? r.name : r.number);
    } else {
        out = text::put_decimal(out, column == 0   ? static_cast<uint16_t>(k + 1)
                                     : column == 3 ? r.speed
                                                   : r.code73);
    }
    *out = 0;
    return out;
}

char* put_csv_field(char* out, const char* cell) {
    bool quote = false;
    for (const char* c = cell; *c; ++c) quote |= *c == ',' || *c == '"' || *c == '\r' || *c == '\n';
    if (quote) *out++ = '"';
    for (const char* c = cell; *c; ++c) {
        if (*c == '"') *out++ = '"';
        *out++ = *c;
    }
    if (quote) *out++ = '"';
    *out = 0;
    return out;
}

}  // namespace listing
