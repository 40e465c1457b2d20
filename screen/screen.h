// The text screen as the PC BIOS records it: three bytes of the BIOS data
// area, read each time they are needed, and the text buffer they select.
#pragma once
#include "platform/platform.h"

namespace screen {

constexpr uint16_t kBiosSegment = 0x0040;
constexpr uint16_t kModeOffset = 0x0049;     // video mode
constexpr uint16_t kColumnsOffset = 0x004A;  // low byte of the column count
constexpr uint16_t kRowsOffset = 0x0084;     // rows minus one
constexpr uint8_t kMonoMode = 7;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColorSegment = 0xB800;

inline uint8_t video_mode() { return plat::peek(kBiosSegment, kModeOffset); }
inline uint8_t columns() { return plat::peek(kBiosSegment, kColumnsOffset); }
inline uint8_t rows_minus_one() { return plat::peek(kBiosSegment, kRowsOffset); }

// The rows of the text screen, less one: the BIOS byte, or where the BIOS
// keeps none (no EGA BIOS: CGA, MDA, Hercules) the 25 rows those adapters
// have. MODEVIEW reports the byte itself; a listing pass wants the rows.
constexpr uint8_t kFixedRowsMinusOne = 24;
inline uint8_t text_rows_minus_one() { return plat::ega_bios() ? rows_minus_one() : kFixedRowsMinusOne; }

// Mode 7 (monochrome) has its buffer at B000h; every other mode, graphics
// modes included, at B800h.
constexpr uint16_t buffer_segment(uint8_t mode) { return mode == kMonoMode ? kMonoSegment : kColorSegment; }

// A cell is a character byte and an attribute byte. Offsets are real-mode
// offsets and wrap at 64 KiB.
constexpr uint16_t char_offset(uint16_t index) { return static_cast<uint16_t>(index * 2); }

inline uint8_t read_char(uint16_t index) {
    return plat::peek(buffer_segment(video_mode()), char_offset(index));
}
inline void write_char(uint16_t index, uint8_t ch) {
    plat::poke(buffer_segment(video_mode()), char_offset(index), ch);
}

// Makes the BIOS bytes reachable (a no-op on DOS).
inline plat::Status reach_state(bool writable) {
    return plat::memory_reach(uint32_t{kBiosSegment} * 16 + kRowsOffset + 1, writable);
}
// Makes cells 0 to count - 1 of the current buffer reachable.
inline plat::Status reach_cells(uint32_t count, bool writable) {
    uint32_t bytes = count * 2 > 0x10000 ? 0x10000 : count * 2;
    return plat::memory_reach(uint32_t{buffer_segment(video_mode())} * 16 + bytes, writable);
}

// The live screen with the operations a screen pass uses.
struct TextScreen {
    uint8_t columns() const { return screen::columns(); }
    uint8_t rows_minus_one() const { return screen::text_rows_minus_one(); }
    uint8_t read_char(uint16_t index) const { return screen::read_char(index); }
    void write_char(uint16_t index, uint8_t ch) const { screen::write_char(index, ch); }
};

}  // namespace screen
