// DIRDOWN input-file  output-file: a 2.0 dialing directory into a 1.1B one.
#include "common/text.h"
#include "dirdown/directory.h"
#include "platform/platform.h"

namespace {

using plat::Status;

constexpr char kFallbackName[] = "CORVDR1.DIR";

// The whole run in two buffers: the 200 input entries, read in one go, and
// the output file image, written in one go.
uint8_t g_in[dir::kEntriesSize];
dir::File11B g_out;

void say(const char* s) { plat::write(plat::kStdout, s, text::length(s)); }

void say2(const char* a, const char* b) {
    say(a);
    say(b);
}

// Opened for reading and closed again at once.
bool file_exists(const char* name) {
    plat::Handle h;
    if (plat::open_read(name, &h)) return false;
    plat::close(h);
    return true;
}

// Fills the buffer from the input, as far as the input goes.
Status read_entries(plat::Handle in, uint16_t* total) {
    *total = 0;
    if (Status s = plat::seek(in, dir::kHeaderSize)) return s;
    while (*total < sizeof(g_in)) {
        uint16_t got;
        if (Status s = plat::read(in, g_in + *total, static_cast<uint16_t>(sizeof(g_in) - *total), &got))
            return s;
        if (got == 0) break;
        *total = static_cast<uint16_t>(*total + got);
    }
    return plat::kOk;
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
    const char* out_name = args.v[1];

    plat::Handle in;
    if (plat::open_rw(in_name, &in)) {
        say2("Error opening ", in_name);
        return 255;
    }
    if (file_exists(out_name)) {
        say("That target file already exists!  New directory will be created\r\n"
            "as CORVDR1.DIR.\r\n"
            "\r\n");
        out_name = kFallbackName;
    }
    // Creating the output would empty the input before it is read.
    bool same = false;
    plat::same_file(in_name, out_name, &same);
    if (same) {
        say2(out_name, " is the input file itself: nothing converted.\r\n");
        plat::close(in);
        return 255;
    }

    say("Press Ctrl-C to abort, any other key to begin...\r\n");
    uint8_t key;
    if (plat::read_key(&key)) {
        say("\r\nNo key to read: nothing converted.\r\n");
        plat::close(in);
        return 255;
    }

    plat::Handle out;
    if (plat::create(out_name, &out)) {
        say2("Error opening ", out_name);
        plat::close(in);
        return 255;
    }

    uint16_t total = 0;
    uint16_t whole = 0;            // slots read in full
    const char* failed = nullptr;  // the message of the first fault, if any
    const char* failed_name = nullptr;
    if (read_entries(in, &total)) {
        failed = "\r\nError reading ";
        failed_name = in_name;
    } else {
        whole = dir::convert_directory(g_in, total, g_out);
        if (plat::write(out, &g_out, sizeof(g_out))) {
            failed = "\r\nError writing ";
            failed_name = out_name;
        }
    }
    if (plat::close(in) && !failed) {
        failed = "\r\nError reading ";
        failed_name = in_name;
    }
    if (plat::close(out) && !failed) {
        failed = "\r\nError writing ";
        failed_name = out_name;
    }
    if (failed) {
        plat::remove(out_name);
        say2(failed, failed_name);
        say(" - nothing converted.\r\n");
        return 255;
    }

    if (total < sizeof(g_in)) {
        char line[80];
        char* p = dir::put_early_end(text::put(line, "\r\n"), whole);
        plat::write(plat::kStdout, line, static_cast<uint16_t>(p - line));
    }
    say2("\r\n", out_name);
    say(" created!\r\n");
    return 0;
}
