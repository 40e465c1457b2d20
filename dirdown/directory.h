// A whole 2.0 directory into the 1.1B file image, without any I/O: the part
// of DIRDOWN's file loop that decides what each output slot holds.
#pragma once
#include "common/text.h"
#include "dirdown/convert.h"

namespace dir {

// The 1.1B file as written: one image of 15,050 bytes.
struct File11B {
    uint8_t header[kHeaderSize];
    Entry11B entries[kEntryCount];
};
static_assert(sizeof(File11B) == kFile11BSize);

// What a file's bytes are, by its size and header: the one rule that dirdown,
// dirlist and the browser page share.
enum class Layout : uint8_t {
    none,       // no layout explains the file
    v20,        // 23,050 bytes or more: a 2.0 directory (bytes past 23,050 are not part of it)
    v20_short,  // shorter than 23,050 bytes, header not all zero: a 2.0 directory cut short
    v11b,       // exactly 15,050 bytes, header all zero: a 1.1B directory
};

// The layout of a file of `size` bytes whose first bytes are at `file` (up to
// the header's 250 are looked at). From 23,050 bytes on the size decides.
// Below that, a header of zero bytes, as a 1.1B header is and a 2.0 header
// (the 2.0 program's signature) is not, makes a file of exactly 15,050 bytes
// a 1.1B directory and any other no directory at all; with any other header
// the file is a 2.0 directory cut short. An empty file is no directory.
Layout layout_of(const uint8_t* file, size_t size);

// True for the layouts dirdown converts.
constexpr bool is_20(Layout l) { return l == Layout::v20 || l == Layout::v20_short; }

// The bytes that follow a 2.0 file's header: 200 entries when the file is whole.
constexpr uint16_t kEntriesSize = kEntryCount * kEntry20Size;
static_assert(kEntriesSize == kFile20Size - kHeaderSize);

// Builds the output from the `got` bytes at `entries`, of which only the
// first kEntriesSize count (and no other byte is read). The header is zero;
// a slot read in full converts; a slot read in part converts with its
// missing bytes taken as zero; a slot with no byte read is the blank entry.
// Returns the number of slots read in full.
uint16_t convert_directory(const uint8_t* entries, uint16_t got, File11B& out);

// The line for an input that held fewer than kEntriesSize bytes of entries,
// "The input ended early: N of 200 entries were read whole.", without a line
// end, into out (56 to 58 bytes); returns its end. Inline, so that DIRDOWN
// shares the text helpers it already holds.
inline char* put_early_end(char* out, uint16_t whole) {
    out = text::put(out, "The input ended early: ");
    out = text::put_decimal(out, whole);
    return text::put(out, " of 200 entries were read whole.");
}

}  // namespace dir
