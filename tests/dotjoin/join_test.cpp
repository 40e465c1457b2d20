// The screen pass over a screen in ordinary memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotjoin/args.h"
#include "dotjoin/join.h"
#include "mem_screen.h"

namespace {

using dotjoin::Settings;
using dotjoin_test::MemScreen;

Settings settings(const char* pat = "ZIP", uint8_t column = 9) {
    Settings s{{{0, 0, 0}}, column};
    for (int i = 0; i < 3; ++i) s.pattern.b[i] = static_cast<uint8_t>(pat[i]);
    return s;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

struct RowCase {
    const char* pattern;
    const char* before;  // columns 0 to 11 of row 0; c = 9
    const char* after;
};

void PrintTo(const RowCase& k, std::ostream* os) { *os << '"' << k.before << '"'; }

class DotjoinRow : public testing::TestWithParam<RowCase> {};

// Row 0 holds the case with more of a listing behind column 11; row 1 holds
// it too but is the bottom row, which is never examined.
TEST_P(DotjoinRow, RewritesTheListingRow) {
    const RowCase& k = GetParam();
    const std::string tail = "   5,000 22-12-2026  2:04";
    MemScreen s = MemScreen::from_rows(80, {k.before + tail, k.before + tail});
    dotjoin::join_rows(s, settings(k.pattern));
    EXPECT_EQ(s.row(0), k.after + tail + blanks(80 - 12 - tail.size())) << "before: " << k.before;
    EXPECT_EQ(s.row(1), k.before + tail + blanks(80 - 12 - tail.size()));
    EXPECT_EQ(s.outside, 0u);
}

INSTANTIATE_TEST_SUITE_P(Examples, DotjoinRow,
                         testing::Values(RowCase{"ZIP", "NAME     ZIP", "NAME.ZIP    "},
                                         RowCase{"ZIP", "ABCDEFGH ZIP", "ABCDEFGH.ZIP"},
                                         RowCase{"ZIP", "A        ZIP", "A.ZIP       "},
                                         RowCase{"ZIP", "MY FILE  ZIP", "MY FILE.ZIP "},
                                         RowCase{"ZIP", "ABCDEFGHXZIP", "ABCDEFGH.ZIP"},
                                         RowCase{"ZIP", "         ZIP", "         ZIP"},  // no name
                                         RowCase{"ZIP", "NAME     zip", "NAME     zip"},  // the case differs
                                         RowCase{"ZIP", "NAME     ZIX", "NAME     ZIX"},
                                         RowCase{"ZIP", "NAME    ZIP ", "NAME    ZIP "},  // one column off
                                         RowCase{"H  ", "PROG     H  ", "PROG.H      "},
                                         RowCase{"H  ", "PROG     HPP", "PROG     HPP"},
                                         RowCase{"ZIP", "NAMEXXXX ZIP", "NAMEXXXX.ZIP"},
                                         RowCase{"ZIP", "\xB0\xB1       ZIP", "\xB0\xB1.ZIP      "}));

TEST(DotjoinPass, ZeroByteIsANameCharacter) {
    MemScreen s = MemScreen::from_rows(80, {std::string("AB\0      ZIP", 12), ""});
    dotjoin::join_rows(s, settings());
    EXPECT_EQ(s.row(0).substr(0, 12), std::string("AB\0.ZIP     ", 12));
}

TEST(DotjoinPass, ColumnsZeroAndOneLeaveNoRoomForAName) {
    for (uint8_t c : {0, 1}) {
        MemScreen s = MemScreen::from_rows(80, {"ZIP", "AZIP", "ABZIP", ""});
        MemScreen before = s;
        dotjoin::join_rows(s, settings("ZIP", c));
        EXPECT_EQ(s.chars, before.chars) << "c = " << int(c);
    }
    // c = 2: the one name cell is column 0, and the dot goes between.
    MemScreen s = MemScreen::from_rows(80, {"AXZIP", "  ZIP", ""});
    dotjoin::join_rows(s, settings("ZIP", 2));
    EXPECT_EQ(s.row(0).substr(0, 6), "A.ZIP ");
    EXPECT_EQ(s.row(1).substr(0, 6), "  ZIP ");
}

TEST(DotjoinPass, ExaminesAllRowsButTheBottomOne) {
    std::vector<std::string> rows(25, "FILE     ZIP");
    MemScreen s = MemScreen::from_rows(80, rows);
    dotjoin::join_rows(s, settings());
    for (int r = 0; r < 24; ++r) EXPECT_EQ(s.row(r).substr(0, 12), "FILE.ZIP    ") << "row " << r;
    EXPECT_EQ(s.row(24).substr(0, 12), "FILE     ZIP");
}

TEST(DotjoinPass, ColumnsPastTheRowReachTheNextRow) {
    // W = 10, c = 9: the extension is cell 9 of a row and cells 0 and 1 of
    // the next; the blank fill runs on into the next row too.
    MemScreen s = MemScreen::from_rows(10, {"NAME     Z", "IPabcdefgh", "AB       Z", "IP", ""});
    dotjoin::join_rows(s, settings());
    EXPECT_EQ(s.row(0), "NAME.ZIP  ");
    EXPECT_EQ(s.row(1), "  abcdefgh");
    EXPECT_EQ(s.row(2), "AB.ZIP    ");
    EXPECT_EQ(s.row(3), blanks(10));
    // Row 1 did not match: its cells 9 to 11 hold "hAB".
    EXPECT_EQ(s.outside, 0u);
}

TEST(DotjoinPass, ExtensionPastTheLastCellDoesNotMatch) {
    // W = 10, three rows, 30 cells. c = 18: row 0's extension is cells 18 to
    // 20, row 1's is 28 to 30, and cell 30 is past the screen. The screen
    // answers "Z" outside, so a pass reading there would join row 1.
    MemScreen s(10, 2);
    s.set(10, "NAME");  // row 1's name cells
    s.set(28, "ZI");
    MemScreen before = s;
    dotjoin::join_rows(s, settings("ZIZ", 18));
    EXPECT_EQ(s.outside, 0u);
    EXPECT_EQ(s.chars, before.chars);

    // c = 25 on the same screen: row 0 (cells 25 to 27) is joined, row 1
    // (cells 35 to 37) lies wholly past the end.
    MemScreen t(10, 2);
    t.set(20, "N    ZIP");
    dotjoin::join_rows(t, settings("ZIP", 25));
    EXPECT_EQ(t.outside, 0u);
    EXPECT_EQ(t.row(2), "N.ZIP     ");
}

TEST(DotjoinPass, ExtensionColumns253To255End) {
    // W = 80: column 253 is cell 13 of the fourth row from the row examined.
    // An 8-bit working column would never get past 255 in the blank fill.
    for (int c : {253, 254, 255}) {
        MemScreen s(80, 5);
        s.set(100, "X");
        s.set(c, "ZIP#");
        dotjoin::join_rows(s, settings("ZIP", static_cast<uint8_t>(c)));
        MemScreen want(80, 5);
        want.set(100, "X.ZIP");
        want.set(c + 3, "#");
        EXPECT_EQ(s.chars, want.chars) << "c = " << c;
        EXPECT_EQ(s.outside, 0u) << "c = " << c;
    }
}

TEST(DotjoinPass, ScreenWithNoCellsToExamine) {
    MemScreen no_rows = MemScreen::from_rows(80, {"FILE     ZIP"});  // rows byte 0
    dotjoin::join_rows(no_rows, settings());
    EXPECT_EQ(no_rows.row(0).substr(0, 12), "FILE     ZIP");
    EXPECT_EQ(no_rows.reads + no_rows.writes, 0u);

    MemScreen no_columns(0, 24);  // columns byte 0
    dotjoin::join_rows(no_columns, settings());
    EXPECT_EQ(no_columns.reads + no_columns.writes, 0u);
}

TEST(DotjoinPass, CellsTouchedCoverEveryAccess) {
    // The program makes these cells reachable before the pass; the pass
    // must stay below them. Last row examined fully joined at each c.
    for (int c : {0, 2, 9, 70, 77, 78, 200, 255}) {
        for (int rows : {1, 2, 25}) {
            MemScreen s(80, static_cast<uint8_t>(rows - 1));
            for (int r = 0; r < rows; ++r) {
                size_t at = size_t(r) * 80 + c;
                if (at + 3 <= s.chars.size()) s.set(at, "ZIP");
                s.set(size_t(r) * 80, "N");
            }
            uint16_t bound =
                dotjoin::cells_touched(80, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(c));
            MemScreen limited = s;
            limited.chars.resize(bound);  // anything beyond counts as outside
            dotjoin::join_rows(limited, settings("ZIP", static_cast<uint8_t>(c)));
            EXPECT_EQ(limited.outside, 0u) << "c = " << c << ", rows = " << rows;
        }
    }
    EXPECT_EQ(dotjoin::cells_touched(80, 0, 9), 0);
    EXPECT_EQ(dotjoin::cells_touched(80, 24, 9), 23 * 80 + 12);
    EXPECT_EQ(dotjoin::cells_touched(80, 24, 255), 25 * 80);
    EXPECT_EQ(dotjoin::cells_touched(80, 1, 255), 160);
    EXPECT_EQ(dotjoin::cells_touched(255, 255, 255), 254 * 255 + 258);
    EXPECT_EQ(dotjoin::cells_touched(0, 24, 9), 0);
}

}  // namespace
