// The command line of DOTJOIN: the extension pattern and the extension column.
#pragma once
#include <stdint.h>

#include "platform/platform.h"

namespace dotjoin {

constexpr uint8_t kBlank = 0x20;

// Three bytes compared as they stand with the screen's character bytes.
struct Pattern {
    uint8_t b[3];
};

struct Settings {
    Pattern pattern;
    uint8_t column;  // counted from 0
};

constexpr Settings kDefaults{{{'Z', 'I', 'P'}}, 9};

// Words are runs of bytes above 20h; a word ends at the first byte of 20h or
// below (the terminating zero included), so it needs no length.
constexpr bool in_word(char ch) { return static_cast<uint8_t>(ch) > kBlank; }

// The first `max` words of the argument list; an argument boundary separates
// too, so " zip" and "zip" give the same word.
uint8_t split_words(plat::Args args, const char** out, uint8_t max);

// The first three bytes of a word, a to z made capital, blanks behind.
Pattern make_pattern(const char* word);

// A word as a signed 32-bit number: an optional sign, then decimal digits
// worth at most 2^31 - 1 or "$" and hex digits that fit in 32 bits. False
// when the word is not one. (A word holds no blank to skip.)
bool parse_number(const char* word, uint32_t* value);

// Defaults, then the extension, then the column (low 8 bits minus 1).
// False when a column is given and invalid.
bool take_arguments(plat::Args args, Settings* out);

}  // namespace dotjoin
