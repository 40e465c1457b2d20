// convert_entry on arbitrary 114-byte entries (a shorter input is padded
// with zeros): the result is 74 bytes inside its own record, each field is
// what the rules give, and what the rules leave unread plays no part.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "dirdown/convert.h"
#include "fuzz/check.h"

namespace {

using dir::Entry11B;
using dir::Entry20;
using dir::Field;
namespace field = dir::field;

constexpr uint8_t kAllowedCode73[] = {0, 1, 2, 3, 4, 5, 6, 10, 12, 13, 14, 15};
constexpr uint16_t kAllowedSpeed[] = {300, 1200, 2400, 4800, 9600, 19200};

template <typename T, size_t N>
bool one_of(T v, const T (&set)[N]) {
    for (T s : set)
        if (s == v) return true;
    return false;
}

// A text field: the input up to and including its first zero (at most
// width - 1 bytes of text), then the blank entry's bytes to the field's end.
void check_text(const uint8_t* in, const uint8_t* out, Field f) {
    uint8_t i = f.offset;
    for (; i < f.end() - 1 && in[i] != 0; ++i) FUZZ_CHECK(out[i] == in[i]);
    if (i < f.end() - 1) FUZZ_CHECK(out[i++] == 0);
    for (; i < f.end(); ++i) FUZZ_CHECK(out[i] == dir::kBlankEntry.bytes[i]);
}

Entry11B convert_guarded(const Entry20& in) {
    fuzz::Guarded<sizeof(Entry11B)> g;
    auto* r = new (g.data()) Entry11B(dir::convert_entry(in));
    FUZZ_CHECK(g.guards_intact());
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The entry on the heap at its exact size: a read past byte 113 is caught.
    auto* in = static_cast<Entry20*>(std::malloc(sizeof(Entry20)));
    std::memset(in, 0, sizeof(Entry20));
    std::memcpy(in->bytes, data, size < sizeof(Entry20) ? size : sizeof(Entry20));
    Entry20 before = *in;

    const Entry11B r = convert_guarded(*in);
    const uint8_t* out = r.bytes;
    const uint8_t* b = in->bytes;
    FUZZ_CHECK(std::memcmp(&before, in, sizeof before) == 0);  // the input is read only

    // What is always so, marker or not.
    FUZZ_CHECK(out[field::byte48.offset] == 0);
    FUZZ_CHECK(out[field::text52.end() - 1] == 0);
    FUZZ_CHECK(out[field::name.end() - 1] == 0);
    FUZZ_CHECK(out[field::number.end() - 1] == 0);
    FUZZ_CHECK(out[field::text61.end() - 1] == 0);
    FUZZ_CHECK(one_of(out[field::code73.offset], kAllowedCode73));

    bool marker = std::memcmp(b, dir::kEmptyMarker, sizeof dir::kEmptyMarker - 1) == 0;
    if (marker) {
        FUZZ_CHECK(std::memcmp(out, dir::kBlankEntry.bytes, sizeof r) == 0);
    } else {
        check_text(b, out, field::name);
        check_text(b, out, field::number);
        check_text(b, out, field::text61);

        const uint16_t code = dir::load16(b + field::speed.offset);
        const uint16_t speed = dir::load16(out + field::speed.offset);
        FUZZ_CHECK(one_of(speed, kAllowedSpeed));
        FUZZ_CHECK(speed == (code < 6 ? kAllowedSpeed[code] : 1200));
        FUZZ_CHECK(out[field::code73.offset] == dir::translate_code73(b[field::code73.offset]));
        if (b[field::code73.offset] > 32) FUZZ_CHECK(out[field::code73.offset] == 2);

        for (Field f : {field::byte49, field::byte50, field::byte51, field::word70, field::byte72})
            FUZZ_CHECK(std::memcmp(out + f.offset, b + f.offset, f.width) == 0);

        // text52: the bytes before the first zero (at most 8), zeros behind,
        // and a leading space read as empty.
        uint8_t n = 0;
        while (n < 8 && b[field::text52.offset + n] != 0) ++n;
        for (uint8_t i = 0; i < 8; ++i) {
            const uint8_t want = i < n ? b[field::text52.offset + i] : 0;
            const uint8_t got = out[field::text52.offset + i];
            FUZZ_CHECK(i == 0 && want == ' ' ? got == 0 : got == want);
        }
    }

    // byte48 and tail74 are never read: changing them changes nothing, and a
    // second call gives the same bytes (no state between calls).
    in->bytes[field::byte48.offset] ^= 0xFF;
    for (uint8_t i = field::tail74.offset; i < field::tail74.end(); ++i) in->bytes[i] ^= 0x5A;
    const Entry11B again = convert_guarded(*in);
    FUZZ_CHECK(std::memcmp(&again, &r, sizeof r) == 0);

    std::free(in);
    return 0;
}
