// SCRDUMP FILE: writes the text screen to FILE for the tests to read: the
// video mode, columns and rows-minus-one bytes, then (rows) x (columns)
// cells of character and attribute from the buffer the mode selects.
#include "platform/platform.h"
#include "screen/screen.h"

namespace {
uint8_t g_buf[2 * 132 * 60 + 3];
}

uint8_t program_main(plat::Args args) {
    if (args.count < 1) return 1;
    uint8_t mode = screen::video_mode();
    uint8_t cols = screen::columns();
    uint8_t rows = screen::rows_minus_one();
    uint16_t cells = static_cast<uint16_t>(cols * (rows + 1));
    if (cells * 2 + 3 > static_cast<int>(sizeof(g_buf))) cells = (sizeof(g_buf) - 3) / 2;
    g_buf[0] = mode;
    g_buf[1] = cols;
    g_buf[2] = rows;
    uint16_t seg = screen::buffer_segment(mode);
    for (uint16_t i = 0; i < cells * 2; ++i) g_buf[3 + i] = plat::peek(seg, i);
    plat::Handle h;
    if (plat::create(args.v[0], &h)) return 2;
    plat::Status s = plat::write(h, g_buf, static_cast<uint16_t>(cells * 2 + 3));
    return static_cast<uint8_t>((plat::close(h) || s) ? 3 : 0);
}
