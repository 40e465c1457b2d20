// DOTJOIN [extension [column]]: joins name and extension of the listing rows
// on the text screen, NAME     ZIP into NAME.ZIP.
#include "common/text.h"
#include "dotjoin/args.h"
#include "dotjoin/join.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t kBadColumn = 2;
constexpr uint8_t kNoScreen = 3;  // native only: the memory image cannot serve
constexpr uint8_t kBreak = 255;

void say_err(const char* s) { plat::write(plat::kStderr, s, text::length(s)); }

// Makes the BIOS bytes and every cell the pass may touch reachable.
plat::Status reach_screen(uint8_t column) {
    if (plat::Status s = screen::reach_state(true)) return s;
    uint16_t cells = dotjoin::cells_touched(screen::columns(), screen::text_rows_minus_one(), column);
    return cells ? screen::reach_cells(cells, true) : plat::kOk;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    dotjoin::Settings set;
    // Nothing of the screen is read before the arguments are known good.
    if (!dotjoin::take_arguments(args, &set)) return kBadColumn;
    plat::break_exits_with(kBreak);
    if (plat::Status s = reach_screen(set.column)) {
        say_err("dotjoin: cannot reach the screen: ");
        say_err(plat::status_text(s));
        say_err("\r\n");
        return kNoScreen;
    }
    dotjoin::join_rows(screen::TextScreen{}, set);
    if (plat::Status s = plat::memory_done()) {
        say_err("dotjoin: cannot write the screen back: ");
        say_err(plat::status_text(s));
        say_err("\r\n");
        return kNoScreen;
    }
    return 0;
}
