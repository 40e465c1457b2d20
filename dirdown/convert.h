// One 2.0 entry into the 1.1B entry of the same slot.
#pragma once
#include "dirdown/records.h"

namespace dir {

// 0..5 give 300, 1200, 2400, 4800, 9600, 19200 bits per second; any other code 1200.
uint16_t speed_from_code(uint16_t code);
// The 2.0 code73 into the 1.1B set; codes above 32 give 2.
uint8_t translate_code73(uint8_t code);
// The blank entry's 74 bytes into out, copied from its one image in memory
// (which keeps the DOS code small: no store of each byte as an immediate).
void copy_blank(uint8_t* out);
// Pure: no state, no I/O, every entry converts. *like_20 tells whether the
// entry looks like one the 2.0 program wrote: the empty-entry marker (as the
// conversion takes it), or a name, number and text61 that each hold a zero
// inside their width, as those texts always end (text52 may fill its nine
// bytes, so it tells nothing). Slots of a file that is no dialing directory
// at all (a photo, a text) mostly do not look so.
Entry11B convert_entry(const Entry20& in, bool* like_20);
inline Entry11B convert_entry(const Entry20& in) {
    bool like_20;
    return convert_entry(in, &like_20);
}

}  // namespace dir
