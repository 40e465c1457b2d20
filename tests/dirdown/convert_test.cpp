// The entry conversion, its two tables and the blank entry, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dirdown/convert.h"
#include "dirdown/directory.h"

namespace {

using dir::Entry11B;
using dir::Entry20;
namespace field = dir::field;

// Copies into a vector so that EXPECT_EQ compares by value and prints the bytes that differ, which
// it would not do for raw pointers.
std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return {p, p + n}; }
// The field over its full width, so what lies behind a text's zero is compared too.
std::vector<uint8_t> at(const Entry11B& e, dir::Field f) { return bytes(e.bytes + f.offset, f.width); }
// Takes ints so that character literals and numbers can be listed together without casts; each
// value is narrowed to a byte.
std::vector<uint8_t> hex(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

// A plausible, fully used 2.0 entry: every field set, bytes behind texts too.
Entry20 sample_entry() {
    Entry20 e;
    // The fill runs from A0h to D1h, so it is never zero and never ASCII: a byte wrongly copied
    // from behind a text's zero stands out in the output.
    for (size_t i = 0; i < sizeof e.bytes; ++i) e.bytes[i] = static_cast<uint8_t>(0xA0 + i % 50);
    // The lengths here count the terminating zero: 8 characters and the zero make 9. Without it
    // the fill would run on to the end of the field and the text would have no end.
    std::memcpy(e.bytes + field::name.offset, "ACME BBS", 9);
    std::memcpy(e.bytes + field::number.offset, "1-555-0100", 11);
    // Speed code 3 converts to 4800 and code73 13 to 4; several tests below rely on these two
    // results.
    dir::store16(e.bytes + field::speed.offset, 3);
    std::memcpy(e.bytes + field::text52.offset, "LOGIN", 6);
    std::memcpy(e.bytes + field::text61.offset, "12/31/99", 9);
    e.bytes[field::code73.offset] = 13;
    return e;
}

// Works on its own copy and overwrites only as many bytes as are listed, so {0} on the name leaves
// the rest of the old name behind the zero. The list is not checked against the field's width, so
// a longer one would run into the next field.
Entry20 with_field(Entry20 e, dir::Field f, std::initializer_list<int> v) {
    size_t i = 0;
    for (int b : v) e.bytes[f.offset + i++] = static_cast<uint8_t>(b);
    return e;
}

// Built with an explicit length, since the fields hold zeros that would end a C string early.
std::string text(const Entry11B& e, dir::Field f) {
    return std::string(reinterpret_cast<const char*>(e.bytes) + f.offset, f.width);
}

TEST(BlankEntry, HoldsTheDocumentedBytes) {
    const std::string want = std::string(24, ' ') + '\0' + std::string(20, ' ') +
                             std::string("\0\x02\0\0\x08\x01\0", 7) + std::string(9, '\0') +
                             std::string("00/00/00\0\0\0\x04\x02", 13);
    ASSERT_EQ(want.size(), 74u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir::kBlankEntry.bytes), 74), want);
}

TEST(Sizes, FileLayouts) {
    // A 250-byte header and 200 entries: 250 + 200 * 114 = 23050, and 250 + 200 * 74 = 15050.
    EXPECT_EQ(dir::kFile20Size, 23050);
    EXPECT_EQ(dir::kFile11BSize, 15050);
    // Entry 199 of each file ends on the file's last byte.
    EXPECT_EQ(dir::kHeaderSize + 199 * dir::kEntry11BSize, 14976);
    // 22936 + 114 = 23050, as 14976 + 74 = 15050 for the smaller layout.
    EXPECT_EQ(dir::kHeaderSize + 199 * dir::kEntry20Size, 22936);
}

// The file loop: what each output slot holds for got bytes of entries. The
// bytes behind got are all set (a later slot of a full directory), so a
// read past them shows in the partial slot; the output sits between guard
// bytes, so a slot written past the 200th shows too.
TEST(ConvertDirectory, SlotsByBytesRead) {
    // whole counts complete slots and stops at 200: 3 * 114 + 50 = 392 bytes give 3, and 65535
    // bytes, enough for 574 slots, still give 200. got is kept in 32 bits for the sums here; every
    // value fits the 16 bits the call takes.
    const struct {
        const char* what;
        uint32_t got;
        uint16_t whole;
    } cases[] = {
        {"nothing", 0, 0},
        {"one byte", 1, 0},
        {"three slots and the first 50 bytes of the fourth", 3 * 114 + 50, 3},
        {"all but the last byte", dir::kEntriesSize - 1, 199},
        {"200 slots", dir::kEntriesSize, 200},
        {"a slot more than 200", dir::kEntriesSize + 114, 200},
        {"as many as a read may give", 65535, 200},
    };
    // As large as the largest case, so that even 65535 bytes lie inside the buffer.
    std::vector<uint8_t> entries(65535);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry20 e = sample_entry();
        // The sample repeated every 114 bytes, so each slot starts on a fresh copy of it.
        entries[i] = e.bytes[i % 114];
    }
    // The guard behind the output is 256 bytes, wider than three 74-byte entries, so an overrun by
    // a whole slot or more still lands in it.
    struct Guarded {
        uint8_t before[64];
        dir::File11B out;
        uint8_t after[256];
    };
    for (const auto& c : cases) {
        Guarded g;
        // The output starts as 5Ah too, so the header and the slots pass only if the call writes
        // them itself, down to the unused ones.
        std::memset(&g, 0x5A, sizeof g);
        const dir::Converted done =
            dir::convert_directory(entries.data(), static_cast<uint16_t>(c.got), g.out);
        EXPECT_EQ(done.whole, c.whole) << c.what;
        // Holds for the cut slots as well: with one byte read, the name is a single letter and the
        // zeros after it end all the texts.
        EXPECT_EQ(done.unlike, 0) << c.what << ": the sample's entries look like 2.0 ones";
        for (uint8_t b : g.before) ASSERT_EQ(b, 0x5A) << c.what << ": written before the output";
        for (uint8_t b : g.after) ASSERT_EQ(b, 0x5A) << c.what << ": written past the output";
        for (uint8_t b : g.out.header) ASSERT_EQ(b, 0) << c.what;
        // Bytes past the 200th slot must have no effect, so the expected values are worked out
        // from the capped count.
        const uint32_t counted = c.got < dir::kEntriesSize ? c.got : dir::kEntriesSize;
        for (uint32_t slot = 0; slot < dir::kEntryCount; ++slot) {
            // With 392 bytes, slot 3 starts at 342 and has 50 bytes; slot 4 starts at 456 and has
            // none.
            const uint32_t start = slot * 114,
                           have = counted > start ? std::min<uint32_t>(counted - start, 114) : 0;
            Entry20 in{};  // the bytes read, the rest zero
            std::memcpy(in.bytes, entries.data() + start, have);
            // A slot with no bytes at all is the blank entry, not a converted zero entry: that one
            // would have a zero at the start of its name, where the blank one has a space.
            const Entry11B want = have ? dir::convert_entry(in) : dir::kBlankEntry;
            ASSERT_EQ(bytes(g.out.entries[slot].bytes, 74), bytes(want.bytes, 74))
                << c.what << ", slot " << slot;
        }
    }
    // The partial slot of the third case: byte 50 and on were not read.
    Guarded g;
    dir::convert_directory(entries.data(), 3 * 114 + 50, g.out);
    EXPECT_EQ(g.out.entries[3].bytes[field::byte50.offset], 0);
    // text61 starts at byte 61, past the 50 read, so it is empty: its zero replaces only the first
    // character of the blank 00/00/00. The literal is in two pieces because a 0 straight after the
    // \0 would be read as part of the octal escape.
    EXPECT_EQ(text(g.out.entries[3], field::text61), std::string("\0"
                                                                 "0/00/00\0",
                                                                 9));
}

// Whether an entry looks like one the 2.0 program wrote: the marker, or a
// name, number and text61 that each hold a zero inside their width, with a
// name or a number.
TEST(ConvertEntry, LooksLike20) {
    // With no zero in any field, this entry fails the test for texts; cases built on it show what
    // is enough by itself to pass.
    Entry20 text{};  // a text file's bytes: no zero anywhere
    std::memset(text.bytes, 'a', sizeof text.bytes);
    const Entry20 e = sample_entry();
    // Each case changes one thing in an entry whose answer is known. text52 may fill its nine
    // bytes without a zero, as it plays no part in the judgement.
    const struct {
        const char* what;
        Entry20 in;
        bool like;
    } cases[] = {
        {"a plausible entry", e, true},
        {"all zero", Entry20{}, false},
        {"neither name nor number", with_field(with_field(e, field::name, {0}), field::number, {0}), false},
        {"a number, no name", with_field(e, field::name, {0}), true},
        {"a name, no number", with_field(e, field::number, {0}), true},
        {"the marker, whatever follows it",
         with_field(text, field::name, {'.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.',
                                        '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.', '.'}),
         true},
        {"a text file's bytes", text, false},
        {"a name of 24 characters and its zero",
         with_field(e, field::name, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                     'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0}),
         true},
        {"a name with no zero",
         with_field(e, field::name, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                     'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}),
         false},
        {"a number with no zero",
         with_field(e, field::number, {'5', '5', '5', '5', '5', '5', '5', '5', '5', '5', '5',
                                       '5', '5', '5', '5', '5', '5', '5', '5', '5', '5'}),
         false},
        {"text61 with no zero", with_field(e, field::text61, {'1', '2', '/', '3', '1', '/', '9', '9', 'X'}),
         false},
        {"text52 fills its nine bytes",
         with_field(e, field::text52, {'L', 'O', 'N', 'G', 'S', 'C', 'R', 'P', 'T'}), true},
        {"the other fields hold anything", with_field(text, field::name, {0}), false},
    };
    Entry20 texts_end = text;
    // end() is one past the field, so the zero goes on the last byte that still counts; a search
    // that stopped one byte early would miss it.
    for (const dir::Field f : {field::name, field::number, field::text61}) texts_end.bytes[f.end() - 1] = 0;
    for (const auto& c : cases) {
        // Starts as the wrong answer, so a call that leaves the flag alone fails whichever way the
        // case goes.
        bool like = !c.like;
        const Entry11B out = dir::convert_entry(c.in, &like);
        EXPECT_EQ(like, c.like) << c.what;
        // The flag is optional, and asking for it must not change the converted bytes.
        EXPECT_EQ(bytes(out.bytes, 74), bytes(dir::convert_entry(c.in).bytes, 74)) << c.what;
    }
    bool like = false;
    dir::convert_entry(texts_end, &like);
    EXPECT_TRUE(like) << "each of the three texts ends on its field's last byte";
}

// The slots that do not look like 2.0 entries, counted over the slots the
// input holds: a slot held in part is judged with its missing bytes zero,
// and a slot not held at all is not counted.
TEST(ConvertDirectory, CountsTheSlotsUnlike20) {
    std::vector<uint8_t> entries(dir::kEntriesSize, 'a');  // a text file
    std::vector<uint8_t> marker(24, '.');
    // The 24 full stops are enough for slot 5, although every byte after them in the slot is still
    // an a.
    std::memcpy(entries.data() + 5 * 114, marker.data(), marker.size());  // slot 5 empty
    dir::File11B out;
    // Ten bytes leave a ten-letter name ended by the zeros filled in, which passes. At 50 bytes
    // the name and number are both full and have no zero, so the slot counts. Six slots give 5, as
    // the marker in the last one passes.
    const struct {
        const char* what;
        uint16_t got, unlike;
    } cases[] = {
        {"nothing held", 0, 0},
        {"slot 0 cut inside its name", 10, 0},
        {"slot 0 cut past its number", 50, 1},
        {"slot 0 cut inside text61", 65, 1},
        {"two slots whole", 2 * 114, 2},
        {"the marker in slot 5", 6 * 114, 5},
        {"all 200", dir::kEntriesSize, 199},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dir::convert_directory(entries.data(), c.got, out).unlike, c.unlike) << c.what;
}

TEST(SpeedFromCode, Table) {
    // Codes above 5 all give 1200. 256 and 0500h show that all 16 bits are compared: the low byte
    // alone would be 0 and give 300, and the high byte of 0500h would give 19200.
    const struct {
        uint16_t code, bps;
    } cases[] = {
        {0, 300},  {1, 1200}, {2, 2400},   {3, 4800},      {4, 9600},     {5, 19200},
        {6, 1200}, {7, 1200}, {256, 1200}, {0x0500, 1200}, {65535, 1200},
    };
    for (auto c : cases) EXPECT_EQ(dir::speed_from_code(c.code), c.bps) << "code " << c.code;
}

TEST(SpeedFromCode, WrittenLittleEndianIntoTheEntry) {
    const struct {
        uint16_t code;
        uint8_t lo, hi;
    } cases[] = {
        {0, 0x2C, 0x01}, {1, 0xB0, 0x04}, {2, 0x60, 0x09},      {3, 0xC0, 0x12},
        {4, 0x80, 0x25}, {5, 0x00, 0x4B}, {0x0100, 0xB0, 0x04},
    };
    for (auto c : cases) {
        Entry20 in = sample_entry();
        dir::store16(in.bytes + field::speed.offset, c.code);
        // Compared as bytes and not through load16, which could hide a wrong order if store16 had
        // the same one. 300 is 012Ch, so 2Ch comes first.
        EXPECT_EQ(at(dir::convert_entry(in), field::speed), hex({c.lo, c.hi})) << "code " << c.code;
    }
}

TEST(TranslateCode73, WholeTable) {
    // Indexed by code, 0 to 32: 13 gives 4, 24 gives 14. Every code above 32 gives 2.
    const uint8_t want[33] = {15, 0, 1, 1, 1, 1,  2,  2,  1,  1,  1,  1,  3,  4,  4,  15, 15,
                              15, 5, 5, 6, 6, 12, 10, 14, 10, 10, 10, 10, 10, 10, 12, 13};
    for (int code = 0; code < 256; ++code) {
        uint8_t expected = code <= 32 ? want[code] : 2;
        EXPECT_EQ(dir::translate_code73(static_cast<uint8_t>(code)), expected) << "code " << code;
        Entry20 in = sample_entry();
        in.bytes[field::code73.offset] = static_cast<uint8_t>(code);
        // The same code again through a whole entry, to show that the conversion uses the table
        // for this field.
        EXPECT_EQ(dir::convert_entry(in).bytes[field::code73.offset], expected) << "code " << code;
    }
}

TEST(ConvertEntry, CarriesEveryField) {
    Entry20 in = sample_entry();
    Entry11B out = dir::convert_entry(in);
    // 9 bytes of text with its zero, 15 spaces left from the blank entry and the closing zero make
    // the field's 25.
    EXPECT_EQ(text(out, field::name), std::string("ACME BBS\0", 9) + std::string(15, ' ') + '\0');
    EXPECT_EQ(text(out, field::number), std::string("1-555-0100\0", 11) + std::string(9, ' ') + '\0');
    EXPECT_EQ(dir::load16(out.bytes + field::speed.offset), 4800);
    // The input holds D0h here, so the zero shows that this byte is not carried over.
    EXPECT_EQ(out.bytes[field::byte48.offset], 0);
    for (dir::Field f : {field::byte49, field::byte50, field::byte51, field::word70, field::byte72})
        EXPECT_EQ(at(out, f), bytes(in.bytes + f.offset, f.width)) << "offset " << int(f.offset);
    // The input has fill bytes behind the zero of LOGIN; zeros here show that they were not
    // copied.
    EXPECT_EQ(at(out, field::text52), hex({'L', 'O', 'G', 'I', 'N', 0, 0, 0, 0}));
    EXPECT_EQ(at(out, field::text61), hex({'1', '2', '/', '3', '1', '/', '9', '9', 0}));
    EXPECT_EQ(out.bytes[field::code73.offset], 4);
}

// Texts are copied up to their zero; the blank entry's bytes stay behind it.
TEST(ConvertEntry, TextRules) {
    using namespace std::string_literals;
    // A text that fills its field loses its last character to the closing zero: 25 N become 24 and
    // a zero. In text52 a leading space becomes a zero, but only the first: eight spaces give a
    // zero and seven spaces.
    const struct {
        const char* what;
        dir::Field f;
        std::string in, out;
    } cases[] = {
        {"name ABC", field::name, "ABC\0"s, "ABC\0"s + std::string(20, ' ') + '\0'},
        {"empty name", field::name, "\0"s, "\0"s + std::string(23, ' ') + '\0'},
        {"23 full stops", field::name, std::string(23, '.') + '\0', std::string(23, '.') + "\0\0"s},
        {"name without zero", field::name, std::string(25, 'N'), std::string(24, 'N') + '\0'},
        {"number without zero", field::number, std::string(21, '7'), std::string(20, '7') + '\0'},
        {"empty text61", field::text61, "\0"s,
         "\0"
         "0/00/00\0"s},
        {"text61 ABCDEF", field::text61, "ABCDEF\0"s,
         "ABCDEF\0"
         "0\0"s},
        {"text61 without zero", field::text61, std::string(9, 'T'), std::string(8, 'T') + '\0'},
        {"text52 space A B", field::text52, " AB\0XXXXX"s,
         "\0"
         "AB\0\0\0\0\0\0"s},
        {"text52 nine characters", field::text52, "ABCDEFGHI"s, "ABCDEFGH\0"s},
        {"text52 eight spaces", field::text52, std::string(8, ' ') + '\0',
         "\0"s + std::string(7, ' ') + '\0'},
        {"text52 empty", field::text52, "\0QQQQQQQQ"s, std::string(9, '\0')},
    };
    // Each case changes a single field of the sample, so outside that field the output must equal
    // this one.
    const Entry11B ref_out = dir::convert_entry(sample_entry());
    for (const auto& c : cases) {
        // Checks the table itself: an expected text of the wrong length would otherwise look like
        // a fault in the conversion.
        ASSERT_EQ(c.out.size(), c.f.width) << c.what;
        Entry20 in = sample_entry();
        // Copies only the bytes listed; where they are fewer than the width, the sample's own
        // bytes stay behind the zero.
        std::memcpy(in.bytes + c.f.offset, c.in.data(), c.in.size());
        Entry11B out = dir::convert_entry(in);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.bytes) + c.f.offset, c.f.width), c.out)
            << c.what;
        // A text never spills into its neighbours.
        for (int i = 0; i < 74; ++i) {
            if (i < c.f.offset || i >= c.f.end()) {
                EXPECT_EQ(out.bytes[i], ref_out.bytes[i]) << c.what << " @" << i;
            }
        }
    }
}

TEST(ConvertEntry, MarkerGivesTheBlankEntry) {
    // The marker outweighs the other fields: a valid speed code or code73 in the same entry must
    // not reach the output.
    for (Entry20 in : {sample_entry(), with_field(sample_entry(), field::speed, {5, 0}),
                       with_field(sample_entry(), field::code73, {24})}) {
        std::memcpy(in.bytes, dir::kEmptyMarker, sizeof dir::kEmptyMarker);
        Entry11B out = dir::convert_entry(in);
        EXPECT_EQ(0, std::memcmp(out.bytes, dir::kBlankEntry.bytes, 74));
    }
}

TEST(ConvertEntry, NearMarkersConvert) {
    // 23 full stops and one other byte, at each place of the 24: a comma, a
    // full stop with its top bit set, a zero (which ends the name there).
    for (uint8_t at = 0; at < field::name.width - 1; ++at) {
        // The full stop with its top bit set is AEh, which a comparison of only seven bits would
        // take for a full stop.
        for (uint8_t other : {uint8_t{','}, uint8_t{'.' | 0x80}, uint8_t{0}}) {
            SCOPED_TRACE(testing::Message() << "byte " << int{at} << " is " << int{other});
            Entry20 in = sample_entry();
            std::memcpy(in.bytes, dir::kEmptyMarker, sizeof dir::kEmptyMarker);
            in.bytes[at] = other;
            Entry11B out = dir::convert_entry(in);
            EXPECT_EQ(out.bytes[at], other);
            // 4800 comes from the sample's speed code, so the entry was converted and not replaced
            // by the blank one.
            EXPECT_EQ(dir::load16(out.bytes + field::speed.offset), 4800);
        }
    }
}

TEST(ConvertEntry, IgnoresByte48AndTail) {
    Entry20 a = sample_entry(), b = sample_entry();
    // Flips every bit, so the two entries are sure to differ in this byte.
    b.bytes[field::byte48.offset] ^= 0xFF;
    for (int i = 0; i < field::tail74.width; ++i)
        b.bytes[field::tail74.offset + i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(0, std::memcmp(dir::convert_entry(a).bytes, dir::convert_entry(b).bytes, 74));
}

TEST(ConvertEntry, NoStateBetweenCalls) {
    Entry20 full = sample_entry();
    // 46 bytes are the whole name and number, 25 + 21, so both texts are as long as they can be.
    std::memset(full.bytes, 'Z', 46);  // long texts with no zero
    Entry20 small = with_field(sample_entry(), field::name, {'A', 0});
    Entry11B alone = dir::convert_entry(small);
    (void)dir::convert_entry(full);
    // If the output were built in a buffer kept between calls, the Z's of the entry before would
    // show behind the one-letter name.
    EXPECT_EQ(0, std::memcmp(dir::convert_entry(small).bytes, alone.bytes, 74));
}

}  // namespace
