// A random tree of folders, files and symbolic links, and a random path
// through it: the walk's answer against the kernel's own (stat), for paths
// where the two rules agree (one user, no sticky folder, so that every link
// is followed; no expansion past the walk's room).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/check.h"
#include "platform/posix/posix.h"

namespace {

std::string g_base;

// The pieces paths and link texts are made of: names in the tree, the
// dots, slashes, and the tree's own place from the root.
const char* const kPieces[] = {"a",  "b",  "c",    "f", "g", "..", ".", "/",
                               "//", "a/", "b/..", "l", "m", "n",  ""};
constexpr size_t kPieceCount = sizeof kPieces / sizeof *kPieces;

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t next() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

std::string text_of(Bytes& in, const std::string& root, unsigned max_pieces) {
    std::string t;
    const unsigned pieces = in.next() % (max_pieces + 1);
    if (in.next() % 4 == 0) t = root + "/";
    for (unsigned i = 0; i < pieces; ++i) {
        if (!t.empty() && t.back() != '/' && in.next() % 2) t += '/';
        t += kPieces[in.next() % kPieceCount];
    }
    return t;
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz-walk.XXXXXX";
    FUZZ_CHECK(::mkdtemp(tmpl));
    g_base = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const std::string root = g_base + "/t";
    FUZZ_CHECK(::mkdir(root.c_str(), 0755) == 0);
    // The tree: each of a few names under the root or a folder of it, a
    // folder, a file or a link with a text of pieces.
    const char* const folders[] = {"", "a/", "b/", "a/b/"};
    const unsigned entries = in.next() % 12;
    for (unsigned i = 0; i < entries; ++i) {
        const std::string where = root + "/" + folders[in.next() % 4] + "abcfglmn"[in.next() % 8];
        switch (in.next() % 3) {
        case 0: ::mkdir(where.c_str(), 0755); break;
        case 1: ::close(::open(where.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); break;
        default: ::symlink(text_of(in, root, 4).c_str(), where.c_str()); break;
        }
    }
    std::string path = text_of(in, root, 8);
    FUZZ_CHECK(::chdir(root.c_str()) == 0);

    plat::posix::Found found;
    const plat::Status s = plat::posix::walk(path.c_str(), &found);
    struct stat kernel;
    errno = 0;
    const bool there = ::stat(path.c_str(), &kernel) == 0;
    const int why = errno;
    if (s == plat::kOk && found.exists) {
        FUZZ_CHECK(there);
        FUZZ_CHECK(kernel.st_dev == found.st.st_dev && kernel.st_ino == found.st.st_ino);
        // The name found, looked up in the folder held, is that file.
        struct stat at;
        FUZZ_CHECK(::fstatat(found.dir, found.name, &at, AT_SYMLINK_NOFOLLOW) == 0);
        FUZZ_CHECK(at.st_ino == kernel.st_ino && !S_ISLNK(at.st_mode));
    } else if (s == plat::kOk) {
        FUZZ_CHECK(!there && why == ENOENT);
        struct stat at;
        FUZZ_CHECK(::fstatat(found.dir, found.name, &at, AT_SYMLINK_NOFOLLOW) < 0 && errno == ENOENT);
    } else if (s != ENAMETOOLONG) {
        FUZZ_CHECK(s != plat::posix::kForeignLink);
        FUZZ_CHECK(!there && why == s);
    }
    if (s == plat::kOk) ::close(found.dir);
    FUZZ_CHECK(::chdir("/") == 0);
    FUZZ_CHECK(::nftw(root.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) == 0);
    return 0;
}
