#include "dirdown/directory.h"

namespace dir {

// A transfer's end-of-file mark, and the largest block a transfer pads to
// (XMODEM-1K, YMODEM-1K; XMODEM's 128-byte blocks end inside it).
constexpr uint8_t kEofMark = 0x1A;
constexpr uint16_t kBlock = 1024;
constexpr uint16_t kFile11BPadded = (kFile11BSize + kBlock - 1) / kBlock * kBlock;
static_assert(kFile11BPadded == 15360 && kFile11BPadded < kFile20Size);

Layout layout_of(const uint8_t* file, size_t size) {
    if (size >= kFile20Size) return Layout::v20;
    if (size < kFile11BSize || size > kFile11BPadded) return Layout::v20_short;
    // What follows the 15,050 bytes: a mark, then padding of one kind.
    const uint8_t* end = file + size;
    const uint8_t* pad = file + kFile11BSize;
    if (pad < end && *pad == kEofMark) ++pad;
    for (const uint8_t* p = pad; p < end; ++p)
        if (*p != *pad || (*p != kEofMark && *p != 0)) return Layout::v20_short;
    for (uint16_t i = 0; i < kHeaderSize; ++i)
        if (file[i]) return Layout::v20_short;
    return Layout::v11b;
}

namespace {

// Slot k of the `got` bytes at entries, as read when the input ends inside
// it: its bytes, then zeros.
Entry20 part_slot(const uint8_t* entries, uint16_t got, uint16_t k) {
    Entry20 e;
    const uint8_t* src = entries + size_t{k} * kEntry20Size;
    const uint16_t part = static_cast<uint16_t>(got - k * kEntry20Size);
    for (uint16_t i = 0; i < kEntry20Size; ++i) e.bytes[i] = i < part ? src[i] : 0;
    // cppcheck-suppress uninitvar ; the loop has filled all 114 bytes
    return e;
}

}  // namespace

Converted convert_directory(const uint8_t* entries, uint16_t got, File11B& out) {
    if (got > kEntriesSize) got = kEntriesSize;
    for (uint8_t& b : out.header) b = 0;
    const auto* in = reinterpret_cast<const Entry20*>(entries);
    const auto whole = static_cast<uint16_t>(got / kEntry20Size);
    uint16_t unlike = 0;
    uint16_t slot = 0;
    Entry20 last;
    for (; slot * kEntry20Size < got; ++slot) {
        const Entry20* e = in + slot;
        if (slot == whole) {
            last = part_slot(entries, got, slot);
            e = &last;
        }
        bool like_20;
        out.entries[slot] = convert_entry(*e, &like_20);
        unlike = static_cast<uint16_t>(unlike + !like_20);
    }
    for (; slot < kEntryCount; ++slot) copy_blank(out.entries[slot].bytes);
    return {whole, unlike};
}

char* put_of_200(char* out, const char* before, uint16_t n, const char* after) {
    out = text::put_decimal(text::put(out, before), n);
    return text::put(text::put(out, " of 200 entries "), after);
}

}  // namespace dir
