// The code page table (common/cp437.h) against the C library: iconv's CP437
// for the bytes it maps to characters, and for every byte that the UTF-8 is
// one character, one column wide, and no two bytes the same character.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

#include <iconv.h>

#include "common/cp437.h"

namespace {

std::string utf8_of(uint8_t b) {
    char out[cp437::kMaxUtf8];
    return std::string(out, cp437::put_utf8(out, cp437::to_unicode(b)));
}

TEST(Cp437, PrintableBytesAsIconvHasThem) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv knows no CP437";
    for (unsigned b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;  // iconv: the DEL control; DOS draws a glyph
        char in[1] = {static_cast<char>(b)};
        char out[8];
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << std::hex << b;
        EXPECT_EQ(utf8_of(static_cast<uint8_t>(b)), std::string(out, op)) << std::hex << b;
    }
    iconv_close(cd);
}

TEST(Cp437, EveryByteItsOwnCharacterInOneColumn) {
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8")) << "no C.UTF-8 locale";
    std::set<wchar_t> seen;
    for (unsigned b = 1; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const std::string s = utf8_of(static_cast<uint8_t>(b));
        std::mbstate_t st{};
        wchar_t wc = 0;
        ASSERT_EQ(std::mbrtowc(&wc, s.data(), s.size(), &st), s.size()) << "one whole character";
        EXPECT_EQ(static_cast<char16_t>(wc), cp437::to_unicode(static_cast<uint8_t>(b)));
        EXPECT_EQ(wcwidth(wc), 1) << "one column in a terminal";
        EXPECT_TRUE(seen.insert(wc).second) << "no other byte shows the same";
    }
    // The glyphs of some control bytes, as a DOS screen draws them.
    EXPECT_EQ(utf8_of(0x01), "☺");
    EXPECT_EQ(utf8_of(0x03), "♥");
    EXPECT_EQ(utf8_of(0x15), "§");
    EXPECT_EQ(utf8_of(0x7F), "⌂");
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
