#include "platform/posix/terminal.h"

#include <clocale>
#include <cstring>
#include <cwchar>

#include <termios.h>

namespace plat::posix {

term::Char locale_char(const char* p, size_t n) {
    std::mbstate_t state{};
    wchar_t c;
    const size_t got = std::mbrtowc(&c, p, n, &state);
    // No character, one cut short at the end, or the zero byte.
    if (got == static_cast<size_t>(-1) || got == static_cast<size_t>(-2) || got == 0) return {0, false};
    // glibc's wide characters are Unicode's, and its UTF-8 reads the old
    // five- and six-byte forms too: past U+10FFFF (as a surrogate would be)
    // is no character, and none a terminal shows.
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return {0, false};
    // C0, DEL and C1, by the character the locale reads (so Latin-1's 9Bh,
    // and UTF-8's C2 9B, are CSI).
    return {got, c < 0x20 || (c >= 0x7F && c < 0xA0)};
}

bool is_terminal(int fd) {
    struct termios t;
    return tcgetattr(fd, &t) == 0;
}

size_t name_for(int fd, const char* name, size_t n, char* out, size_t room) {
    if (!is_terminal(fd)) {
        const size_t done = n < room ? n : room;
        std::memcpy(out, name, done);
        return done;
    }
    // A program that chose no locale runs in "C"; a terminal's is the user's.
    static bool chosen = false;
    if (!chosen) {
        chosen = true;
        const char* now = std::setlocale(LC_CTYPE, nullptr);
        if (now && now[0] == 'C' && now[1] == 0) std::setlocale(LC_CTYPE, "");
    }
    return term::shown_name(name, n, out, room, locale_char);
}

}  // namespace plat::posix
