// DOS implementation: int 21h services and far memory, for a real-mode .COM.
// Compiled code relies on ES == DS, so no asm here leaves ES changed.
#include "platform/platform.h"

// The registers of one software interrupt, in and out, as a BIOS or DOS
// call takes them. dos_intcall (intcall.S) makes every int 21h and int 10h
// call of this layer: it loads them from dos_regs, and stores them back
// after the int. A call sets the registers it uses; the others go in as
// they are.
struct DosRegs {
    uint16_t ax, bx, cx, dx, si, di;
};
static_assert(sizeof(DosRegs) == 12 && __builtin_offsetof(DosRegs, di) == 10, "the block intcall.S reads");

extern "C" {
DosRegs dos_regs;
bool dos_intcall(uint8_t vector);  // true when the carry flag came back set
}

namespace {

constexpr uint8_t kDos = 0x21;
constexpr uint8_t kVideo = 0x10;

uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// int 21h with AX, CX and DX, and BX, SI and DI as dos_regs holds them:
// DOS's error code, or kOk with AX in dos_regs.ax. CX is 0 unless given
// (the attributes of a file that AH=3Ch, 5Ah or 5Bh makes).
plat::Status call(uint16_t ax, const void* dx, uint16_t cx = 0) {
    dos_regs.ax = ax;
    dos_regs.cx = cx;
    dos_regs.dx = near(dx);
    return dos_intcall(kDos) ? dos_regs.ax : plat::kOk;
}

// The same with a handle in BX.
plat::Status handle_call(uint16_t ax, plat::Handle h, const void* dx = nullptr, uint16_t cx = 0) {
    dos_regs.bx = static_cast<uint16_t>(h);
    return call(ax, dx, cx);
}

extern "C" const uint8_t __psp_tail[];  // PSP offset 80h, from the linker script

// The command tail (PSP 80h: a length byte, the text, 0Dh), split into runs
// of bytes above 20h.
char g_tail[128];
const char* g_argv[64];

plat::Args split_tail() {
    const uint8_t* psp = __psp_tail;
    uint8_t len = psp[0];
    if (len > 126) len = 126;
    uint8_t n = 0;
    bool in_arg = false;
    for (uint8_t i = 0; i < len; ++i) {
        char ch = static_cast<char>(psp[1 + i]);
        if (static_cast<uint8_t>(ch) <= 0x20) {
            g_tail[i] = 0;
            in_arg = false;
        } else {
            g_tail[i] = ch;
            if (!in_arg) g_argv[n++] = &g_tail[i];
            in_arg = true;
        }
    }
    g_tail[len] = 0;
    return plat::Args{n, g_argv};
}

}  // namespace

extern "C" void dos_break_handler();
extern "C" uint8_t dos_break_status;

// Ends the program (called from the start-up code once the program returns).
extern "C" [[noreturn]] void dos_exit(uint8_t status) {
    dos_regs.ax = static_cast<uint16_t>(0x4C00 | status);
    dos_intcall(kDos);
    __builtin_unreachable();
}

extern "C" uint8_t dos_main() { return program_main(split_tail()); }

namespace plat {

Status write(Handle h, const void* p, uint16_t len) {
    if (len == 0) return kOk;  // AH=40h with CX=0 would truncate the file
    if (Status s = handle_call(0x4000, h, p, len)) return s;
    return dos_regs.ax < len ? kShortWrite : kOk;
}

// DOS writes a name as typed.
Status write_name(Handle h, const char* name) {
    uint16_t n = 0;
    while (name[n]) ++n;
    return write(h, name, n);
}

void open_failed(const char*, Status, bool) {}

Status read(Handle h, void* p, uint16_t len, uint16_t* got) {
    Status s = handle_call(0x3F00, h, p, len);
    *got = s ? 0 : dos_regs.ax;
    return s;
}

static Status open_mode(uint16_t ax, const char* name, Handle* h) {
    Status s = call(ax, name);
    *h = static_cast<Handle>(s ? 0 : dos_regs.ax);
    return s;
}

Status open_rw(const char* name, Handle* h) { return open_mode(0x3D02, name, h); }

// AX=4400h, IOCTL get device information: DX bit 7 is set for a device,
// then bit 0 for the console input and bit 2 for NUL. 0 when DOS fails it.
static uint16_t device_info(Handle h) {
    dos_regs.ax = 0x4400;
    dos_regs.bx = static_cast<uint16_t>(h);
    return dos_intcall(kDos) ? 0 : dos_regs.dx;
}

bool is_device(Handle h) { return device_info(h) & 0x80; }

Status close(Handle h) { return handle_call(0x3E00, h); }
static Status remove(const char* name) { return call(0x4100, name); }

// DOS's own test: the name exists when it opens for reading.
Status check_target(Target* t, bool* exists) {
    Handle h;
    *exists = !open_mode(0x3D00, t->name, &h);
    if (*exists) close(h);
    return kOk;
}

// DOS takes ? and * in a name to create as they stand (DOSBox makes a host
// file of that name); they are wildcards, never part of a file's name.
static bool wildcard(const char* name) {
    for (; *name; ++name)
        if (*name == '?' || *name == '*') return true;
    return false;
}

constexpr Status kPathNotFound = 3;
constexpr Status kAccessDenied = 5;

// AH=56h: DS:DX the old name, ES:DI the new; refuses an existing new name.
static Status rename(const char* from, const char* to) {
    dos_regs.di = near(to);
    return call(0x5600, from);
}

// Puts made in the place of name. DOS renames onto no existing name, so an
// old file goes aside first, under a name AH=5Ah makes in aside (its
// directory already there), and comes back when made cannot take its place;
// if that fails too it stays aside and *kept names it.
static Status swap_in(const char* name, const char* made, char* aside, const char** kept) {
    if (call(0x4300, name)) return rename(made, name);  // AH=43h: no old file
    if (dos_regs.cx & 0x11) return kAccessDenied;  // read-only, or a directory (AH=56h moves one): it stays
    if (Status s = call(0x5A00, aside)) return s;
    close(static_cast<Handle>(dos_regs.ax));
    remove(aside);
    if (Status s = rename(name, aside)) return s;
    Status s = rename(made, name);
    if (!s) {
        remove(aside);
    } else if (rename(aside, name)) {
        *kept = aside;
    }
    return s;
}

Status put_file(const Target* t, bool fresh, const void* p, uint16_t len, bool* writing, const char** kept) {
    const char* name = t->name;
    *writing = false;
    if (wildcard(name)) return kPathNotFound;
    // AH=5Ah makes a file of a new name in the directory its path names and
    // writes the name behind it: name's directory part, or ".\" (an empty
    // path is the root). 13 bytes for the name it adds.
    static char temp[128 + 13], aside[128 + 13];
    const char* made = name;
    Status s;
    if (fresh) {
        s = call(0x5B00, name);  // create new: fails when name exists
    } else {
        uint8_t end = 0;
        for (uint8_t i = 0; i < 127 && name[i]; ++i) {
            temp[i] = name[i];
            if (name[i] == '\\' || name[i] == '/' || name[i] == ':') end = static_cast<uint8_t>(i + 1);
        }
        if (end == 0 || temp[end - 1] == ':') temp[end++] = '.';
        if (temp[end - 1] == '.') temp[end++] = '\\';
        temp[end] = 0;
        for (uint8_t i = 0; i <= end; ++i) aside[i] = temp[i];
        s = call(0x5A00, temp);
        made = temp;
    }
    if (s) return s;
    const auto h = static_cast<Handle>(dos_regs.ax);
    *writing = true;
    s = write(h, p, len);
    if (Status c = close(h); c && !s) s = c;
    if (!s && !fresh) {
        *writing = false;
        s = swap_in(name, temp, aside, kept);
    }
    if (s) remove(made);
    return s;
}

// DOS has no links, FIFOs or sockets, and CORVDR1 is no device name; a
// directory of that name is refused after the prompt, when the rename
// fails (no room in DIRDOWN.COM's 4,096 bytes for AX=4300h before it).
Status may_replace(Target*) { return kOk; }

// AH=60h: DOS's canonical name (drive, full path, upper case) of a file name.
static bool truename(const char* name, char (&out)[128]) {
    dos_regs.ax = 0x6000;
    dos_regs.si = near(name);
    dos_regs.di = near(out);
    return !dos_intcall(kDos);
}

Status same_file(const char* a, const Target* b, bool* same) {
    static char ta[128], tb[128];
    *same = false;
    if (!truename(a, ta) || !truename(b->name, tb)) return kOk;
    for (uint8_t i = 0; i < 128; ++i) {
        if (ta[i] != tb[i]) return kOk;
        if (ta[i] == 0) break;
    }
    *same = true;
    return kOk;
}

// The console: int 21h AH=07h reads a key with no echo and no break check
// (real DOS would run INT 23h from AH=01h/08h; DOSBox hands 03h back either
// way), and the BIOS teletype echoes it on the screen, as a terminal echoes,
// not into a redirected standard output.
static uint8_t console_key() {
    dos_regs.ax = 0x0700;
    dos_intcall(kDos);
    return static_cast<uint8_t>(dos_regs.ax);
}

static void echo(const char* s) {
    for (; *s; ++s) {
        dos_regs.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(*s));
        dos_regs.bx = 0;  // page 0
        dos_intcall(kVideo);
    }
}

// Ctrl-C at the key read ends the run here and now, through AH=4Ch: never
// through int 23h, whose default handler hangs DOSBox.
[[noreturn]] static void end_by_break(const char* shown) {
    echo(shown);
    dos_exit(kBreakStatus);
}

Status read_key(uint8_t* key) {
    *key = 0;
    const uint16_t info = device_info(0);
    const bool device = info & 0x80;
    // NUL has no key. DOSBox's NUL hands out zero bytes rather than an end of file.
    if (device && (info & 0x04)) return kNoKey;
    if (!device || !(info & 0x01)) {
        // A file or another device: the key is a byte of data and its end is no key.
        uint16_t got;
        if (Status s = read(0, key, 1, &got)) return s;
        if (!got) return kNoKey;
        if (*key == 0x03) end_by_break("");
        return kOk;
    }
    *key = console_key();
    if (*key == 0x03) end_by_break("^C\r\n");
    if (*key == 0) {
        // An extended key (F1, the arrows): its scan code follows and is
        // read too, or the shell would take it as typed. 00h 00h is what
        // the BIOS leaves for Ctrl-Break.
        if (console_key() == 0) end_by_break("^C\r\n");
        return kOk;
    }
    char shown[2] = {static_cast<char>(*key), 0};
    echo(shown);
    return kOk;
}

void break_exits_with(uint8_t status) {
    dos_break_status = status;
    call(0x2523, reinterpret_cast<const void*>(&dos_break_handler));
}

Status memory_reach(uint32_t, bool) { return kOk; }
Status memory_done() { return kOk; }

uint8_t peek(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(v)
                 : "r"(seg), "r"(static_cast<uint32_t>(off))
                 : "memory");
    return v;
}

void poke(uint16_t seg, uint16_t off, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)"
                 :
                 : "r"(seg), "r"(static_cast<uint32_t>(off)), "q"(v)
                 : "memory");
}

// INT 10h AH=12h BL=10h (EGA information): an EGA or later BIOS returns
// the memory size in BL (0-3); an older BIOS leaves BL as it was.
bool ega_bios() {
    dos_regs.ax = 0x1200;
    dos_regs.bx = 0x0010;
    dos_intcall(kVideo);
    return static_cast<uint8_t>(dos_regs.bx) != 0x10;
}

const char* status_text(Status) { return ""; }

}  // namespace plat
