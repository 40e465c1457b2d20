// The slots of a dialing directory as the rows of a listing, without any
// I/O, heap or runtime: shared by the native dirlist and the browser page.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/cp437.h"
#include "dirdown/records.h"

namespace listing {

enum class Layout : uint8_t {
    none,       // no layout explains the file
    v20,        // 23,050 bytes or more: a 2.0 directory (bytes past 23,050 are not part of it)
    v20_short,  // shorter than 23,050 bytes and not a 1.1B file: a 2.0 directory cut short
    v11b,       // exactly 15,050 bytes: a 1.1B directory
};

// The layout of a file of `size` bytes whose first bytes are at `file` (up to
// the header's 250 are looked at). The size decides, except below 23,050
// bytes: a file there other than 15,050 bytes is a 2.0 directory cut short,
// unless it is empty or all its header bytes are zero, as a 1.1B header is
// and a 2.0 header (the 2.0 program's signature) is not.
Layout layout_of(const uint8_t* file, size_t size);

// True for the layouts dirdown converts.
constexpr bool is_20(Layout l) { return l == Layout::v20 || l == Layout::v20_short; }

enum class Slot : uint8_t {
    entry,    // a slot in use
    empty,    // 2.0: the empty-entry marker; 1.1B: the blank entry's name
    missing,  // a 2.0 file cut short before this slot
};

// A text field as shown: up to its zero, at most width - 1 bytes, each by
// its character in code page 437, in UTF-8 and zero-ended.
constexpr size_t shown_size(dir::Field f) { return (f.width - 1u) * cp437::kMaxUtf8 + 1u; }

struct Row {
    Slot slot;
    char name[shown_size(dir::field::name)];
    char number[shown_size(dir::field::number)];
    uint16_t speed;  // bits per second
    uint8_t code73;
};

// Slot k (from 0) of a file of `size` bytes at `file`, read as `layout`. A
// slot that the file holds only in part has its missing bytes taken as zero,
// as dirdown takes them; one it holds no byte of is missing.
Row row_of(Layout layout, const uint8_t* file, size_t size, uint16_t k);

}  // namespace listing
