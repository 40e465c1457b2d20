// The report over a screen state held in memory, with an output that keeps
// every statement and can refuse one.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "modeview/report.h"

namespace {

// One log for reads and writes, so their order can be checked.
struct Log {
    // Reads and writes interleaved in call order, each write with its text; statements holds the
    // written text alone, so its index is the statement number.
    std::vector<std::string> events;
    std::vector<std::string> statements;
};

// The three BIOS bytes. The mode byte may change between its reads.
struct FakeState {
    // Not owned: the state and the output point at the same Log, which must outlive both.
    Log* log;
    // Must hold at least one value, since the last one is looked up through size() - 1.
    std::vector<uint8_t> modes;  // one value per read; the last one repeats
    uint8_t cols;
    uint8_t rows_m1;
    // Mutable because the readers are const, yet each mode read has to move on to the next value.
    mutable size_t mode_reads = 0;

    uint8_t video_mode() const {
        // With modes {3, 7} the first read gives 3, the second 7, and so does any later one.
        uint8_t v = modes[mode_reads < modes.size() ? mode_reads : modes.size() - 1];
        ++mode_reads;
        log->events.push_back("mode");
        return v;
    }
    uint8_t columns() const {
        log->events.push_back("cols");
        return cols;
    }
    uint8_t rows_minus_one() const {
        log->events.push_back("rows");
        return rows_m1;
    }
};

// Takes statements until statement fail_at (counted from 0), which it refuses.
struct FakeOut {
    Log* log;
    // The default -1 equals no statement number, so nothing is refused.
    int fail_at = -1;
    plat::Status failure = plat::kOk;

    plat::Status operator()(const char* p, uint16_t len) {
        // Taken before the push, so it is the number of the current statement, counted from 0.
        int n = static_cast<int>(log->statements.size());
        // The text comes with a length, not a terminator, and is copied, so the log does not
        // depend on the buffer after the call.
        std::string piece(p, len);
        log->events.push_back("write " + piece);
        // A refused statement is logged too; a failure at statement 4 therefore leaves five
        // statements.
        log->statements.push_back(piece);
        return n == fail_at ? failure : plat::kOk;
    }
};

struct Outcome {
    Log log;
    plat::Status status;
    // Joins the statements, which hides where one ends and the next begins; tests of the split
    // compare log.statements instead.
    std::string output() const {
        std::string all;
        for (const auto& s : log.statements) all += s;
        return all;
    }
};

// Runs one report over fresh fakes. Both reach r.log by pointer, so everything is recorded there
// even if a fake is copied on the way.
Outcome run(std::vector<uint8_t> modes, uint8_t cols, uint8_t rows_m1, int fail_at = -1,
            plat::Status failure = plat::kOk) {
    Outcome r;
    FakeState state{&r.log, std::move(modes), cols, rows_m1};
    FakeOut out{&r.log, fail_at, failure};
    r.status = modeview::report(state, out);
    return r;
}

const char kHead[] =
    "Modeview V1.0\r\n"
    "Your BIOS shows the following\r\n"
    "text mode attributes:\r\n"
    "\r\n";

// Only the joined bytes are checked here.
TEST(ModeviewReport, ExactBytesInMode3) {
    Outcome r = run({3}, 80, 24);
    EXPECT_EQ(r.status, plat::kOk);
    EXPECT_EQ(r.output(),
              "Modeview V1.0\r\n"
              "Your BIOS shows the following\r\n"
              "text mode attributes:\r\n"
              "\r\n"
              "     Video mode: 3\r\n"
              "        Columns: 80\r\n"
              "           Rows: 25\r\n"
              "    Screen Base: $B800\r\n");
}

// Rows is the byte plus one, kept in 8 bits: 24 gives 25, and 255 gives 256, which wraps to 0. The
// values 9, 10, 99 and 100 sit where the number of digits changes.
TEST(ModeviewReport, ValuesAreUnpaddedBytesAndRowsWrapsAt256) {
    struct Case {
        uint8_t mode, cols, rows_m1;
        const char *mode_text, *cols_text, *rows_text, *base;
    };
    const Case cases[] = {
        {3, 80, 24, "3", "80", "25", "$B800"},
        {7, 80, 24, "7", "80", "25", "$B000"},
        {0, 40, 24, "0", "40", "25", "$B800"},
        {6, 80, 24, "6", "80", "25", "$B800"},
        {8, 80, 24, "8", "80", "25", "$B800"},
        {19, 40, 24, "19", "40", "25", "$B800"},  // graphics mode 13h
        {3, 80, 49, "3", "80", "50", "$B800"},    // 50 rows
        {255, 132, 255, "255", "132", "0", "$B800"},
        {0, 0, 0, "0", "0", "1", "$B800"},
        {7, 255, 254, "7", "255", "255", "$B000"},
        {100, 9, 98, "100", "9", "99", "$B800"},
        {7, 10, 99, "7", "10", "100", "$B000"},
    };
    for (const Case& c : cases) {
        // The int casts make the bytes print as numbers; a uint8_t would go out as a character.
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", columns " << int(c.cols)
                                        << ", rows-1 " << int(c.rows_m1));
        Outcome r = run({c.mode}, c.cols, c.rows_m1);
        EXPECT_EQ(r.status, plat::kOk);
        EXPECT_EQ(r.output(), std::string(kHead) + "     Video mode: " + c.mode_text + "\r\n" +
                                  "        Columns: " + c.cols_text + "\r\n" + "           Rows: " +
                                  c.rows_text + "\r\n" + "    Screen Base: " + c.base + "\r\n");
    }
}

TEST(ModeviewReport, OnlyMode7GivesB000) {
    // An int counter, because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int mode = 0; mode < 256; ++mode) {
        Outcome r = run({static_cast<uint8_t>(mode)}, 80, 24);
        // Guards the index below: statement 8 is the base value, sent after its label in statement
        // 7.
        ASSERT_EQ(r.log.statements.size(), 9u);
        EXPECT_EQ(r.log.statements[8], mode == 7 ? "$B000\r\n" : "$B800\r\n") << "mode " << mode;
    }
}

TEST(ModeviewReport, NineStatementsWithTheScreenBaseLabelAlone) {
    Outcome r = run({7}, 80, 24);
    const std::vector<std::string> expected = {
        "Modeview V1.0\r\n",
        "Your BIOS shows the following\r\n",
        "text mode attributes:\r\n",
        "\r\n",
        "     Video mode: 7\r\n",
        "        Columns: 80\r\n",
        "           Rows: 25\r\n",
        "    Screen Base: ",
        "$B000\r\n",
    };
    EXPECT_EQ(r.log.statements, expected);
}

// Each byte is read just before its line, and the mode a second time for
// the screen base, after the label has gone out.
TEST(ModeviewReport, BytesAreReadWhenTheirLineIsMade) {
    // Nine writes and four reads make thirteen events. A report that fetched all the bytes up
    // front would write the same text but fail on this order.
    Outcome r = run({3}, 80, 24);
    const std::vector<std::string> expected = {
        "write Modeview V1.0\r\n",
        "write Your BIOS shows the following\r\n",
        "write text mode attributes:\r\n",
        "write \r\n",
        "mode",
        "write      Video mode: 3\r\n",
        "cols",
        "write         Columns: 80\r\n",
        "rows",
        "write            Rows: 25\r\n",
        "write     Screen Base: ",
        "mode",
        "write $B800\r\n",
    };
    EXPECT_EQ(r.log.events, expected);
}

// The two mode reads are independent: with {3, 7} the report prints mode 3 and still gives $B000,
// the base for mode 7.
TEST(ModeviewReport, ScreenBaseFollowsTheSecondModeRead) {
    Outcome to_mono = run({3, 7}, 80, 24);
    EXPECT_EQ(to_mono.log.statements[4], "     Video mode: 3\r\n");
    EXPECT_EQ(to_mono.log.statements[8], "$B000\r\n");

    Outcome from_mono = run({7, 3}, 80, 24);
    EXPECT_EQ(from_mono.log.statements[4], "     Video mode: 7\r\n");
    EXPECT_EQ(from_mono.log.statements[8], "$B800\r\n");
}

// A failed statement is the last thing the report does: no later write and
// no later read of the state.
TEST(ModeviewReport, FailureAtAnyStatementStopsEverythingAfterIt) {
    const plat::Status failures[] = {6, 5, ENOSPC, EPIPE, plat::kShortWrite};
    // The undisturbed run is the reference: each failing run must match its first at + 1
    // statements.
    Outcome whole = run({3}, 80, 24);
    ASSERT_EQ(whole.log.statements.size(), 9u);
    for (int at = 0; at < 9; ++at) {
        for (plat::Status failure : failures) {
            SCOPED_TRACE(testing::Message() << "statement " << at << ", status " << failure);
            Outcome r = run({3}, 80, 24, at, failure);
            // The status comes back unchanged, whichever statement was refused.
            EXPECT_EQ(r.status, failure);
            ASSERT_EQ(r.log.statements.size(), static_cast<size_t>(at + 1));
            for (int i = 0; i <= at; ++i) EXPECT_EQ(r.log.statements[i], whole.log.statements[i]);
            // The refused write must be the last event of all. This catches a read made after the
            // failure, which the statement count alone would miss.
            EXPECT_EQ(r.log.events.back(), "write " + whole.log.statements[at]);
        }
    }
}

// System codes pass through as the exit status, kOk as 0; only kShortWrite is translated, to 101.
TEST(ModeviewExitStatus, SystemCodeOr101ForAShortWrite) {
    struct Case {
        plat::Status status;
        uint8_t exit;
    };
    const Case cases[] = {
        {plat::kOk, 0},           {6, 6}, {5, 5}, {EBADF, EBADF}, {ENOSPC, ENOSPC}, {EPIPE, EPIPE},
        {plat::kShortWrite, 101},
    };
    for (const Case& c : cases) EXPECT_EQ(modeview::exit_status(c.status), c.exit) << "status " << c.status;
}

}  // namespace
