// The one interface between the programs and the machine. Two implementations:
// platform/dos (a real-mode .COM on DOS) and platform/posix (a native program).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace plat {

// 0 is success; otherwise the system's own error code (a DOS int 21h error
// code, an errno value) or one of the codes below, which no system uses.
using Status = uint16_t;
constexpr Status kOk = 0;
constexpr Status kShortWrite = 0xF001;  // the file took fewer bytes (disk full)
constexpr Status kNoKey = 0xF002;       // standard input ended before a key
constexpr Status kNoImage = 0xF003;     // no memory image named (native only)
constexpr Status kImageShort = 0xF004;  // the memory image lacks a needed byte

using Handle = int16_t;
constexpr Handle kStdout = 1;
constexpr Handle kStderr = 2;

struct Args {
    uint8_t count;
    const char* const* v;
};

// Writes all of len bytes, or fails (kShortWrite when fewer were taken).
Status write(Handle h, const void* p, uint16_t len);
// Writes a name (a file name as typed). On DOS, and natively to a file or a
// pipe, its bytes as they are; natively to a terminal, each byte that the
// locale reads as a control character or as no character shows as '?', so
// that a name cannot recolour the screen or set the title.
Status write_name(Handle h, const char* name);
// After a failed open's message, which ends with no line end (the DOS
// program's text): natively, the line ended when standard output is a
// terminal (a shell's prompt would follow on it), then on standard error
// the reason as the system gives it, and, for an input (opened for reading
// and writing) that exists but may not be written, that a read-only file
// must be copied first. On DOS nothing: the message is all.
void open_failed(const char* name, Status s, bool input);
// Reads up to len bytes; *got is 0 at end of file.
Status read(Handle h, void* p, uint16_t len, uint16_t* got);
Status open_rw(const char* name, Handle* h);  // existing file, read and write
// True when the handle is a device (on DOS NUL, CON, AUX...; natively a
// character or block device, a terminal), not a file or a pipe.
bool is_device(Handle h);

// A named output, looked up once before the prompt and made or replaced
// after it. Natively the folder it is in stays held open (dir) with the
// last part of the path (last): what was checked is what is used, whatever
// another user renames meanwhile. On DOS the name alone.
struct Target {
    const char* name;  // as typed: for messages, and DOS's own calls
    int dir = -1;
    const char* last = nullptr;
};

// The named target, before the prompt: *exists when a file has its name.
// On DOS, when it opens for reading. Natively, when the name reaches a file:
// one that is no regular file, or that may not be read, is refused here
// with the reason, and is not opened; a link to no file is refused too
// (EEXIST), since the file would be made at the link's end.
Status check_target(Target* t, bool* exists);
// Whether put_file could replace t (fresh false), asked before the prompt.
// Natively: kOk for a name that reaches no file or a regular one, through
// the symbolic links the kernel's rule for sticky folders lets this process
// follow (a link another user planted in a folder such as /tmp is not);
// otherwise why not (a device, a FIFO, a socket, a folder, such a link).
// The file's folder is then held for put_file. On DOS kOk: DOS has no such
// files.
Status may_replace(Target* t);
// A new file of len bytes at t, whole or not at all. fresh: t must name no
// file yet, and one that has appeared since is left alone (created
// exclusively). Otherwise the bytes go to a file of a temporary name beside
// it, which takes the place of any file there only once it is whole
// (natively: of the file a symbolic link of that name points at, the link
// kept, with the old file's permissions, less the set-ID and sticky bits,
// and its owner and group where the process may set them); a file there
// that could not be written over stays as it is. A failure leaves no file
// behind; *writing tells a failure to write or close (true) from one to
// create or put the file in place.
// The old file is never lost: where putting the new one in place takes more
// than one step (DOS) and the old one cannot be put back, it is left under
// another name, which *kept gets (it is left unset otherwise).
// Natively, a signal that would end the program waits until this is done.
Status put_file(const Target* t, bool fresh, const void* p, uint16_t len, bool* writing, const char** kept);
Status close(Handle h);
// True when the target is the input file itself. Natively: t's file against
// the input open_rw opened last; on DOS the two names' canonical forms.
Status same_file(const char* input, const Target* t, bool* same);

// One keystroke from standard input: from the console or a terminal, echoed,
// with the rest of a multi-byte key (an extended key, an escape sequence)
// consumed, so nothing of it is left for the shell; from a file or pipe, one
// byte, kNoKey at its end. Ctrl-C here, typed or a 03h byte of data, ends
// the program as the system's break handling would: on DOS with
// kBreakStatus, natively by SIGINT (with the terminal restored), which a
// shell reports as 128 + 2, the same 130.
Status read_key(uint8_t* key);
constexpr uint8_t kBreakStatus = 130;

// From now on Ctrl-C or Ctrl-Break ends the program at once with this status.
void break_exits_with(uint8_t status);

// The PC's first megabyte by segment:offset: the BIOS data area and the text
// buffer. memory_reach makes bytes [0, end) reachable (a no-op on DOS; the
// native build maps its memory image file) and fails without touching it.
Status memory_reach(uint32_t end, bool writable);
uint8_t peek(uint16_t seg, uint16_t off);
void poke(uint16_t seg, uint16_t off, uint8_t v);

// True when the video BIOS is an EGA's or later, which keeps the rows-minus-one
// byte (0040:0084); a CGA, MDA or Hercules BIOS keeps none. On DOS the EGA
// information call answers; a memory image holds the byte, so natively true.
bool ega_bios();

// Natively, the image as poked put back in place, whole, when a byte of it
// changed (nothing on DOS, where the pokes are the memory itself).
Status memory_done();

// A short text for a status, for the native build's messages ("" on DOS).
const char* status_text(Status s);

}  // namespace plat

// Each program defines this; its result is the exit status.
uint8_t program_main(plat::Args args);
