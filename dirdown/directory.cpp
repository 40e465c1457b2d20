#include "dirdown/directory.h"

namespace dir {

Layout layout_of(const uint8_t* file, size_t size) {
    if (size >= kFile20Size) return Layout::v20;
    const size_t header = size < kHeaderSize ? size : kHeaderSize;
    for (size_t i = 0; i < header; ++i)
        if (file[i]) return Layout::v20_short;
    return size == kFile11BSize ? Layout::v11b : Layout::none;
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
