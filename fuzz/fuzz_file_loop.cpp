// A whole 2.0 file of any length through the directory conversion, as the
// file loop feeds it: the header skipped, at most 200 entries' bytes read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dirdown/directory.h"
#include "fuzz/check.h"

namespace {

using dir::Entry11B;
using dir::Entry20;

bool same(const Entry11B& a, const Entry11B& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 60000) return -1;  // beyond any file the loop takes in; not kept in the corpus
    // Everything after the header, on the heap at its exact size, so that a
    // read past it is caught; only the first 200 entries' bytes count.
    const auto avail = static_cast<uint16_t>(size > dir::kHeaderSize ? size - dir::kHeaderSize : 0);
    const uint16_t got = avail < dir::kEntriesSize ? avail : dir::kEntriesSize;
    auto* entries = static_cast<uint8_t*>(std::malloc(avail ? avail : 1));
    if (avail) std::memcpy(entries, data + dir::kHeaderSize, avail);

    auto* g = new fuzz::Guarded<sizeof(dir::File11B)>;
    auto* out = reinterpret_cast<dir::File11B*>(g->data());
    const dir::Converted c = dir::convert_directory(entries, avail, *out);
    const uint16_t whole = c.whole;
    FUZZ_CHECK(g->guards_intact());

    FUZZ_CHECK(whole == got / dir::kEntry20Size);
    FUZZ_CHECK(whole == dir::whole_entries(size));  // the count dirlist gives

    // What the file is, from its own bytes only (a copy at its exact size).
    auto* file = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(file, data, size);
    const dir::Layout layout = dir::layout_of(file, size);
    FUZZ_CHECK(layout == dir::Layout::v20 ? size >= dir::kFile20Size : size < dir::kFile20Size);
    std::free(file);
    for (uint8_t b : out->header) FUZZ_CHECK(b == 0);
    uint16_t unlike = 0;  // the slots held whose entry does not look like a 2.0 one
    for (uint16_t slot = 0; slot < dir::kEntryCount; ++slot) {
        const size_t start = size_t{slot} * dir::kEntry20Size;
        const Entry11B& o = out->entries[slot];
        if (start >= got) {
            FUZZ_CHECK(same(o, dir::kBlankEntry));
            continue;
        }
        // A slot read whole or in part: its bytes, the missing ones zero.
        Entry20 e{};
        const size_t have = got - start < dir::kEntry20Size ? got - start : dir::kEntry20Size;
        std::memcpy(e.bytes, entries + start, have);
        bool like_20;
        FUZZ_CHECK(same(o, dir::convert_entry(e, &like_20)));
        unlike = static_cast<uint16_t>(unlike + !like_20);
        FUZZ_CHECK(slot < whole ? have == dir::kEntry20Size : have < dir::kEntry20Size);
    }
    FUZZ_CHECK(c.unlike == unlike);

    delete g;
    std::free(entries);
    return 0;
}
