// The pass over many random screens, seeded so that a failure repeats: in
// ordinary memory, and on screen::TextScreen over a model of the PC's memory, where the
// attribute bytes and everything around the screen can be seen.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dotjoin/args.h"
#include "dotjoin/join.h"
#include "mem_screen.h"
#include "screen/screen.h"

namespace {

using dotjoin::Settings;
using dotjoin_test::MemScreen;

constexpr uint8_t kAlphabet[] = {' ', ' ', ' ', ' ', 'Z', 'I', 'P', 'z', 'H', 'A', 0, 0xFF, '.'};

struct Case {
    uint8_t w, rows_m1;
    Settings set;
    std::vector<uint8_t> chars;
};

uint8_t pick(std::mt19937& rng, int lo, int hi) {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
}

// Small and odd sizes, columns near the row's end and near 255, listings
// with the pattern planted at c so that rows match.
Case make_case(std::mt19937& rng, size_t max_cells) {
    Case k;
    switch (pick(rng, 0, 3)) {
    case 0: k.w = pick(rng, 0, 12); break;
    case 1: k.w = pick(rng, 20, 90); break;
    case 2: k.w = 80; break;
    default: k.w = pick(rng, 100, 255); break;
    }
    k.rows_m1 = pick(rng, 0, 4) == 0 ? pick(rng, 0, 2) : pick(rng, 3, 60);
    while (size_t{k.w} * (k.rows_m1 + 1u) > max_cells) k.rows_m1 = static_cast<uint8_t>(k.rows_m1 / 2);
    switch (pick(rng, 0, 4)) {
    case 0: k.set.column = pick(rng, 0, 12); break;
    case 1: k.set.column = static_cast<uint8_t>(k.w - pick(rng, 0, 4)); break;
    case 2: k.set.column = pick(rng, 252, 255); break;
    default: k.set.column = pick(rng, 0, 255); break;
    }
    const uint8_t* pats[] = {reinterpret_cast<const uint8_t*>("ZIP"),
                             reinterpret_cast<const uint8_t*>("H  ")};
    const uint8_t* pat = pats[pick(rng, 0, 1)];
    for (int i = 0; i < 3; ++i) k.set.pattern.b[i] = pat[i];
    size_t cells = size_t{k.w} * (k.rows_m1 + 1u);
    k.chars.resize(cells);
    for (auto& ch : k.chars) ch = kAlphabet[pick(rng, 0, sizeof(kAlphabet) - 1)];
    for (size_t r = 0; r <= k.rows_m1; ++r) {
        if (pick(rng, 0, 2) == 0) continue;
        for (size_t i = 0; i < 3; ++i)
            if (r * k.w + k.set.column + i < cells) k.chars[r * k.w + k.set.column + i] = pat[i];
    }
    return k;
}

std::string describe(const Case& k, int n) {
    return "case " + std::to_string(n) + ": W " + std::to_string(k.w) + ", R " + std::to_string(k.rows_m1) +
           ", c " + std::to_string(k.set.column);
}

TEST(DotjoinProperty, RandomScreensInMemory) {
    std::mt19937 rng(20261222);
    int joined_rows = 0;
    for (int n = 0; n < 3000; ++n) {
        Case k = make_case(rng, 256 * 255);
        MemScreen s(k.w, k.rows_m1);
        s.chars = k.chars;
        // Each examined row costs at most 3 + 257 reads and 257 writes.
        s.op_limit = (k.rows_m1 + 1u) * 600;
        ASSERT_NO_THROW(dotjoin::join_rows(s, k.set)) << describe(k, n);
        ASSERT_EQ(s.outside, 0u) << describe(k, n);
        // Nothing changes in the bottom row unless a row above reaches it.
        if (k.set.column + 2u < k.w) {
            size_t bottom = size_t{k.rows_m1} * k.w;
            EXPECT_TRUE(std::equal(s.chars.begin() + bottom, s.chars.end(), k.chars.begin() + bottom))
                << describe(k, n);
        }
        if (s.chars != k.chars) ++joined_rows;
        // A second run with the same arguments changes nothing while the
        // extension stays inside its row.
        if (k.set.column + 2u < k.w) {
            std::vector<uint8_t> once = s.chars;
            dotjoin::join_rows(s, k.set);
            ASSERT_EQ(s.chars, once) << describe(k, n);
        }
    }
    EXPECT_GT(joined_rows, 300);  // the cases do exercise the rewrite
}

}  // namespace

// The PC's first megabyte in this test's own memory, in place of the
// platform layer: screen::TextScreen reaches it through peek and poke.
namespace plat {
namespace {
uint8_t g_mem[1 << 20];
bool g_ega = true;  // what the EGA information call would answer
}  // namespace
uint8_t peek(uint16_t seg, uint16_t off) { return g_mem[size_t{seg} * 16 + off]; }
void poke(uint16_t seg, uint16_t off, uint8_t v) { g_mem[size_t{seg} * 16 + off] = v; }
bool ega_bios() { return g_ega; }
}  // namespace plat

namespace {

TEST(DotjoinProperty, RandomScreensOnTheTextBuffer) {
    constexpr size_t kSize = sizeof(plat::g_mem);
    uint8_t* mem = plat::g_mem;
    std::mt19937 rng(4711);
    std::vector<uint8_t> before(kSize);
    for (int n = 0; n < 300; ++n) {
        // The mono and colour buffers are 32 KiB apart: keep a screen inside one.
        Case k = make_case(rng, 0x4000);
        uint8_t mode = pick(rng, 0, 1) ? 7 : pick(rng, 0, 19);
        for (size_t i = 0xB0000; i < 0xC0000; ++i) mem[i] = static_cast<uint8_t>(rng());
        mem[0x449] = mode;
        mem[0x44A] = k.w;
        mem[0x44B] = static_cast<uint8_t>(rng());  // high byte of the columns: never read
        mem[0x484] = k.rows_m1;
        size_t base = screen::buffer_segment(mode) * size_t{16};
        for (size_t i = 0; i < k.chars.size(); ++i) mem[base + 2 * i] = k.chars[i];
        std::memcpy(before.data(), mem, kSize);

        dotjoin::join_rows(screen::TextScreen{}, k.set);

        MemScreen ref(k.w, k.rows_m1);
        ref.chars = k.chars;
        dotjoin::join_rows(ref, k.set);
        for (size_t i = 0; i < ref.chars.size(); ++i) {
            ASSERT_EQ(mem[base + 2 * i], ref.chars[i]) << describe(k, n) << ", cell " << i;
            before[base + 2 * i] = ref.chars[i];
        }
        // Every attribute byte, the other buffer, the BIOS bytes: all as before.
        ASSERT_EQ(std::memcmp(before.data(), mem, kSize), 0) << describe(k, n);
    }
}

// Without an EGA BIOS the rows byte is none of the BIOS's (a CGA BIOS leaves
// 0 there): the pass takes the 25 rows of those adapters; with one, the byte.
TEST(DotjoinProperty, RowsWithoutAnEgaBios) {
    uint8_t* mem = plat::g_mem;
    const uint8_t modes[] = {3, 7};
    for (uint8_t mode : modes) {
        for (bool ega : {false, true}) {
            std::memset(mem, 0, sizeof(plat::g_mem));
            mem[0x449] = mode;
            mem[0x44A] = 80;
            mem[0x484] = 0;
            size_t base = screen::buffer_segment(mode) * size_t{16};
            for (size_t i = 0; i < 80 * 25; ++i) mem[base + 2 * i] = ' ';
            for (uint8_t r : {0, 23, 24})
                for (size_t c = 0; c < 12; ++c)
                    mem[base + 2 * (r * 80 + c)] = static_cast<uint8_t>("NAME     ZIP"[c]);
            plat::g_ega = ega;
            EXPECT_EQ(screen::TextScreen{}.rows_minus_one(), ega ? 0 : 24);
            dotjoin::join_rows(screen::TextScreen{}, dotjoin::kDefaults);
            for (uint8_t r : {0, 23, 24}) {
                std::string row;
                for (size_t c = 0; c < 12; ++c) row += static_cast<char>(mem[base + 2 * (r * 80 + c)]);
                bool joined = !ega && r < 24;  // the bottom row never
                EXPECT_EQ(row, joined ? "NAME.ZIP    " : "NAME     ZIP")
                    << "mode " << int(mode) << ", row " << int(r) << (ega ? ", EGA BIOS" : ", no EGA BIOS");
            }
            EXPECT_EQ(mem[0x484], 0);  // the byte is read, never written
        }
    }
    plat::g_ega = true;
}

}  // namespace
