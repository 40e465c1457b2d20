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
