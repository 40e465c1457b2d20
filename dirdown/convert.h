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
// Pure: no state, no I/O, every entry converts.
Entry11B convert_entry(const Entry20& in);

}  // namespace dir
