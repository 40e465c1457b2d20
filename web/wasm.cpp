// What the browser page's WebAssembly exports: DIRDOWN's file loop and the
// rows that dirlist prints, over buffers in the module's memory. The page's
// script copies a file in, calls these and reads the results back; the
// module does no I/O of its own.
#include "dirdown/directory.h"
#include "dirlist/rows.h"

namespace {

// The file's first bytes: as many as a 2.0 directory takes.
uint8_t g_file[dir::kFile20Size];
uint32_t g_size;  // the whole file's size, which may be larger than g_file
listing::Layout g_layout;

dir::File11B g_out;
char g_early[64];   // the short-input line, empty for a whole input
char g_unlike[64];  // the warning of slots unlike 2.0 entries, empty when there are none
listing::Row g_row;
uint16_t g_row_slot;  // the slot g_row is of, from 0
char g_cell[listing::kCellSize];

uint32_t held() { return g_size < sizeof(g_file) ? g_size : sizeof(g_file); }

}  // namespace

extern "C" {

// The values of listing::Layout and listing::Slot, which open_file and row
// return: the page's script names them by these, not by their order.
uint32_t layout_v20() { return static_cast<uint32_t>(listing::Layout::v20); }
uint32_t layout_v20_short() { return static_cast<uint32_t>(listing::Layout::v20_short); }
uint32_t layout_v11b() { return static_cast<uint32_t>(listing::Layout::v11b); }
uint32_t slot_entry() { return static_cast<uint32_t>(listing::Slot::entry); }
uint32_t slot_empty() { return static_cast<uint32_t>(listing::Slot::empty); }
uint32_t slot_missing() { return static_cast<uint32_t>(listing::Slot::missing); }

uint8_t* file_buffer() { return g_file; }
uint32_t file_buffer_size() { return sizeof(g_file); }

// Takes the file whose first bytes are in file_buffer() and which is `size`
// bytes long; returns its layout (listing::Layout as a number).
uint32_t open_file(uint32_t size) {
    g_size = size;
    g_layout = listing::layout_of(g_file, size);
    g_early[0] = 0;
    return static_cast<uint32_t>(g_layout);
}

// Converts the open 2.0 file as dirdown does, with its short-input line
// and its warning; returns the number of slots read whole, or 0 and no
// conversion for another layout.
uint32_t convert() {
    g_unlike[0] = 0;
    if (!listing::is_20(g_layout)) return 0;
    const uint32_t got = held() > dir::kHeaderSize ? held() - dir::kHeaderSize : 0;
    const dir::Converted c =
        dir::convert_directory(g_file + dir::kHeaderSize, static_cast<uint16_t>(got), g_out);
    char* end = g_early;
    if (g_layout == listing::Layout::v20_short) end = dir::put_early_end(end, c.whole);
    *end = 0;
    if (c.unlike) *dir::put_unlike_20(g_unlike, c.unlike) = 0;
    return c.whole;
}

const uint8_t* output() { return reinterpret_cast<const uint8_t*>(&g_out); }
uint32_t output_size() { return sizeof(g_out); }
const char* early_line() { return g_early; }
const char* unlike_line() { return g_unlike; }

// Reads slot k (from 0) of the open file (source 0) or of the conversion
// (source 1) into the row that row_cell gives; returns its
// listing::Slot as a number.
uint32_t row(uint32_t source, uint32_t k) {
    g_row_slot = static_cast<uint16_t>(k);
    if (source == 0)
        g_row = listing::row_of(g_layout, g_file, held(), static_cast<uint16_t>(k));
    else
        g_row = listing::row_of(listing::Layout::v11b, output(), sizeof(g_out), static_cast<uint16_t>(k));
    return static_cast<uint32_t>(g_row.slot);
}

// The row just read as the cells of the table that the page shows and the
// CSV and the workbook hold (listing::put_cell), as texts; the header's.
const char* header_cell(uint32_t column) {
    return column < listing::kColumns ? listing::kHeader[column] : "";
}
// 1 for a column of numbers (listing::is_number), 0 for one of texts.
uint32_t number_column(uint32_t column) { return listing::is_number(column); }
const char* row_cell(uint32_t column) {
    listing::put_cell(g_cell, g_row, g_row_slot, static_cast<uint8_t>(column));
    return g_cell;
}

}  // extern "C"
