// What the POSIX layer's files share among themselves and with dirlist, the
// one native program beside it: the kinds of file each role takes, the
// replace, and the signals that wait for it.
#pragma once
#include <stddef.h>

#include <csignal>

#include <sys/types.h>

#include "platform/platform.h"

namespace plat::posix {

// errno as a Status (EIO where a call failed and set none).
Status err();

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

// kForeignLink when a link on the way to name is one the kernel's rule for
// sticky folders would not follow (fs.protected_symlinks: a link in a
// sticky folder anyone may write is followed only when its owner is the
// follower or the folder's owner), whatever the sysctl says; every lookup
// here asks it first.
Status links_allowed(const char* name);

// Opens name for a role as that rule allows: what it refuses is not opened
// (a device as an input is, see above). A FIFO as an input is opened for
// reading only, whatever flags asks, and the open waits for its writer, as
// any reader's does; no other open waits. O_CLOEXEC and O_NOCTTY always.
Status open_as(Role role, const char* name, int flags, int* fd);

// plat::put_file for any length: the one replace of every writer of a whole
// file (dirdown's output, dirlist's CSV and workbook).
Status put_whole(const char* name, bool fresh, const void* p, size_t len, bool* writing);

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
