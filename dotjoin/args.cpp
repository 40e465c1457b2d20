/*
 * Turns the argument list into Settings. take_arguments starts from the defaults, has split_words
 * find at most two words, and passes the first to make_pattern and the second to parse_number.
 * Words stay pointers into the arguments, so each reader stops by in_word, not at a stored length.
 */
#include "dotjoin/args.h"

namespace dotjoin {
namespace {

// 0 to 15, or 0xFF for a byte that is no digit of that base.
uint8_t digit(uint8_t ch, bool hex) {
    if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
    // Folds A to F onto a to f; the decimal digits have already returned.
    ch = static_cast<uint8_t>(ch | 0x20);
    if (hex && ch >= 'a' && ch <= 'f') return static_cast<uint8_t>(ch - 'a' + 10);
    return 0xFF;
}

}  // namespace

uint8_t split_words(plat::Args args, const char** out, uint8_t max) {
    uint8_t n = 0;
    for (uint8_t a = 0; a < args.count; ++a) {
        for (const char* s = args.v[a]; *s; ++s) {
            if (!in_word(*s)) continue;
            // Tested before the store, so out never gets more than max pointers.
            if (n == max) return n;
            out[n++] = s;
            while (in_word(s[1])) ++s;
        }
    }
    return n;
}

Pattern make_pattern(const char* word) {
    Pattern pat{{kBlank, kBlank, kBlank}};
    for (uint8_t i = 0; i < 3 && in_word(word[i]); ++i) {
        uint8_t ch = static_cast<uint8_t>(word[i]);
        if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 0x20);
        pat.b[i] = ch;
    }
    return pat;
}

bool parse_number(const char* s, uint32_t* value) {
    bool negative = *s == '-';
    if (negative || *s == '+') ++s;
    bool hex = *s == '$';
    if (hex) ++s;
    if (!in_word(*s)) return false;  // a sign or "$" with no digit behind
    uint32_t v = 0;
    for (; in_word(*s); ++s) {
        uint8_t d = digit(static_cast<uint8_t>(*s), hex);
        if (d == 0xFF) return false;
        if (hex) {
            // Leading zeros pass: $000000001 is 1.
            if (v >> 28) return false;  // a ninth significant digit
            v = (v << 4) | d;
        } else {
            // Up to 2^31 - 1 = 2147483647, with no 32-bit division.
            if (v > 214748364u || (v == 214748364u && d > 7)) return false;
            v = v * 10 + d;
        }
    }
    *value = negative ? 0u - v : v;
    return true;
}

bool take_arguments(plat::Args args, Settings* out) {
    *out = kDefaults;
    const char* words[2];
    uint8_t n = split_words(args, words, 2);
    if (n >= 1) out->pattern = make_pattern(words[0]);
    if (n >= 2) {
        uint32_t v;
        if (!parse_number(words[1], &v)) return false;
        // Wraps in 8 bits: 10 gives 9, 0 gives 255, 257 gives 0.
        out->column = static_cast<uint8_t>(v - 1);
    }
    return true;
}

}  // namespace dotjoin
