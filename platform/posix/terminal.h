// Names on a terminal, natively: the locale's reading of a name's bytes
// behind common/shown_name.h. Shared by the platform layer and dirlist.
#pragma once
#include <stddef.h>

#include "common/shown_name.h"

namespace plat::posix {

// One character by the C library, in the locale of LC_CTYPE as it is now.
term::Char locale_char(const char* p, size_t n);

// True when fd is a terminal: names go out there by term::shown_name.
bool is_terminal(int fd);

// Of the n bytes of name, as many as fit in room without cutting a
// character, as they go out on fd: as typed to a file or a pipe; to a
// terminal, by term::shown_name in the user's locale (LC_CTYPE from the
// environment, set here once when the program set none). Returns how many
// bytes were done.
size_t name_for(int fd, const char* name, size_t n, char* out, size_t room);

}  // namespace plat::posix
