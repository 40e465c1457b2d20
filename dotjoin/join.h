// The pass over the listing rows, against any screen with the operations
//   uint8_t columns(), uint8_t rows_minus_one(),
//   uint8_t read_char(uint16_t index), void write_char(uint16_t index, uint8_t ch)
// where a cell's index is row * columns + column.
//
// Two choices of this program:
// - The working column is 16 bits wide, so columns 253 to 255 need no
//   special case: the extension and the blank fill reach column c + 2 (up to
//   257), which like any column of W or more addresses the following row.
// - A row whose extension ends past the last cell, (R + 1) * W - 1, does not
//   match and is not read. Every cell the pass writes lies left of that end,
//   so no cell outside the screen is read or written.
#pragma once
#include <stdint.h>

#include "dotjoin/args.h"

namespace dotjoin {

constexpr uint8_t kDot = '.';

// The number of cells from index 0 that the pass over a screen of w columns
// and rows_m1 + 1 rows may read or write with extension column c.
constexpr uint16_t cells_touched(uint8_t w, uint8_t rows_m1, uint8_t c) {
    if (rows_m1 == 0) return 0;
    uint16_t screen = static_cast<uint16_t>((rows_m1 + 1) * w);
    uint16_t last_row_end = static_cast<uint16_t>((rows_m1 - 1) * w + c + 3);
    return last_row_end < screen ? last_row_end : screen;
}

template <class Screen>
void join_rows(const Screen& scr, const Settings& set) {
    const uint8_t w = scr.columns();
    const uint8_t rows_m1 = scr.rows_minus_one();
    const uint16_t screen_end = static_cast<uint16_t>((rows_m1 + 1) * w);
    const uint8_t c = set.column;
    for (uint8_t r = 0; r < rows_m1; ++r) {
        const uint16_t row = static_cast<uint16_t>(r * w);
        // Later rows end even further out.
        if (static_cast<uint16_t>(row + c + 2) >= screen_end) break;
        uint8_t got[3];
        for (uint8_t i = 0; i < 3; ++i) got[i] = scr.read_char(static_cast<uint16_t>(row + c + i));
        if (got[0] != set.pattern.b[0] || got[1] != set.pattern.b[1] || got[2] != set.pattern.b[2]) continue;
        if (c < 2) continue;  // no cell for a name
        uint16_t p = static_cast<uint16_t>(c - 2);
        bool named = true;
        while (scr.read_char(static_cast<uint16_t>(row + p)) == kBlank) {
            if (p == 0) {
                named = false;
                break;
            }
            --p;
        }
        if (!named) continue;
        scr.write_char(static_cast<uint16_t>(row + p + 1), kDot);
        for (uint8_t i = 0; i < 3; ++i)
            scr.write_char(static_cast<uint16_t>(row + p + 2 + i), set.pattern.b[i]);
        for (uint16_t col = static_cast<uint16_t>(p + 5); col <= c + 2u; ++col)
            scr.write_char(static_cast<uint16_t>(row + col), kBlank);
    }
}

}  // namespace dotjoin
