// A text screen in ordinary memory for the pass: W columns, R + 1 rows, and
// a record of every access, so a test can see reads and writes outside the
// screen and a pass that does not end.
#pragma once
#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dotjoin_test {

struct MemScreen {
    uint8_t w = 80;
    uint8_t rows_m1 = 0;
    mutable std::vector<uint8_t> chars;  // (rows_m1 + 1) * w cells
    mutable uint32_t reads = 0, writes = 0, outside = 0;
    uint32_t op_limit = 1000000;

    MemScreen(uint8_t columns, uint8_t rows_minus_one, uint8_t fill = ' ')
        : w(columns), rows_m1(rows_minus_one), chars(size_t{columns} * (rows_minus_one + 1u), fill) {}

    // Rows of text from row 0, each padded with blanks to W; one row per text
    // and the bottom row last unless more rows are asked for.
    static MemScreen from_rows(uint8_t columns, const std::vector<std::string>& rows, int rows_total = -1) {
        MemScreen s(columns, static_cast<uint8_t>((rows_total < 0 ? rows.size() : size_t(rows_total)) - 1));
        for (size_t r = 0; r < rows.size(); ++r) s.set(r * columns, rows[r]);
        return s;
    }

    void set(size_t index, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) chars.at(index + i) = static_cast<uint8_t>(text[i]);
    }
    std::string row(size_t r) const {
        return std::string(chars.begin() + r * w, chars.begin() + (r + 1) * w);
    }
    std::string cells(size_t from, size_t n) const {
        return std::string(chars.begin() + from, chars.begin() + from + n);
    }

    uint8_t columns() const { return w; }
    uint8_t rows_minus_one() const { return rows_m1; }
    uint8_t read_char(uint16_t index) const {
        count(reads);
        if (index >= chars.size()) {
            ++outside;
            return 'Z';  // a guess that would keep a faulty pass matching
        }
        return chars[index];
    }
    void write_char(uint16_t index, uint8_t ch) const {
        count(writes);
        if (index >= chars.size()) {
            ++outside;
            return;
        }
        chars[index] = ch;
    }

private:
    void count(uint32_t& n) const {
        if (++n > op_limit) throw std::runtime_error("the pass does not end");
    }
};

}  // namespace dotjoin_test
