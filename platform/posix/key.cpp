// POSIX implementation, the key and the signals: a terminal's key read, the
// signals that end the program, Ctrl-C's exit status.
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace plat {
namespace posix {

namespace {

// Not in the list: see end_signals. A mask, not a search: the replace asks
// of every signal.
bool ends_program(int sig) {
    constexpr auto bit = [](int s) { return uint64_t{1} << s; };
    constexpr uint64_t kOthers = bit(SIGKILL) | bit(SIGSTOP) | bit(SIGTSTP) | bit(SIGTTIN) | bit(SIGTTOU) |
                                 bit(SIGCONT) | bit(SIGCHLD) | bit(SIGURG) | bit(SIGWINCH) | bit(SIGILL) |
                                 bit(SIGTRAP) | bit(SIGABRT) | bit(SIGBUS) | bit(SIGFPE) | bit(SIGSEGV) |
                                 bit(SIGSYS);
    return sig >= 64 || !((kOthers >> sig) & 1);
}

}  // namespace

// sigaddset refuses the real-time signals glibc keeps for itself, as its
// sigfillset leaves them out. (Built from sigaddset alone: each libc call
// the program imports costs its start-up a symbol to bind.)
void end_signals(sigset_t* set) {
    sigemptyset(set);
    for (int sig = 1; sig < NSIG; ++sig)
        if (ends_program(sig)) sigaddset(set, sig);
}

void hold_end_signals(sigset_t* was) {
    sigset_t ends;
    end_signals(&ends);
    sigprocmask(SIG_BLOCK, &ends, was);
}

void release_end_signals(const sigset_t* was) { sigprocmask(SIG_SETMASK, was, nullptr); }

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace posix

namespace {

using posix::err;
using posix::set_handler;

// The terminal as it was before the key read, restored on every way out,
// and as the key read sets it.
struct termios g_saved_tty;
struct termios g_key_tty;
volatile sig_atomic_t g_tty_changed = 0;

// Only the terminal's foreground may set it: from the background (stopped
// by Ctrl-Z, then sent SIGTERM, which a shell's kill follows with SIGCONT)
// tcsetattr raises SIGTTOU and stops the program again. The shell has put
// its own settings back by then. A terminal that is not the controlling
// one has no foreground (tcgetpgrp fails) and raises no SIGTTOU.
void set_tty(const struct termios* t) {
    const pid_t fg = tcgetpgrp(STDIN_FILENO);
    if (fg < 0 || fg == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, t);
}

void restore_tty() {
    if (g_tty_changed) {
        set_tty(&g_saved_tty);
        g_tty_changed = 0;
    }
}

// Puts the terminal back, then lets the signal end the program as it would
// have: the system's own handling, no message.
void end_on_signal(int sig) {
    restore_tty();
    set_handler(sig, SIG_DFL);
    (void)raise(sig);
}

// Ctrl-Z: the terminal as it was while the program is stopped, then the
// system's own stop.
void stop_on_signal(int sig) {
    const int saved_errno = errno;
    if (g_tty_changed) set_tty(&g_saved_tty);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    set_handler(sig, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(sig);  // stopped here until SIGCONT
    // Where no stop came (a process group with no shell above it, as when
    // the program leads its own session: the system drops the stop), the
    // key read's mode goes back as SIGCONT would have put it.
    if (g_tty_changed) set_tty(&g_key_tty);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    set_handler(sig, stop_on_signal);
    errno = saved_errno;
}

// Going on after any stop: the shell has put its own settings back (bash
// does on every stop, and not on fg), so the key read's are set again.
void resume_on_signal(int) {
    const int saved_errno = errno;
    if (g_tty_changed) set_tty(&g_key_tty);
    errno = saved_errno;
}

volatile sig_atomic_t g_break_status = 255;
void break_exit(int) { _exit(g_break_status); }

// A 03h byte read as data is Ctrl-C all the same: the program ends by
// SIGINT, as a typed one ends it, even if SIGINT was ignored or blocked.
[[noreturn]] void end_by_break() {
    restore_tty();
    set_handler(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(SIGINT);
    _exit(128 + SIGINT);
}

// The rest of a key that sends more than one byte (F1 is ESC O P, a UTF-8
// letter two bytes): what follows an ESC within a tenth of a second, then
// whatever else has already arrived, so that none of it reaches the shell.
void drain_key(struct termios raw, bool escape) {
    if (escape) {
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            uint8_t rest[16];
            uint16_t got;
            while (read(STDIN_FILENO, rest, sizeof(rest), &got) == kOk && got) {
            }
        }
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
}

// The actions in place before the key read, put back after it; a signal
// that was ignored (nohup's SIGHUP) stays ignored.
struct sigaction g_old[NSIG];
bool g_handled[NSIG];

void handle_ends(sigset_t* handled) {
    posix::end_signals(handled);
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = end_on_signal;
    for (int sig = 1; sig < NSIG; ++sig) {
        g_handled[sig] = false;
        // sigaction refuses glibc's own signals too.
        if (!posix::ends_program(sig) || sigaction(sig, nullptr, &g_old[sig]) < 0) continue;
        if (g_old[sig].sa_handler == SIG_IGN) continue;
        g_handled[sig] = sigaction(sig, &sa, nullptr) == 0;
    }
    sa.sa_handler = stop_on_signal;
    g_handled[SIGTSTP] = sigaction(SIGTSTP, &sa, &g_old[SIGTSTP]) == 0;
    sa.sa_handler = resume_on_signal;
    g_handled[SIGCONT] = sigaction(SIGCONT, &sa, &g_old[SIGCONT]) == 0;
    sigaddset(handled, SIGTSTP);
    sigaddset(handled, SIGCONT);
}

}  // namespace

Status read_key(uint8_t* key) {
    *key = 0;
    // Not a terminal (what isatty tests): one byte of data.
    if (tcgetattr(STDIN_FILENO, &g_saved_tty) < 0) {
        uint16_t got;
        Status s = read(STDIN_FILENO, key, 1, &got);
        if (s) return s;
        if (got && *key == 0x03) end_by_break();
        return got ? kOk : kNoKey;
    }
    // One key, no Enter: non-canonical, echo and Ctrl-C kept. Set before the
    // handlers that read it are in place. Every signal that would end the
    // program puts the terminal back first.
    struct termios raw = g_saved_tty;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    raw.c_lflag |= ECHO | ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_key_tty = raw;
    sigset_t handled;
    handle_ends(&handled);
    g_tty_changed = 1;
    Status s = kOk;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0) {
        s = err();
    } else {
        uint16_t got;
        s = read(STDIN_FILENO, key, 1, &got);
        if (!s && !got) s = kNoKey;
        if (!s) drain_key(raw, *key == 0x1B);
    }
    // No handler may set the terminal again between these steps.
    sigset_t was;
    sigprocmask(SIG_BLOCK, &handled, &was);
    restore_tty();
    for (int sig = 1; sig < NSIG; ++sig)
        if (g_handled[sig]) sigaction(sig, &g_old[sig], nullptr);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    // A 03h that arrives as a byte (VINTR set to another key, or ISIG lost).
    if (!s && *key == 0x03) end_by_break();
    return s;
}

void break_exits_with(uint8_t status) {
    g_break_status = status;
    set_handler(SIGINT, break_exit);
}

}  // namespace plat
