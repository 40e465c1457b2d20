#include "dirdown/directory.h"

namespace dir {

// A transfer's end-of-file mark and the block that XMODEM pads to.
constexpr uint8_t kEofMark = 0x1A;
constexpr uint16_t kBlock = 128;
constexpr uint16_t kFile11BPadded = (kFile11BSize + kBlock - 1) / kBlock * kBlock;
static_assert(kFile11BPadded == 15104);

Layout layout_of(const uint8_t* file, size_t size) {
    if (size >= kFile20Size) return Layout::v20;
    // Where the directory ends: before a block's padding, or before one
    // end-of-file mark.
    auto end = static_cast<uint16_t>(size);
    if (end == kFile11BPadded)
        while (end > kFile11BSize && (file[end - 1] == kEofMark || file[end - 1] == 0)) --end;
    else if (end == kFile11BSize + 1 && file[kFile11BSize] == kEofMark)
        end = kFile11BSize;
    if (end != kFile11BSize) return Layout::v20_short;
    for (uint16_t i = 0; i < kHeaderSize; ++i)
        if (file[i]) return Layout::v20_short;
    return Layout::v11b;
}

uint16_t convert_directory(const uint8_t* entries, uint16_t got, File11B& out) {
    if (got > kEntriesSize) got = kEntriesSize;
    for (uint8_t& b : out.header) b = 0;
    const auto* in = reinterpret_cast<const Entry20*>(entries);
    const uint16_t whole = static_cast<uint16_t>(got / kEntry20Size);
    uint16_t slot = 0;
    for (; slot < whole; ++slot) out.entries[slot] = convert_entry(in[slot]);
    if (const uint16_t part = static_cast<uint16_t>(got - whole * kEntry20Size)) {
        // The slot the input ended in: its bytes, then zeros.
        Entry20 last;
        const uint8_t* src = entries + size_t{whole} * kEntry20Size;
        for (uint16_t i = 0; i < kEntry20Size; ++i) last.bytes[i] = i < part ? src[i] : 0;
        out.entries[slot++] = convert_entry(last);
    }
    for (; slot < kEntryCount; ++slot) copy_blank(out.entries[slot].bytes);
    return whole;
}

}  // namespace dir
