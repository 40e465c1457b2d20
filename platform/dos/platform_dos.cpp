// DOS implementation: int 21h services and far memory, for a real-mode .COM.
// Compiled code relies on ES == DS, so no asm here leaves ES changed.
#include "platform/platform.h"

namespace {

struct Regs {
    uint16_t ax, bx, cx, dx;
};

// Calls int 21h; returns true when DOS set the carry flag (AX holds the error).
__attribute__((noinline)) bool int21(Regs& r) {
    uint16_t carry;
    asm volatile("int $0x21\n\tsbbw %w0, %w0"
                 : "=S"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory", "cc");
    return carry != 0;
}

uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

plat::Status call(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx, uint16_t* ax_out = nullptr) {
    Regs r{ax, bx, cx, near(dx)};
    if (int21(r)) return r.ax;
    if (ax_out) *ax_out = r.ax;
    return plat::kOk;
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
    uint16_t ax = static_cast<uint16_t>(0x4C00 | status);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}

extern "C" uint8_t dos_main() { return program_main(split_tail()); }

namespace plat {

Status write(Handle h, const void* p, uint16_t len) {
    if (len == 0) return kOk;  // AH=40h with CX=0 would truncate the file
    uint16_t put = 0;
    Status s = call(0x4000, static_cast<uint16_t>(h), len, p, &put);
    if (s) return s;
    return put < len ? kShortWrite : kOk;
}

Status read(Handle h, void* p, uint16_t len, uint16_t* got) {
    *got = 0;
    return call(0x3F00, static_cast<uint16_t>(h), len, p, got);
}

static Status open_mode(uint16_t ax, const char* name, Handle* h) {
    uint16_t v = 0;
    Status s = call(ax, 0, 0, name, &v);
    *h = static_cast<Handle>(v);
    return s;
}

Status open_rw(const char* name, Handle* h) { return open_mode(0x3D02, name, h); }
Status open_read(const char* name, Handle* h) { return open_mode(0x3D00, name, h); }
Status create(const char* name, Handle* h) { return open_mode(0x3C00, name, h); }

Status seek(Handle h, uint32_t pos) {
    Regs r{0x4200, static_cast<uint16_t>(h), static_cast<uint16_t>(pos >> 16), static_cast<uint16_t>(pos)};
    return int21(r) ? r.ax : kOk;
}

Status close(Handle h) { return call(0x3E00, static_cast<uint16_t>(h), 0, nullptr); }
Status remove(const char* name) { return call(0x4100, 0, 0, name); }

// AH=60h: DOS's canonical name (drive, full path, upper case) of a file name.
static bool truename(const char* name, char (&out)[128]) {
    uint16_t carry;
    uint16_t ax = 0x6000;
    asm volatile("int $0x21\n\tsbbw %w0, %w0"
                 : "=b"(carry), "+a"(ax)
                 : "S"(name), "D"(out)
                 : "memory", "cc", "cx", "dx");
    return carry == 0;
}

Status same_file(const char* a, const char* b, bool* same) {
    static char ta[128], tb[128];
    *same = false;
    if (!truename(a, ta) || !truename(b, tb)) return kOk;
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
    uint16_t ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

static void echo(const char* s) {
    for (; *s; ++s) {
        uint16_t ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(*s));
        // Some BIOSes lose BP in a teletype call that scrolls.
        asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : "b"(0) : "memory", "cc");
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
    // AX=4400h on handle 0: DX bit 7 is set for a device, then bit 0 for
    // the console input and bit 2 for NUL.
    Regs r{0x4400, 0, 0, 0};
    bool device = !int21(r) && (r.dx & 0x80);
    // NUL has no key. DOSBox's NUL hands out zero bytes rather than an end of file.
    if (device && (r.dx & 0x04)) return kNoKey;
    if (!device || !(r.dx & 0x01)) {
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
    call(0x2523, 0, 0, reinterpret_cast<const void*>(&dos_break_handler));
}

Status memory_reach(uint32_t, bool) { return kOk; }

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
    uint16_t ax = 0x1200, bx = 0x0010;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx)
                 :
                 : "cx", "dx", "memory", "cc");
    return static_cast<uint8_t>(bx) != 0x10;
}

const char* status_text(Status) { return ""; }

}  // namespace plat
