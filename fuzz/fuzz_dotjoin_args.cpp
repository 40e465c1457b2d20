// DOTJOIN's command line from arbitrary bytes: the words, the extension
// pattern and the column number, each against a plain model of the rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "dotjoin/args.h"

namespace {

// The number rule, written the long way with 64-bit arithmetic.
bool model_number(const std::string& w, uint32_t* out) {
    size_t i = 0;
    while (i < w.size() && w[i] == ' ') ++i;
    bool neg = false;
    // Only a minus sets neg; either sign is stepped over, and a second one then fails as a digit.
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
    uint64_t v = 0;
    // Counted apart from the value, so that "0" and "$0" are numbers while "+" and "$" are not.
    size_t digits = 0;
    if (i < w.size() && w[i] == '$') {
        for (++i; i < w.size(); ++i, ++digits) {
            char ch = w[i];
            int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            // Tested after every digit, which keeps v below 2^32 before the next multiplication,
            // so the 64 bits cannot overflow however long the word is.
            if (v > 0xFFFFFFFFull) return false;
        }
    } else {
        for (; i < w.size(); ++i, ++digits) {
            if (w[i] < '0' || w[i] > '9') return false;
            v = v * 10 + static_cast<uint64_t>(w[i] - '0');
            // The limit is on the digits before the sign is applied, so -2147483648 is refused
            // while -2147483647 passes.
            if (v > 0x7FFFFFFFull) return false;
        }
    }
    if (digits == 0) return false;
    *out = neg ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes are argv: entries separated by zero bytes.
    std::vector<std::string> argv(1);
    // Stops once an eighth entry is opened, which therefore stays empty; the count always fits the
    // uint8_t of Args.
    for (size_t i = 0; i < size && argv.size() < 8; ++i) {
        if (data[i] == 0)
            argv.emplace_back();
        else
            argv.back().push_back(static_cast<char>(data[i]));
    }
    // Taken only when argv is complete: a growing vector moves its strings and could leave earlier
    // c_str() pointers dangling.
    std::vector<const char*> ptrs;
    for (const auto& a : argv) ptrs.push_back(a.c_str());
    const plat::Args args{static_cast<uint8_t>(ptrs.size()), ptrs.data()};

    // Model words: runs of bytes above 20h across all entries.
    std::vector<std::string> words;
    for (const auto& a : argv) {
        std::string cur;
        for (char ch : a) {
            // Compared unsigned, so bytes from 80h up belong to words even where char is signed.
            if (static_cast<uint8_t>(ch) > 0x20) {
                cur.push_back(ch);
            } else if (!cur.empty()) {
                words.push_back(cur);
                cur.clear();
            }
        }
        // An entry's end closes its last word, so "a" and "b" in neighbouring entries never merge
        // into "ab".
        if (!cur.empty()) words.push_back(cur);
    }

    // One slot more than the two asked for; it must still be null after the call.
    const char* got_words[3] = {nullptr, nullptr, nullptr};
    uint8_t n = dotjoin::split_words(args, got_words, 2);
    FUZZ_CHECK(n == (words.size() < 2 ? words.size() : 2));
    for (uint8_t i = 0; i < n; ++i) {
        std::string w;
        for (const char* p = got_words[i]; dotjoin::in_word(*p); ++p) w.push_back(*p);
        FUZZ_CHECK(w == words[i]);
    }
    FUZZ_CHECK(got_words[2] == nullptr);

    // Takes in the words beyond the second too, which take_arguments never looks at.
    for (const auto& w : words) {
        uint32_t want = 0, got = 0;
        bool ok = model_number(w, &want);
        FUZZ_CHECK(dotjoin::parse_number(w.c_str(), &got) == ok);
        if (ok) FUZZ_CHECK(got == want);

        dotjoin::Pattern p = dotjoin::make_pattern(w.c_str());
        for (size_t i = 0; i < 3; ++i) {
            uint8_t ch = i < w.size() ? static_cast<uint8_t>(w[i]) : ' ';
            if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 0x20);
            FUZZ_CHECK(p.b[i] == ch);
        }
        // A word has at least one byte, above 20h, and making it capital never yields a blank.
        FUZZ_CHECK(p.b[0] != ' ');
    }

    dotjoin::Settings s{};
    bool ok = dotjoin::take_arguments(args, &s);
    uint32_t v = 0;
    bool column_ok = words.size() < 2 || model_number(words[1], &v);
    FUZZ_CHECK(ok == column_ok);
    if (ok) {
        dotjoin::Pattern want =
            words.empty() ? dotjoin::kDefaults.pattern : dotjoin::make_pattern(words[0].c_str());
        for (int i = 0; i < 3; ++i) FUZZ_CHECK(s.pattern.b[i] == want.b[i]);
        // For 300 the low byte is 44 and the column 43; for 0 it wraps to 255.
        FUZZ_CHECK(s.column == (words.size() < 2 ? 9 : static_cast<uint8_t>((v & 0xFF) - 1)));
    }
    return 0;
}
