#include "dirdown/convert.h"

namespace dir {
namespace {

constexpr uint8_t kCode73[33] = {
    15, 0, 1, 1, 1, 1,  2,  2,  1,  1,  1,  1,  3,  4,  4,  15, 15,
    15, 5, 5, 6, 6, 12, 10, 14, 10, 10, 10, 10, 10, 10, 12, 13,
};

constexpr uint16_t kSpeed[6] = {300, 1200, 2400, 4800, 9600, 19200};

// The texts are copied a machine word at a time, with no branch on their
// bytes: 8 bytes at once on the native build, 4 on DOS.
using Word = uintptr_t;
constexpr uint8_t kWordSize = sizeof(Word);
constexpr Word kOnes = static_cast<Word>(-1) / 0xFF;  // 01 in every byte
constexpr Word kHighs = kOnes << 7;                   // 80 in every byte
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte k of a word is bits 8k to 8k+7");

template <uint8_t n>
inline Word load(const uint8_t* p) {
    Word w = 0;
    __builtin_memcpy(&w, p, n);
    return w;
}

// One step of a text copy: n bytes (at most a word), while `live` is
// all ones (no zero met before them). The bytes up to and including the
// first zero are taken from the input; those behind it keep the image's.
template <uint8_t n>
inline void copy_step(uint8_t* out, const uint8_t* in, Word& live) {
    const Word w = load<n>(in);
    // The lowest flagged byte is the first zero (flags above it may be false).
    // A short step is padded with zeros, which only count after its n bytes.
    const Word zero = (w - kOnes) & ~w & kHighs;
    const Word keep = live & (((zero & (0 - zero)) << 1) - 1);
    constexpr Word kInside = n == kWordSize ? static_cast<Word>(-1) : (Word{1} << (8 * n)) - 1;
    live &= (zero & kInside) ? 0 : static_cast<Word>(-1);
    const Word image = (w & keep) | (load<n>(out) & ~keep);
    __builtin_memcpy(out, &image, n);
}

// Copies the text of field f, up to and including its first zero, over the
// blank-based image; the bytes behind that zero keep the blank entry's
// values. At most width - 1 bytes are taken: the last byte of the field
// stays the blank entry's zero, so a text with no zero in its field is cut
// by one.
template <Field f>
inline void copy_text(uint8_t* out, const uint8_t* in) {
    constexpr uint8_t kLength = f.width - 1;
    constexpr uint8_t kTail = kLength % kWordSize;
    constexpr uint8_t kWholeEnd = f.offset + kLength - kTail;
    Word live = static_cast<Word>(-1);
    uint8_t i = f.offset;
    for (; i < kWholeEnd; i += kWordSize) copy_step<kWordSize>(out + i, in + i, live);
    if constexpr (kTail != 0) copy_step<kTail>(out + i, in + i, live);
}

// The copied name equals the marker when its 24 characters are full stops;
// the zero behind them is the blank entry's own.
bool is_empty_marker(const uint8_t* name) {
    constexpr Word kDots = kOnes * '.';
    Word diff = 0;
    for (uint8_t i = 0; i < field::name.width - 1; i += kWordSize) diff |= load<kWordSize>(name + i) ^ kDots;
    return diff == 0;
}
static_assert((field::name.width - 1) % kWordSize == 0);

}  // namespace

void copy_blank(uint8_t* out) {
    for (uint8_t i = 0; i < kEntry11BSize; ++i) out[i] = kBlankEntry.bytes[i];
}

// Codes the tables do not list take the default from the table itself (code
// 1 gives 1200, code 6 gives 2), a choice of index rather than a branch.
uint16_t speed_from_code(uint16_t code) { return kSpeed[code < 6 ? code : 1]; }

uint8_t translate_code73(uint8_t code) { return kCode73[code < sizeof(kCode73) ? code : 6]; }

Entry11B convert_entry(const Entry20& e) {
    const uint8_t* in = e.bytes;
    Entry11B r;
    uint8_t* out = r.bytes;
    copy_blank(out);  // all 74 bytes
    // cppcheck-suppress uninitvar ; copy_blank has filled r
    if (is_empty_marker(in + field::name.offset)) return r;

    copy_text<field::name>(out, in);
    copy_text<field::number>(out, in);
    store16(out + field::speed.offset, speed_from_code(load16(in + field::speed.offset)));
    out[field::byte49.offset] = in[field::byte49.offset];
    out[field::byte50.offset] = in[field::byte50.offset];
    out[field::byte51.offset] = in[field::byte51.offset];

    // text52: up to the first zero of its 9 bytes, the rest zero as in the
    // blank entry; at most 8 characters remain; a leading space empties it.
    copy_text<field::text52>(out, in);
    if (out[field::text52.offset] == ' ') out[field::text52.offset] = 0;

    copy_text<field::text61>(out, in);
    out[field::word70.offset] = in[field::word70.offset];
    out[field::word70.offset + 1] = in[field::word70.offset + 1];
    out[field::byte72.offset] = in[field::byte72.offset];
    out[field::code73.offset] = translate_code73(in[field::code73.offset]);
    return r;
}

}  // namespace dir
