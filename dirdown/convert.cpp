#include "dirdown/convert.h"

namespace dir {
namespace {

constexpr uint8_t kCode73[33] = {
    15, 0, 1, 1, 1, 1,  2,  2,  1,  1,  1,  1,  3,  4,  4,  15, 15,
    15, 5, 5, 6, 6, 12, 10, 14, 10, 10, 10, 10, 10, 10, 12, 13,
};

constexpr uint16_t kSpeed[6] = {300, 1200, 2400, 4800, 9600, 19200};

// The results for codes the tables do not list, 1200 and 2, are taken from
// slots of the tables that hold them (a choice of index rather than a branch).
constexpr uint8_t kSpeedDefaultSlot = 1;
constexpr uint8_t kCode73DefaultSlot = 6;
static_assert(kSpeed[kSpeedDefaultSlot] == 1200 && kCode73[kCode73DefaultSlot] == 2);

// Copies the text of field f, up to and including its first zero, over the
// blank-based image; the bytes behind that zero keep the blank entry's
// values. At most width - 1 characters are taken: the last byte of the field
// stays the blank entry's zero (or gets the text's own), so a text with no
// zero in its field is cut by one. The __builtin_ names need no C header,
// which the DOS and WebAssembly builds lack; their memchr and memcpy are in
// platform/dos/libc.cpp. Returns whether the field holds a zero.
bool copy_text(uint8_t* out, const uint8_t* in, Field f) {
    const uint8_t* text = in + f.offset;
    const void* zero = __builtin_memchr(text, 0, f.width);
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text) + 1 : f.width - 1u;
    __builtin_memcpy(out + f.offset, text, n);
    return zero;
}

// The copied name equals the marker when its 24 characters are full stops;
// the zero behind them is the blank entry's own. A name's first letter ends
// the test for most slots; the marker's 24 are then taken with no branch on
// each, which the compiler does a block at a time.
bool is_empty_marker(const uint8_t* name) {
    if (name[0] != '.') return false;
    uint8_t differ = 0;
    for (uint8_t i = 0; i < field::name.width - 1; ++i) differ |= static_cast<uint8_t>(name[i] ^ '.');
    return !differ;
}

}  // namespace

void copy_blank(uint8_t* out) {
    for (uint8_t i = 0; i < kEntry11BSize; ++i) out[i] = kBlankEntry.bytes[i];
}

uint16_t speed_from_code(uint16_t code) { return kSpeed[code < 6 ? code : kSpeedDefaultSlot]; }

uint8_t translate_code73(uint8_t code) { return kCode73[code < sizeof(kCode73) ? code : kCode73DefaultSlot]; }

Entry11B convert_entry(const Entry20& e, bool* like_20) {
    const uint8_t* in = e.bytes;
    Entry11B r;
    uint8_t* out = r.bytes;
    copy_blank(out);  // all 74 bytes
    *like_20 = true;
    // cppcheck-suppress uninitvar ; copy_blank has filled r
    if (is_empty_marker(in + field::name.offset)) return r;

    bool ends = copy_text(out, in, field::name);
    ends &= copy_text(out, in, field::number);
    store16(out + field::speed.offset, speed_from_code(load16(in + field::speed.offset)));
    out[field::byte49.offset] = in[field::byte49.offset];
    out[field::byte50.offset] = in[field::byte50.offset];
    out[field::byte51.offset] = in[field::byte51.offset];

    // text52: up to the first zero of its 9 bytes, the rest zero as in the
    // blank entry; at most 8 characters remain; a leading space empties it.
    copy_text(out, in, field::text52);
    if (out[field::text52.offset] == ' ') out[field::text52.offset] = 0;

    ends &= copy_text(out, in, field::text61);
    // The 2.0 program marks a slot it empties: one with neither a name nor
    // a number is none of its entries (an all-zero file is no directory).
    *like_20 = ends & ((in[field::name.offset] | in[field::number.offset]) != 0);
    out[field::word70.offset] = in[field::word70.offset];
    out[field::word70.offset + 1] = in[field::word70.offset + 1];
    out[field::byte72.offset] = in[field::byte72.offset];
    out[field::code73.offset] = translate_code73(in[field::code73.offset]);
    return r;
}

}  // namespace dir
