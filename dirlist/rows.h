// The slots of a dialing directory as the rows of a listing, without any
// I/O, heap or runtime: shared by the native dirlist and the browser page.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/cp437.h"
#include "dirdown/directory.h"
#include "dirdown/records.h"

namespace listing {

// The layout rule is dirdown's (dirdown/directory.h).
using dir::is_20;
using dir::Layout;
using dir::layout_of;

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

// The table as the CSV and the workbook hold it, every cell a text: the
// header's kColumns names, then a line for each slot in use and, when all
// slots are asked for, one for each other slot with its number alone.
constexpr uint8_t kColumns = 5;
inline constexpr const char* kHeader[kColumns] = {"Slot", "Name", "Number", "Speed", "Code73"};
constexpr size_t kCellSize = shown_size(dir::field::name);  // the longest cell, with its zero
static_assert(kCellSize >= shown_size(dir::field::number));

constexpr bool listed(const Row& r, bool all) { return all || r.slot == Slot::entry; }

// Slot, Speed and Code73 are numbers, which a spreadsheet adds and sorts as
// numbers; Name and Number are texts, kept as DOS holds them (007, =1+1).
// A bit for each column (a mask is smaller in the page's WebAssembly).
constexpr uint8_t kNumberColumns = 0b11001;
constexpr bool is_number(unsigned column) { return column < kColumns && (kNumberColumns >> column & 1u); }

// Cell `column` of the line of slot k (from 0), whose row is r, zero-ended
// into out (kCellSize bytes); returns the end (at the zero).
char* put_cell(char* out, const Row& r, uint16_t k, uint8_t column);

// A cell as a field of RFC 4180 CSV, zero-ended into out (2 * length + 3
// bytes): quoted when it holds a comma, a quote or a line end, with its
// quotes doubled; returns the end (at the zero).
char* put_csv_field(char* out, const char* cell);
constexpr size_t kCsvFieldSize = 2 * (kCellSize - 1) + 3;

}  // namespace listing
