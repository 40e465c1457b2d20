// A file name as a terminal shows it, by the C library's reading of the
// locale: one table of names, in C.UTF-8 and in C.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/posix/terminal.h"

namespace {

std::string shown(const std::string& name, size_t room) {
    std::string out;
    char piece[64];
    for (size_t done = 0; done < name.size();) {
        const size_t got =
            term::shown_name(name.data() + done, name.size() - done, piece,
                             room < sizeof piece ? room : sizeof piece, plat::posix::locale_char);
        // None done would be none done for ever: fail, and stop.
        if (got == 0) {
            ADD_FAILURE() << "no byte done at byte " << done;
            break;
        }
        out.append(piece, got);
        done += got;
    }
    return out;
}

TEST(ShownName, ByTheLocale) {
    struct Case {
        const char* name;
        const char* utf8;  // as shown in C.UTF-8
        const char* c;     // as shown in C
    };
    const Case cases[] = {
        {"PLAIN.DIR", "PLAIN.DIR", "PLAIN.DIR"},
        {"e\x1b[31mRED", "e?[31mRED", "e?[31mRED"},           // ESC (C0)
        {"t\x1b]0;T\x07.DIR", "t?]0;T?.DIR", "t?]0;T?.DIR"},  // a title: ESC and BEL
        {"del\x7f", "del?", "del?"},
        {"caf\x82", "caf?", "caf?"},              // no character in either
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf??"},  // é in UTF-8
        {"c1\xc2\x9b"
         "1m",
         "c1??1m", "c1??1m"},                              // CSI, a C1 control
        {"cut\xe2\x94", "cut??", "cut??"},                 // a character cut short
        {"box\xe2\x95\x94", "box\xe2\x95\x94", "box???"},  // ╔
        {"tab\tnl\n", "tab?nl?", "tab?nl?"},
        // Forms glibc's C.UTF-8 reads but Unicode has no character for: a
        // five-byte form past U+10FFFF, and a surrogate.
        {"big\xf8\x88\x80\x80\x80", "big?????", "big?????"},
        {"sur\xed\xa0\x80", "sur???", "sur???"},
    };
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_TRUE(std::setlocale(LC_CTYPE, locale));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.name);
            const std::string want = locale[1] == '.' ? c.utf8 : c.c;
            EXPECT_EQ(shown(c.name, 64), want);
            EXPECT_EQ(shown(c.name, 3), want) << "in pieces of 3 bytes";
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
