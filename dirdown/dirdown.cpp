// DIRDOWN input-file  output-file: a 2.0 dialing directory into a 1.1B one.
#include "common/text.h"
#include "dirdown/directory.h"
#include "platform/platform.h"

namespace {

using plat::Status;

constexpr char kFallbackName[] = "CORVDR1.DIR";

// The whole run in two buffers: the input file as far as a 2.0 directory
// goes, read before anything is created, and the output file image, written
// in one go.
uint8_t g_in[dir::kFile20Size];
dir::File11B g_out;

void say(const char* s) { plat::write(plat::kStdout, s, text::length(s)); }

// A line of the program's own, made in g_line up to end (no line end).
char g_line[64];
[[gnu::noinline]] void say_line(const char* end) {
    plat::write(plat::kStdout, g_line, static_cast<uint16_t>(end - g_line));
}

// A message that holds a name: the name as typed, or on a terminal natively
// with its control bytes shown as '?'.
void say_name(const char* before, const char* name, const char* after) {
    say(before);
    plat::write_name(plat::kStdout, name);
    say(after);
}

// Fills the buffer from the start of the input, as far as the input goes
// (a read may bring fewer bytes than asked), then closes it.
Status read_input(plat::Handle in, uint16_t* total) {
    *total = 0;
    Status s = plat::kOk;
    while (*total < sizeof(g_in)) {
        uint16_t got;
        s = plat::read(in, g_in + *total, static_cast<uint16_t>(sizeof(g_in) - *total), &got);
        if (s || got == 0) break;
        *total = static_cast<uint16_t>(*total + got);
    }
    Status c = plat::close(in);
    return s ? s : c;
}

}  // namespace

uint8_t program_main(plat::Args args) {
    say("\r\n\r\n\r\n"
        "DIRDOWN 1.0 - dialing directory converter of corvane-utils\r\n"
        "Free to use, copy and share.\r\n"
        "\r\n"
        "Converts Corvane 2.0 dialing directory (CORVDR.DIR) to\r\n"
        "CORVANE 1.1B dialing directory (CORVDR.DIR).\r\n"
        "\r\n");
    if (args.count != 2) {
        say("\r\nUsage: DIRDOWN input-file  output-file\r\n");
        return 1;
    }
    const char* in_name = args.v[0];
    plat::Target out{args.v[1]};

    plat::Handle in;
    if (Status s = plat::open_rw(in_name, &in)) {
        say_name("Error opening ", in_name, "");
        plat::open_failed(in_name, s, true);
        return 255;
    }
    // A device (NUL, CON, a terminal) is no file to convert: NUL would read
    // as zero bytes or as nothing, CON would wait on the keyboard.
    if (plat::is_device(in)) {
        plat::close(in);
        say_name("", in_name, " is a device: nothing converted.\r\n");
        return 255;
    }
    // The whole input is read before any file is made, so that a failed read
    // leaves every file as it was.
    uint16_t total;
    if (read_input(in, &total)) {
        say_name("Error reading ", in_name, " - nothing converted.\r\n");
        return 255;
    }
    const dir::Layout layout = dir::layout_of(g_in, total);
    if (!dir::is_20(layout)) {
        say_name("", in_name, " is a 1.1B directory already: nothing converted.\r\n");
        return 255;
    }
    // The named target: made only if no file has that name (natively, one
    // that cannot be is refused here, before the prompt).
    bool exists;
    Status checked = plat::check_target(&out, &exists);
    const bool fresh = !exists;
    if (exists) {
        say("That target file already exists!  New directory will be created\r\n"
            "as CORVDR1.DIR.\r\n"
            "\r\n");
        out.name = kFallbackName;
        // Replacing the output would lose the input. What a replace would
        // take the place of must be a file it may replace (natively: a
        // regular one, through links the system lets it follow).
        checked = plat::may_replace(&out);
    }
    bool same = false;
    if (!checked && !fresh) checked = plat::same_file(in_name, &out, &same);
    if (Status s = checked) {
        say_name("Error opening ", out.name, "");
        plat::open_failed(out.name, s, false);
        return 255;
    }
    if (same) {
        say_name("", out.name, " is the input file itself: nothing converted.\r\n");
        return 255;
    }

    // The conversion is made into memory first: a file that is no 2.0
    // directory still converts, and the warning comes while Ctrl-C can
    // still stop it.
    const uint16_t entries = total > dir::kHeaderSize ? static_cast<uint16_t>(total - dir::kHeaderSize) : 0;
    const dir::Converted done = dir::convert_directory(g_in + dir::kHeaderSize, entries, g_out);
    if (done.unlike) {
        say_line(dir::put_unlike_20(g_line, done.unlike));
        say("\r\n");
    }
    say("Press Ctrl-C to abort, any other key to begin...\r\n");
    uint8_t key;
    if (plat::read_key(&key)) {
        say("\r\nNo key to read: nothing converted.\r\n");
        return 255;
    }

    bool writing;
    const char* kept = nullptr;
    if (Status s = plat::put_file(&out, fresh, &g_out, sizeof(g_out), &writing, &kept)) {
        if (writing) {
            say_name("\r\nError writing ", out.name, " - nothing converted.\r\n");
        } else {
            say_name("Error opening ", out.name, "");
            if (kept) {
                // The name must not run into the prompt that follows.
                say_name(" - the old one is kept as ", kept, "\r\n");
            }
            plat::open_failed(out.name, s, false);
        }
        return 255;
    }

    if (layout == dir::Layout::v20_short) {
        say("\r\n");
        say_line(dir::put_early_end(g_line, done.whole));
    }
    say_name("\r\n", out.name, " created!\r\n");
    return 0;
}
