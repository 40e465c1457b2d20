// The two dialing directory layouts, as exact byte images.
//
//   2.0 file:  250-byte header, then 200 Entry20 of 114 bytes  (23,050 bytes)
//   1.1B file: 250 zero bytes,  then 200 Entry11B of 74 bytes  (15,050 bytes)
//
// Records are handled as whole byte images, never rebuilt from field values:
// the bytes behind a text's terminating zero belong to the record and are
// written out as the image holds them. In a converted entry those bytes are
// the blank entry's: the copy of a text stops at its zero.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace dir {

constexpr uint16_t kHeaderSize = 250;
constexpr uint16_t kEntryCount = 200;
constexpr uint16_t kEntry20Size = 114;
constexpr uint16_t kEntry11BSize = 74;
constexpr uint16_t kFile20Size = kHeaderSize + kEntryCount * kEntry20Size;
constexpr uint16_t kFile11BSize = kHeaderSize + kEntryCount * kEntry11BSize;
static_assert(kFile20Size == 23050);
static_assert(kFile11BSize == 15050);

struct Field {
    uint8_t offset;
    uint8_t width;
    constexpr uint8_t end() const { return static_cast<uint8_t>(offset + width); }
};

// Fields of both records; the first 74 bytes of an Entry20 have the same
// boundaries as an Entry11B.
namespace field {
constexpr Field name{0, 25};     // text, up to 24 characters
constexpr Field number{25, 21};  // text, up to 20 characters
constexpr Field speed{46, 2};    // word: a code in 2.0, bits per second in 1.1B
constexpr Field byte48{48, 1};   // not read; always 0 in 1.1B
constexpr Field byte49{49, 1};
constexpr Field byte50{50, 1};
constexpr Field byte51{51, 1};
constexpr Field text52{52, 9};  // up to 9 bytes in 2.0, 8 and a zero in 1.1B
constexpr Field text61{61, 9};  // text, up to 8 characters
constexpr Field word70{70, 2};
constexpr Field byte72{72, 1};
constexpr Field code73{73, 1};
constexpr Field tail74{74, 40};  // 2.0 only; not read

static_assert(name.end() == number.offset && number.end() == speed.offset && speed.end() == byte48.offset &&
                  byte48.end() == byte49.offset && byte49.end() == byte50.offset &&
                  byte50.end() == byte51.offset && byte51.end() == text52.offset &&
                  text52.end() == text61.offset && text61.end() == word70.offset &&
                  word70.end() == byte72.offset && byte72.end() == code73.offset &&
                  code73.end() == tail74.offset,
              "fields follow each other with no gap");
static_assert(code73.end() == kEntry11BSize && tail74.end() == kEntry20Size);
}  // namespace field

struct Entry20 {
    uint8_t bytes[kEntry20Size];
};
struct Entry11B {
    uint8_t bytes[kEntry11BSize];
};
static_assert(sizeof(Entry20) == kEntry20Size);
static_assert(sizeof(Entry11B) == kEntry11BSize);

constexpr uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr void store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The name that marks an empty slot of a 2.0 file: 24 full stops and a zero.
constexpr char kEmptyMarker[] = "........................";
static_assert(sizeof(kEmptyMarker) == field::name.width);

constexpr Entry11B make_blank_entry() {
    Entry11B e{};
    for (uint8_t i = 0; i < 24; ++i) e.bytes[field::name.offset + i] = ' ';
    for (uint8_t i = 0; i < 20; ++i) e.bytes[field::number.offset + i] = ' ';
    store16(e.bytes + field::speed.offset, 2);
    e.bytes[field::byte49.offset] = 8;
    e.bytes[field::byte50.offset] = 1;
    const char date[] = "00/00/00";
    for (uint8_t i = 0; i < 8; ++i) e.bytes[field::text61.offset + i] = static_cast<uint8_t>(date[i]);
    e.bytes[field::byte72.offset] = 4;
    e.bytes[field::code73.offset] = 2;
    return e;
}

// The entry that every conversion starts from and every empty slot becomes.
inline constexpr Entry11B kBlankEntry = make_blank_entry();

}  // namespace dir
