// The eight-line report of the text mode the BIOS records, over any source
// of the three state bytes and any sink for the output.
//
// State: uint8_t video_mode(), columns(), rows_minus_one(), read on each call.
// Sink: plat::Status operator()(const char* p, uint16_t len), one output
// statement; a nonzero status ends the report there.
#pragma once
#include "common/text.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace modeview {

// The status a failed write ends the program with: DOS's own error code or
// the errno value, and 101 for a file that took fewer bytes (a full disk).
constexpr uint8_t kShortWriteExit = 101;
constexpr uint8_t exit_status(plat::Status s) {
    return s == plat::kShortWrite ? kShortWriteExit : static_cast<uint8_t>(s);
}

template <class Sink>
plat::Status say(Sink& out, const char* s) {
    return out(s, text::length(s));
}

// Label, the value in decimal, line end: one output statement.
template <class Sink>
plat::Status value_line(Sink& out, const char* label, uint8_t v) {
    char line[17 + 3 + 2];
    char* p = text::put(line, label);
    p = text::put_decimal(p, v);
    *p++ = '\r';
    *p++ = '\n';
    return out(line, static_cast<uint16_t>(p - line));
}

// Nine output statements, each byte read when its line is made; the mode is
// read again for the screen base. Returns the first failed write's status.
template <class State, class Sink>
plat::Status report(const State& state, Sink& out) {
    if (plat::Status s = say(out, "Modeview V1.0\r\n")) return s;
    if (plat::Status s = say(out, "Your BIOS shows the following\r\n")) return s;
    if (plat::Status s = say(out, "text mode attributes:\r\n")) return s;
    if (plat::Status s = say(out, "\r\n")) return s;
    if (plat::Status s = value_line(out, "     Video mode: ", state.video_mode())) return s;
    if (plat::Status s = value_line(out, "        Columns: ", state.columns())) return s;
    // Rows is kept in a byte: 255 + 1 shows as 0.
    if (plat::Status s =
            value_line(out, "           Rows: ", static_cast<uint8_t>(state.rows_minus_one() + 1)))
        return s;
    if (plat::Status s = say(out, "    Screen Base: ")) return s;
    bool mono = screen::buffer_segment(state.video_mode()) == screen::kMonoSegment;
    return say(out, mono ? "$B000\r\n" : "$B800\r\n");
}

}  // namespace modeview
