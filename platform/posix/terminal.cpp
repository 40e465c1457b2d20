#include "platform/posix/terminal.h"

#include <clocale>
#include <cstdint>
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
    // glibc's wide characters are Unicode, and its C.UTF-8 takes the old
    // five- and six-byte forms (F5h to FDh) and surrogates: no character of
    // Unicode's, none a terminal shows.
    const auto u = static_cast<uint32_t>(c);
    if (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) return {0, false};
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
