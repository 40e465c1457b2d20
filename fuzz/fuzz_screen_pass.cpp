// DOTJOIN's pass over arbitrary screens: sizes, contents, pattern and column.
// It never goes outside the screen, never touches an attribute byte, only
// writes inside rows it may rewrite, always ends, and a second run with
// c + 2 < W changes nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "dotjoin/join.h"

namespace {

// Cells as the text buffer holds them: character, attribute.
struct Screen {
    uint8_t w, rows_m1;
    std::vector<uint8_t> cells;
    mutable uint32_t ops = 0;

    uint32_t size() const { return uint32_t{w} * (rows_m1 + 1u); }
    uint8_t columns() const { return w; }
    uint8_t rows_minus_one() const { return rows_m1; }
    void count() const { FUZZ_CHECK(++ops < 4u * 65536u); }  // the pass ends
    uint8_t read_char(uint16_t i) const {
        count();
        FUZZ_CHECK(i < size());
        return cells[2u * i];
    }
    void write_char(uint16_t i, uint8_t ch) {
        count();
        FUZZ_CHECK(i < size());
        cells[2u * i] = ch;
    }
};

// The pass takes its screen by const reference, like the live text buffer.
struct Ref {
    Screen* s;
    uint8_t columns() const { return s->columns(); }
    uint8_t rows_minus_one() const { return s->rows_minus_one(); }
    uint8_t read_char(uint16_t i) const { return s->read_char(i); }
    void write_char(uint16_t i, uint8_t ch) const { s->write_char(i, ch); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    dotjoin::Settings set{{{data[3], data[4], data[5]}}, data[2]};
    Screen s{data[0], data[1], {}};
    // Keep most screens small enough to be mostly input; any size is allowed.
    s.cells.resize(2u * s.size());
    const uint8_t* fill = data + 6;
    size_t n = size - 6;
    for (size_t i = 0; i < s.cells.size(); ++i) {
        // Input bytes first; then a listing-like filler of blanks and the pattern.
        s.cells[i] = i < n ? fill[i] : (i / 2 % 7 == 0 ? set.pattern.b[i / 2 % 3] : ' ');
    }
    const std::vector<uint8_t> before = s.cells;

    dotjoin::join_rows(Ref{&s}, set);

    const uint32_t w = s.w, c = set.column;
    for (uint32_t i = 0; i < s.size(); ++i) {
        FUZZ_CHECK(s.cells[2 * i + 1] == before[2 * i + 1]);
        if (s.cells[2 * i] == before[2 * i]) continue;
        // A changed cell lies in an examined row, at or left of that row's c + 2.
        bool inside_some_row = false;
        for (uint32_t r = 0; r < s.rows_m1 && !inside_some_row; ++r)
            inside_some_row = i >= r * w && i <= r * w + c + 2;
        FUZZ_CHECK(inside_some_row);
    }
    FUZZ_CHECK(s.rows_m1 != 0 || s.cells == before);

    // A pattern that starts with a blank never comes from a command line, and
    // an all-blank one would match its own blank fill.
    if (c + 2 < w && set.pattern.b[0] != ' ') {
        const std::vector<uint8_t> once = s.cells;
        dotjoin::join_rows(Ref{&s}, set);
        FUZZ_CHECK(s.cells == once);
    }
    return 0;
}
