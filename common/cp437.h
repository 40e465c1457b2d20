// What DOS shows for each byte of a text: code page 437, the PC's own. One
// table for every place that shows a DOS text (dirlist, the browser page),
// checked against the C library's iconv in tests/dirlist/cp437_test.cpp.
#pragma once
#include <stdint.h>

namespace cp437 {

// 80h to FFh by the code page's standard Unicode mapping, 16 to a line.
inline constexpr char16_t kUpper[] =
    u"ÇüéâäàåçêëèïîìÄÅ"        // 80h
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 90h
    u"áíóúñÑªº¿⌐¬½¼¡«»"        // A0h
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // B0h
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // C0h
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // D0h
    u"αßΓπΣσµτΦΘΩδ∞φε∩"        // E0h
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // F0h; FFh is a no-break space
static_assert(sizeof(kUpper) / sizeof(kUpper[0]) == 128 + 1);

// 01h to 1Fh: the glyphs the PC's character set draws for the control bytes
// (the zero at 00h ends a text and is never shown). iconv maps these bytes
// to the control characters themselves, which a terminal would obey.
inline constexpr char16_t kControl[] =
    u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"   // 00h to 0Fh
    u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼";  // 10h to 1Fh
static_assert(sizeof(kControl) / sizeof(kControl[0]) == 32 + 1);
inline constexpr char16_t kDelete = u'⌂';  // 7Fh

constexpr char16_t to_unicode(uint8_t b) {
    if (b >= 0x80) return kUpper[b - 0x80];
    if (b < 0x20) return kControl[b];
    return b == 0x7F ? kDelete : b;
}

// The most bytes put_utf8 writes for a character of the tables.
constexpr uint8_t kMaxUtf8 = 3;

// Writes c in UTF-8; returns the end.
constexpr char* put_utf8(char* out, char16_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace cp437
