// The reading of one slot, on files held in memory (the layout rule is
// dirdown's: tests/dirdown/directory_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dirlist/rows.h"

namespace {

using listing::Layout;
using listing::Slot;

// A 2.0 file cut short inside slot 2 (counted from 0).
TEST(DirlistRows, ShortFileSlots) {
    const size_t cut = dir::kHeaderSize + 2 * dir::kEntry20Size + 30;
    std::vector<uint8_t> f(cut, 0);
    f[0] = 'C';
    uint8_t* e0 = f.data() + dir::kHeaderSize;
    std::memcpy(e0, "ACME BBS", 9);
    std::memcpy(e0 + dir::field::number.offset, "555\x01", 5);
    dir::store16(e0 + dir::field::speed.offset, 4);
    e0[dir::field::code73.offset] = 200;
    std::memcpy(e0 + dir::kEntry20Size, dir::kEmptyMarker, sizeof dir::kEmptyMarker);
    std::memcpy(e0 + 2 * dir::kEntry20Size, "PARTIAL NAME WITHOUT END", 24);
    ASSERT_EQ(listing::layout_of(f.data(), f.size()), Layout::v20_short);

    const listing::Row r0 = listing::row_of(Layout::v20_short, f.data(), f.size(), 0);
    EXPECT_EQ(r0.slot, Slot::entry);
    EXPECT_STREQ(r0.name, "ACME BBS");
    EXPECT_STREQ(r0.number, "555☺");
    EXPECT_EQ(r0.speed, 9600);
    EXPECT_EQ(r0.code73, 200);
    EXPECT_EQ(listing::row_of(Layout::v20_short, f.data(), f.size(), 1).slot, Slot::empty);
    // The slot the file ends in: its 30 bytes, then zeros (speed code 0).
    const listing::Row r2 = listing::row_of(Layout::v20_short, f.data(), f.size(), 2);
    EXPECT_EQ(r2.slot, Slot::entry);
    EXPECT_STREQ(r2.name, "PARTIAL NAME WITHOUT END");
    EXPECT_STREQ(r2.number, "");
    EXPECT_EQ(r2.speed, 300);
    EXPECT_EQ(r2.code73, 0);
    for (uint16_t k : {3, 100, 199})
        EXPECT_EQ(listing::row_of(Layout::v20_short, f.data(), f.size(), k).slot, Slot::missing);
}

// A 2.0 file cut where a slot ends, for each slot: the next one is not in it.
TEST(DirlistRows, CutAtEachSlotsEnd) {
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        const std::vector<uint8_t> f(dir::kHeaderSize + size_t{k} * dir::kEntry20Size, 'a');
        EXPECT_EQ(listing::row_of(Layout::v20_short, f.data(), f.size(), k).slot, Slot::missing) << k;
        if (k) {
            EXPECT_EQ(listing::row_of(Layout::v20_short, f.data(), f.size(), k - 1).slot, Slot::entry) << k;
        }
    }
}

TEST(DirlistRows, Blank11BSlotIsEmpty) {
    std::vector<uint8_t> f(dir::kFile11BSize, 0);
    for (uint16_t k = 0; k < dir::kEntryCount; ++k)
        std::memcpy(f.data() + dir::kHeaderSize + k * dir::kEntry11BSize, dir::kBlankEntry.bytes,
                    dir::kEntry11BSize);
    uint8_t* e5 = f.data() + dir::kHeaderSize + 5 * dir::kEntry11BSize;
    std::memcpy(e5, "ODD", 4);
    dir::store16(e5 + dir::field::speed.offset, 1234);  // a 1.1B speed is the word as it stands
    for (uint16_t k = 0; k < dir::kEntryCount; ++k) {
        const listing::Row r = listing::row_of(Layout::v11b, f.data(), f.size(), k);
        EXPECT_EQ(r.slot, k == 5 ? Slot::entry : Slot::empty) << k;
    }
    // The blank name is all 25 bytes: 24 spaces with a byte other than zero
    // behind them is a name of 24 spaces, in use.
    for (uint8_t last : {0x01, 0x20, 0x41, 0xFF}) {
        uint8_t* e7 = f.data() + dir::kHeaderSize + 7 * dir::kEntry11BSize;
        e7[dir::field::name.end() - 1] = last;
        const listing::Row r7 = listing::row_of(Layout::v11b, f.data(), f.size(), 7);
        EXPECT_EQ(r7.slot, Slot::entry) << int{last};
        EXPECT_EQ(std::string(r7.name), std::string(24, ' ')) << int{last};
        e7[dir::field::name.end() - 1] = 0;
    }
    const listing::Row r = listing::row_of(Layout::v11b, f.data(), f.size(), 5);
    EXPECT_EQ(std::string(r.name), "ODD");
    EXPECT_EQ(r.speed, 1234);
    EXPECT_EQ(r.code73, 2);
}

// The texts in UTF-8 by code page 437; a field with no zero is cut to its
// width - 1 bytes, and 24 three-byte characters fill the row's buffer.
TEST(DirlistRows, TextsInUtf8) {
    std::vector<uint8_t> f(dir::kFile20Size, 0x2E);
    f[0] = 'C';
    uint8_t* e = f.data() + dir::kHeaderSize;
    std::memcpy(e, "Caf\x82 M\x81nchen", 13);
    std::memcpy(e + dir::field::number.offset, "\x9c\x01\x7f\x1b\xff", 6);
    uint8_t* e1 = e + dir::kEntry20Size;
    std::memset(e1, 0xCD, dir::field::name.width);  // no zero in the field
    std::memset(e1 + dir::field::number.offset, 0xB0, dir::field::number.width);
    const listing::Row r = listing::row_of(Layout::v20, f.data(), f.size(), 0);
    EXPECT_STREQ(r.name, "Café München");
    EXPECT_STREQ(r.number, "£☺⌂←\u00A0");
    const listing::Row r1 = listing::row_of(Layout::v20, f.data(), f.size(), 1);
    std::string name, number;
    for (int i = 0; i < 24; ++i) name += "═";
    for (int i = 0; i < 20; ++i) number += "░";
    EXPECT_EQ(r1.name, name);
    EXPECT_EQ(r1.number, number);
    EXPECT_EQ(name.size() + 1, sizeof r1.name);
}

// The cells that the CSV and the workbook hold: a slot in use has all five;
// any other slot its number alone.
TEST(DirlistRows, Cells) {
    listing::Row entry{};
    entry.slot = Slot::entry;
    std::strcpy(entry.name, "=1+1");
    std::strcpy(entry.number, "007");
    entry.speed = 19200;
    entry.code73 = 0;
    listing::Row empty = entry;
    empty.slot = Slot::empty;
    const struct {
        const listing::Row* row;
        uint16_t k;
        const char* cells[listing::kColumns];
    } cases[] = {
        {&entry, 0, {"1", "=1+1", "007", "19200", "0"}},
        {&entry, 199, {"200", "=1+1", "007", "19200", "0"}},
        {&empty, 41, {"42", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        for (uint8_t col = 0; col < listing::kColumns; ++col) {
            SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(col));
            char out[listing::kCellSize];
            char* end = listing::put_cell(out, *c.row, c.k, col);
            EXPECT_STREQ(out, c.cells[col]);
            EXPECT_EQ(end, out + std::strlen(c.cells[col]));
        }
    }
}

// RFC 4180: quoted when a comma, a quote or a line end is in it (a quote at
// the start too), the quotes doubled.
TEST(DirlistRows, CsvFields) {
    const struct {
        const char* cell;
        const char* field;
    } cases[] = {
        {"", ""},
        {"ACME BBS", "ACME BBS"},
        {"9,555", "\"9,555\""},
        {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
        {"\"Quoted", "\"\"\"Quoted\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        char out[listing::kCsvFieldSize];
        char* end = listing::put_csv_field(out, c.cell);
        EXPECT_STREQ(out, c.field);
        EXPECT_EQ(end, out + std::strlen(c.field));
    }
}

}  // namespace
