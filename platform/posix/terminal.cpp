#include "platform/posix/terminal.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <unistd.h>

namespace plat::posix {

term::Char locale_char(const char* p, size_t n) {
    std::mbstate_t state{};
    wchar_t c;
    const size_t got = std::mbrtowc(&c, p, n, &state);
    // No character, one cut short at the end, or the zero byte.
    if (got == static_cast<size_t>(-1) || got == static_cast<size_t>(-2) || got == 0) return {0, false};
    return {got, std::iswcntrl(static_cast<wint_t>(c)) != 0};
}

void name_for(int fd, const char* name, size_t n, char* out) {
    if (!isatty(fd)) {
        std::memcpy(out, name, n);
        return;
    }
    // A program that chose no locale runs in "C"; a terminal's is the user's.
    static const bool chosen = [] {
        const char* now = std::setlocale(LC_CTYPE, nullptr);
        if (now && std::strcmp(now, "C") == 0) std::setlocale(LC_CTYPE, "");
        return true;
    }();
    (void)chosen;
    term::shown_name(name, n, out, locale_char);
}

}  // namespace plat::posix
