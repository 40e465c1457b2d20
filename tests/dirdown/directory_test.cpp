// What an input is (dir::layout_of): by size, header and what follows a
// 1.1B file's 15,050 bytes.
#include <gtest/gtest.h>

#include <vector>

#include "dirdown/directory.h"

namespace {

using dir::Layout;

// A file of `size` bytes: the header all zero or not, then 'A' up to 15,050
// bytes, then `after` (the bytes behind a 1.1B file's end).
std::vector<uint8_t> file(size_t size, bool zero_header, uint8_t after = 0x41) {
    std::vector<uint8_t> f(size, 0x41);
    for (size_t i = 0; i < size && i < dir::kHeaderSize; ++i) f[i] = zero_header ? 0 : 0x43;
    for (size_t i = dir::kFile11BSize; i < size; ++i) f[i] = after;
    return f;
}

Layout of(const std::vector<uint8_t>& f) { return dir::layout_of(f.data(), f.size()); }

TEST(LayoutOf, BySizeAndHeader) {
    struct Case {
        size_t size;
        Layout zero_header;  // a header of zero bytes, as a 1.1B file has
        Layout other_header;
    };
    const Case cases[] = {
        {0, Layout::v20_short, Layout::v20_short},
        {1, Layout::v20_short, Layout::v20_short},
        {249, Layout::v20_short, Layout::v20_short},
        {250, Layout::v20_short, Layout::v20_short},
        {251, Layout::v20_short, Layout::v20_short},
        {15049, Layout::v20_short, Layout::v20_short},
        {15050, Layout::v11b, Layout::v20_short},
        {15051, Layout::v20_short, Layout::v20_short},
        {15104, Layout::v20_short, Layout::v20_short},
        {20000, Layout::v20_short, Layout::v20_short},
        {23049, Layout::v20_short, Layout::v20_short},
        {23050, Layout::v20, Layout::v20},
        {100000, Layout::v20, Layout::v20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(of(file(c.size, true)), c.zero_header);
        EXPECT_EQ(of(file(c.size, false)), c.other_header);
    }
    // One byte that is not zero, the header's last, makes it a 2.0 file.
    std::vector<uint8_t> f = file(dir::kFile11BSize, true);
    f[249] = 1;
    EXPECT_EQ(of(f), Layout::v20_short);
}

// What a transfer leaves behind a 1.1B file, up to the next multiple of
// 1,024 (15,360: the end of an XMODEM-1K or YMODEM-1K block, and of
// XMODEM's 128-byte blocks): an end-of-file mark (COPY /A), padding of one
// kind (1Ah or 00), or the mark and then such padding; nothing else, and
// nothing further.
TEST(LayoutOf, TransferPadding) {
    struct Case {
        size_t size;
        uint8_t after;
        Layout layout;
    };
    const Case cases[] = {
        {15051, 0x1A, Layout::v11b},      {15051, 0x00, Layout::v11b},      {15051, 0x1B, Layout::v20_short},
        {15052, 0x1A, Layout::v11b},      {15103, 0x00, Layout::v11b},      {15104, 0x1A, Layout::v11b},
        {15104, 0x00, Layout::v11b},      {15104, 0x1B, Layout::v20_short}, {15105, 0x1A, Layout::v11b},
        {15232, 0x00, Layout::v11b},      {15359, 0x1A, Layout::v11b},      {15360, 0x1A, Layout::v11b},
        {15360, 0x00, Layout::v11b},      {15360, 0x20, Layout::v20_short}, {15360, 0xFF, Layout::v20_short},
        {15361, 0x1A, Layout::v20_short}, {15361, 0x00, Layout::v20_short}, {16384, 0x1A, Layout::v20_short},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, then " << int{c.after});
        EXPECT_EQ(of(file(c.size, true, c.after)), c.layout);
        EXPECT_EQ(of(file(c.size, false, c.after)), Layout::v20_short);
    }
    // The mark, then padding of 00 (a COPY /A file sent with zero padding).
    for (const size_t size : {15052, 15104, 15360}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> f = file(size, true, 0);
        f[dir::kFile11BSize] = 0x1A;
        EXPECT_EQ(of(f), Layout::v11b);
        // One byte of the padding that is not of its kind, the last.
        f[size - 1] = size == 15052 ? 0x20 : 0x1A;
        EXPECT_EQ(of(f), Layout::v20_short);
    }
    // Padding of two kinds, 00 first: no mark and no one kind.
    std::vector<uint8_t> f = file(15360, true, 0x1A);
    f[dir::kFile11BSize] = 0;
    EXPECT_EQ(of(f), Layout::v20_short);
}

TEST(LayoutOf, TwoPointOhConverts) {
    EXPECT_TRUE(dir::is_20(Layout::v20));
    EXPECT_TRUE(dir::is_20(Layout::v20_short));
    EXPECT_FALSE(dir::is_20(Layout::v11b));
}

}  // namespace
