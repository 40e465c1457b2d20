// The command line: splitting, the extension pattern and the number rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotjoin/args.h"

namespace {

using dotjoin::Settings;

// Outcome of one parse: ok is what take_arguments returned. The tests look at set only after ok
// has proved true.
struct Taken {
    bool ok;
    Settings set;
};

Taken take(std::vector<const char*> argv) {
    // The start values match no expected result: the pattern is three zero bytes and 0xAA is
    // column 170. A parse that returns true but leaves a field unset therefore fails the
    // comparison.
    Taken t{false, {{{0, 0, 0}}, 0xAA}};
    // The count is narrowed to a byte, so a case may hold at most 255 arguments. No program name
    // comes first: v[0] is already the first argument.
    t.ok = dotjoin::take_arguments(plat::Args{static_cast<uint8_t>(argv.size()), argv.data()}, &t.set);
    return t;
}

// The length is given because the three pattern bytes have no terminator; short patterns are
// filled with blanks.
std::string pattern(const Settings& s) { return std::string(reinterpret_cast<const char*>(s.pattern.b), 3); }

TEST(DotjoinArgs, NoArgumentsGiveZipAtColumnTen) {
    Taken t = take({});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(pattern(t.set), "ZIP");
    EXPECT_EQ(t.set.column, 9);
}

struct ColumnCase {
    const char* arg;
    // An int, so that -1 lies outside the 0 to 255 a stored column can take.
    int column;  // -1: invalid
};

// googletest finds this by argument-dependent lookup and shows the argument text in place of the
// raw bytes of the struct.
void PrintTo(const ColumnCase& k, std::ostream* os) { *os << '"' << k.arg << '"'; }

class DotjoinColumn : public testing::TestWithParam<ColumnCase> {};

// The stored column is the low byte of the number minus one. "266" gives 265, which is 9 modulo
// 256; "-246" gives -247, also 9; "0" gives -1, stored as 255.
TEST_P(DotjoinColumn, FollowsTheNumberRule) {
    const ColumnCase& k = GetParam();
    Taken t = take({"zip", k.arg});
    if (k.column < 0) {
        EXPECT_FALSE(t.ok) << "column argument \"" << k.arg << "\"";
    } else {
        ASSERT_TRUE(t.ok) << "column argument \"" << k.arg << "\"";
        EXPECT_EQ(t.set.column, k.column) << "column argument \"" << k.arg << "\"";
        EXPECT_EQ(pattern(t.set), "ZIP");
    }
}

// A decimal magnitude stops at 2147483647 with either sign, so "-2147483648" is refused although
// it fits 32 bits. Hex may fill all 32 bits: "$FFFFFFFF" minus one ends in FEh, column 254.
INSTANTIATE_TEST_SUITE_P(
    Table, DotjoinColumn,
    testing::Values(
        // the table of the requirements
        ColumnCase{"10", 9}, ColumnCase{"1", 0}, ColumnCase{"266", 9}, ColumnCase{"$A", 9},
        ColumnCase{"-246", 9}, ColumnCase{"0", 255}, ColumnCase{"256", 255}, ColumnCase{"-1", 254},
        ColumnCase{"12x", -1}, ColumnCase{"x", -1}, ColumnCase{"$", -1}, ColumnCase{"+", -1},
        ColumnCase{"9.5", -1}, ColumnCase{"2147483648", -1},
        // signs, hex digits of either case, leading zeros
        ColumnCase{"+10", 9}, ColumnCase{"$a", 9}, ColumnCase{"+$b", 10}, ColumnCase{"-$1", 254},
        ColumnCase{"0000000000010", 9}, ColumnCase{"$000000000A", 9}, ColumnCase{"$fF", 254},
        // the limits: 2^31 - 1 decimal, 32 bits hex
        ColumnCase{"2147483647", 254}, ColumnCase{"-2147483647", 0}, ColumnCase{"$FFFFFFFF", 254},
        ColumnCase{"-$80000000", 255}, ColumnCase{"+2147483648", -1}, ColumnCase{"-2147483648", -1},
        ColumnCase{"2147483650", -1}, ColumnCase{"99999999999", -1}, ColumnCase{"$100000000", -1},
        ColumnCase{"$1FFFFFFFF", -1},
        // anything else
        ColumnCase{"-", -1}, ColumnCase{"-$", -1}, ColumnCase{"$-1", -1}, ColumnCase{"--1", -1},
        ColumnCase{"+-1", -1}, ColumnCase{"1$", -1}, ColumnCase{"0x10", -1}, ColumnCase{"$G", -1},
        ColumnCase{"1e3", -1}, ColumnCase{"A", -1}, ColumnCase{"\xB9", -1}));

struct PatternCase {
    const char* arg;
    const char* pattern;
};

void PrintTo(const PatternCase& k, std::ostream* os) { *os << '"' << k.arg << '"'; }

class DotjoinPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(DotjoinPattern, TakesThreeBytesUpperCased) {
    Taken t = take({GetParam().arg});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(pattern(t.set), GetParam().pattern);
    // With no second word the column stays at its default.
    EXPECT_EQ(t.set.column, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DotjoinPattern,
    testing::Values(PatternCase{"zipper", "ZIP"}, PatternCase{"zip", "ZIP"}, PatternCase{"h", "H  "},
                    PatternCase{"Tx", "TX "}, PatternCase{"ZiP", "ZIP"},
                    // only a to z change: the bytes next to them and bytes of 80h and above stay
                    PatternCase{"`a{", "`A{"}, PatternCase{"@z[", "@Z["},
                    PatternCase{"\x81\xE1q", "\x81\xE1Q"}, PatternCase{"~\xFF", "~\xFF "}));

// Arguments are scanned as one run of words, so a word's place counts, not its argument: in "zip",
// "1 0" the column is "1", stored as 0, and "0" is an ignored third word.
TEST(DotjoinArgs, SplitsAtBytesOfBlankAndBelow) {
    struct {
        std::vector<const char*> argv;
        bool ok;
        const char* pattern;
        int column;
    } cases[] = {
        {{" zip"}, true, "ZIP", 9},              // a leading blank is no part of the word
        {{"txt 12"}, true, "TXT", 11},           // one argument holding two words
        {{"", "\th", "\r3\n"}, true, "H  ", 2},  // empty arguments and control bytes
        {{"a\x01"
          "b"},
         false,
         "",
         0},                                      // 01h separates: the column is "b"
        {{"zip", "10", "junk"}, true, "ZIP", 9},  // words after the second are ignored
        {{"zip", "10 x"}, true, "ZIP", 9},
        {{"zip", " ", "12x"}, false, "", 0},
        {{"zip", "1 0"}, true, "ZIP", 0},
    };
    for (const auto& k : cases) {
        Taken t = take(k.argv);
        ASSERT_EQ(t.ok, k.ok) << "first argument \"" << k.argv[0] << "\"";
        // The pattern and column of a refused case are only fillers and are not compared.
        if (!k.ok) continue;
        EXPECT_EQ(pattern(t.set), k.pattern) << "first argument \"" << k.argv[0] << "\"";
        EXPECT_EQ(t.set.column, k.column) << "first argument \"" << k.argv[0] << "\"";
    }
}

TEST(DotjoinArgs, SplitStopsAtTheWordsAsked) {
    const char* argv[] = {"a b", "c"};
    const char* words[3] = {nullptr, nullptr, nullptr};
    // Words are pointers into the caller's strings, not copies, so "b" is argv[0] + 2. The limit
    // of 2 is reached inside the first argument, and words[2] must stay null.
    EXPECT_EQ(dotjoin::split_words(plat::Args{2, argv}, words, 2), 2);
    EXPECT_EQ(words[0], argv[0]);
    EXPECT_EQ(words[1], argv[0] + 2);
    EXPECT_EQ(words[2], nullptr);
    // With room for three, the scan goes on into the second argument.
    EXPECT_EQ(dotjoin::split_words(plat::Args{2, argv}, words, 3), 3);
    EXPECT_EQ(words[2], argv[1]);
}

}  // namespace
