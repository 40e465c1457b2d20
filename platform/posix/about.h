// --help and --version of the native programs, in the form help2man reads.
// The DOS programs have neither: DOS passes every argument to the program.
#pragma once

namespace plat::posix {

struct About {
    const char* name;     // the command, and its manual page in section 1
    const char* usage;    // the synopsis after the name: "input-file output-file"
    const char* summary;  // what it does, a few lines
    const char* options;  // lines of the options beside --help and --version, or ""
};

// Writes the help (what it does, its usage, where the manual is) or the
// version (name, version, licence) to standard output; returns the exit
// status: 0, or 1 when standard output cannot be written. (No stdio: what
// the loader binds at each start stays few.)
int print_help(const About& a);
int print_version(const About& a);

// A copy made set-user-ID or set-group-ID runs with its owner's rights for
// whoever starts it (files made as root, any file listed). When the real
// and effective user or group differ, writes one line on standard error and
// ends the program with kSetIdStatus, before it opens anything.
void end_if_set_id(const About& a);
// As the DOS start-up guards' refusal: this is no way to run the program.
constexpr int kSetIdStatus = 254;

// True when arg is the option, spelt out.
constexpr bool is_option(const char* arg, const char* option) {
    while (*arg && *arg == *option) ++arg, ++option;
    return *arg == *option;
}

// The program's own About, in a native-only file beside its sources; the
// platform layer's main() answers --help and --version with it.
extern const About kAbout;

}  // namespace plat::posix
