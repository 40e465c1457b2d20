// MODEVIEW: reports the video mode, columns, rows and text buffer segment
// that the BIOS records. Arguments are ignored.
#include "modeview/report.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

struct BiosState {
    uint8_t video_mode() const { return screen::video_mode(); }
    uint8_t columns() const { return screen::columns(); }
    uint8_t rows_minus_one() const { return screen::rows_minus_one(); }
};

struct Stdout {
    plat::Status operator()(const char* p, uint16_t len) const { return plat::write(plat::kStdout, p, len); }
};

void complain(const char* s) { plat::write(plat::kStderr, s, text::length(s)); }

}  // namespace

uint8_t program_main(plat::Args) {
    plat::break_exits_with(255);
    // Only the native build can fail here: its BIOS bytes come from a file.
    if (plat::Status s = screen::reach_state(false)) {
        complain("modeview: cannot read the screen state: ");
        complain(plat::status_text(s));
        complain("\r\n");
        return 3;
    }
    Stdout out;
    return modeview::exit_status(modeview::report(BiosState{}, out));
}
