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

// What an input is: the one decision that dirdown, DIRDOWN.COM, dirlist and
// the browser page act on. Every file is one of these; none is refused as
// "no layout".
enum class Layout : uint8_t {
    v20,        // 23,050 bytes or more: a 2.0 directory (bytes past 23,050 are not part of it)
    v20_short,  // a 2.0 directory that ends early: any shorter file that is not a 1.1B one,
                // whatever its header holds, the empty file included
    v11b,       // a 1.1B directory: 15,050 bytes with a header of zero bytes, alone or
                // followed by what a transfer leaves (see layout_of)
};

// The layout of a file of `size` bytes whose first bytes are at `file` (as
// many as a 2.0 directory takes, or the whole file when it is shorter).
// From 23,050 bytes on the size decides. Below that a file is a 1.1B
// directory when its header is zero bytes, as a 1.1B header is and a 2.0
// header (the 2.0 program's signature) is not, its first 15,050 bytes end
// no later than the next multiple of 1,024 (15,360) does, and what follows
// them is what a transfer leaves: an end-of-file mark (1Ah, as COPY /A adds
// one), padding of one kind (all 1Ah or all 00, to the end of a 128-byte
// XMODEM or 1,024-byte XMODEM-1K and YMODEM-1K block, or cut anywhere
// before it), or the mark and then such padding. Any other file shorter
// than 23,050 bytes is a 2.0 directory that ends early, a zero header of
// another size or with other bytes behind too: the converter takes such a
// file as it comes, and the line on how many entries were read whole says
// what it got.
Layout layout_of(const uint8_t* file, size_t size);

// True for the layouts dirdown converts.
constexpr bool is_20(Layout l) { return l != Layout::v11b; }

// The bytes that follow a 2.0 file's header: 200 entries when the file is whole.
constexpr uint16_t kEntriesSize = kEntryCount * kEntry20Size;
static_assert(kEntriesSize == kFile20Size - kHeaderSize);

// How many of the 200 entries a 2.0 file of `size` bytes holds whole.
constexpr uint16_t whole_entries(size_t size) {
    return size >= kFile20Size  ? kEntryCount
           : size > kHeaderSize ? static_cast<uint16_t>((size - kHeaderSize) / kEntry20Size)
                                : 0;
}

// What a conversion found: the slots read in full, and the slots the input
// holds, whole or in part, that do not look like 2.0 entries
// (convert_entry's like_20; a slot the input holds no byte of is no such slot).
struct Converted {
    uint16_t whole;
    uint16_t unlike;
};

// Builds the output from the `got` bytes at `entries`, of which only the
// first kEntriesSize count (and no other byte is read). The header is zero;
// a slot read in full converts; a slot read in part converts with its
// missing bytes taken as zero (and is judged so); a slot with no byte read
// is the blank entry. Nothing is written but `out`, so every surface calls
// it before it writes anything, for what to warn of.
Converted convert_directory(const uint8_t* entries, uint16_t got, File11B& out);

// A line on n of the 200 entries, `before` N " of 200 entries " `after`,
// without a line end, into out; returns its end.
char* put_of_200(char* out, const char* before, uint16_t n, const char* after);

// The line for an input that held fewer than kEntriesSize bytes of entries,
// "The input ended early: N of 200 entries were read whole." (56 to 58
// bytes).
inline char* put_early_end(char* out, uint16_t whole) {
    return put_of_200(out, "The input ended early: ", whole, "were read whole.");
}

// The warning for n slots that do not look like 2.0 entries, "Warning: N of
// 200 entries do not look like 2.0 entries.", the same way (55 to 57 bytes).
inline char* put_unlike_20(char* out, uint16_t n) {
    return put_of_200(out, "Warning: ", n, "do not look like 2.0 entries.");
}

}  // namespace dir
