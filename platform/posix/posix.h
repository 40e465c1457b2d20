// What the POSIX layer's files share among themselves and with dirlist, the
// one native program beside it: the kinds of file each role takes, the
// replace, and the signals that wait for it.
#pragma once
#include <limits.h>
#include <stddef.h>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.h"

namespace plat::posix {

// errno as a Status (EIO where a call failed and set none).
Status err();

// fstat as fstatat does it: one libc symbol for both, since each one the
// program imports is bound at every start.
inline int stat_of(int fd, struct stat* st) { return ::fstatat(fd, "", st, AT_EMPTY_PATH); }

// Why a file of some kind is refused (status_text tells them), beside
// EISDIR for a folder. They follow platform.h's own codes.
constexpr Status kDevice = 0xF010;       // a character or block device
constexpr Status kFifo = 0xF011;         // a FIFO or a pipe
constexpr Status kSocket = 0xF012;       // a socket
constexpr Status kForeignLink = 0xF013;  // a link the kernel's rule would not follow

// The roles a name can play.
enum class Role : uint8_t {
    input,     // a directory to convert or to list: read, never written
    image,     // the PC_MEMORY file, mapped
    replaced,  // what a replace takes the place of: CORVDR1.DIR, dirlist's outputs
};

// The one rule of which kinds of file each role takes (the mode as stat
// gives it, links followed): kOk, or why not. A regular file serves every
// role; a FIFO or pipe only as an input (read, never written, so that its
// end is seen); a device is an input only for the program to refuse it by
// name (plat::is_device), as DIRDOWN does on DOS; a folder or a socket
// nothing.
Status takes(Role role, mode_t mode);

// Where a walk ended: the last folder's descriptor (O_PATH, held by the
// caller) and the last part's name in it, which is no symbolic link; st is
// what that name held when the walk met it, when exists.
struct Found {
    int dir = -1;
    bool exists = false;
    bool through_link = false;  // the last part was a link, followed
    struct stat st;
    char name[NAME_MAX + 1];
};

// The one walk of every name the layer looks up: one part at a time with
// openat (O_PATH, O_NOFOLLOW), each folder held as the walk's place; a link
// is judged by the kernel's rule for sticky folders against the folder that
// holds it (kForeignLink: one another user planted in a folder anyone may
// write, as /tmp, is not followed, whatever fs.protected_symlinks says),
// read with readlinkat and walked on, 40 at most; ".." and absolute texts
// as the kernel takes them. The last part is followed too when it is a
// link. A last part that is absent is no failure (!exists): the name of a
// file to make in dir.
Status walk(const char* path, Found* at);

// Opens name for a role as that rule allows, through the walk: what it
// refuses is not opened (a device as an input is, see above). A FIFO as an
// input is opened for reading only, whatever flags asks, and the open waits
// for its writer, as any reader's does; no other open waits, and a FIFO put
// in the name's place after it was judged is refused (kFifo). O_CLOEXEC
// and O_NOCTTY always. dir: where the name was, held for the caller (the
// image's write-back), or null.
Status open_as(Role role, const char* name, int flags, int* fd, Found* dir = nullptr);

// The descriptor a name such as /dev/stdout, /dev/fd/N or /proc/self/fd/N
// stands for, or -1: an output that is written through the caller's
// descriptor, never replaced.
int named_descriptor(const char* name);

// All of len bytes to fd, or the system's reason (kShortWrite for a file
// that takes no more and gives none).
Status write_all(int fd, const uint8_t* p, size_t len);

// plat::put_file for any length: the one replace of every writer of a whole
// file (dirdown's output, dirlist's CSV and workbook, the memory image).
Status put_whole(const Target* t, bool fresh, const void* p, size_t len, bool* writing);

// The signals whose default action ends the program and that can be held
// back: all but SIGKILL and SIGSTOP (which nothing can catch), the stops and
// those ignored by default, and the faults of the program's own
// instructions (SIGSEGV and the like, which end it even when held back).
void end_signals(sigset_t* set);

// From hold_end_signals to release_end_signals those signals wait: what
// they would end is finished (or undone) first, then they take effect.
void hold_end_signals(sigset_t* was);
void release_end_signals(const sigset_t* was);

// The same for a block of C++ (dirlist's): while one lives they wait. (The
// platform layer calls the two functions itself: a destructor would bring
// the C++ runtime's unwinder to every program.)
class EndSignalsWait {
public:
    EndSignalsWait() { hold_end_signals(&was_); }
    ~EndSignalsWait() { release_end_signals(&was_); }
    EndSignalsWait(const EndSignalsWait&) = delete;
    EndSignalsWait& operator=(const EndSignalsWait&) = delete;

private:
    sigset_t was_;
};

// sigaction with signal()'s simplicity: the handler stays in place, no
// SA_RESTART (a call a handler interrupts fails with EINTR, and the read
// and write loops here try it again).
void set_handler(int sig, void (*handler)(int));

}  // namespace plat::posix
