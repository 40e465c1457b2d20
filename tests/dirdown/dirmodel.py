"""What DIRDOWN should produce, worked out in Python, apart from the C++.

The conversion is written field by field from the file layouts; the
messages are the program's exact texts, every line end CR LF.
"""
import re
import struct
import subprocess
import sys
from pathlib import Path

HEADER = 250
COUNT = 200
E20 = 114
E11 = 74
FILE20 = HEADER + COUNT * E20   # 23,050
FILE11 = HEADER + COUNT * E11   # 15,050
MARKER = b"." * 24 + b"\0"

BLANK = (b" " * 24 + b"\0" + b" " * 20 + b"\0" + b"\x02\x00" + b"\x00\x08\x01\x00"
         + bytes(9) + b"00/00/00\0" + b"\x00\x00" + b"\x04" + b"\x02")
assert len(BLANK) == E11

SPEEDS = {0: 300, 1: 1200, 2: 2400, 3: 4800, 4: 9600, 5: 19200}
CODE73 = [15, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 3, 4, 4, 15, 15, 15, 5, 5, 6, 6,
          12, 10, 14, 10, 10, 10, 10, 10, 10, 12, 13]


def _text(out, e, off, width):
    """Copies a text with its zero into the blank-based image. A text with no
    zero inside its field keeps width - 1 characters: the field's last byte
    stays the blank entry's zero."""
    for i in range(off, off + width - 1):
        out[i] = e[i]
        if e[i] == 0:
            return


def convert(e):
    assert len(e) == E20
    out = bytearray(BLANK)
    _text(out, e, 0, 25)
    if bytes(out[0:25]) == MARKER:
        return BLANK
    _text(out, e, 25, 21)
    code = struct.unpack_from("<H", e, 46)[0]
    struct.pack_into("<H", out, 46, SPEEDS.get(code, 1200))
    out[49:52] = e[49:52]
    t52 = bytearray(9)
    for i in range(9):
        if e[52 + i] == 0:
            break
        t52[i] = e[52 + i]
    if t52[0] == 0x20:
        t52[0] = 0
    t52[8] = 0
    out[52:61] = t52
    _text(out, e, 61, 9)
    out[70:72] = e[70:72]
    out[72] = e[72]
    out[73] = CODE73[e[73]] if e[73] < len(CODE73) else 2
    return bytes(out)


def convert_file(data):
    """The 1.1B file for a 2.0 file's bytes, and how many slots were read
    whole (None when the input held all 200)."""
    body = data[HEADER:FILE20]
    out = [bytes(HEADER)]
    for k in range(COUNT):
        chunk = body[k * E20:(k + 1) * E20]
        out.append(convert(chunk.ljust(E20, b"\0")) if chunk else BLANK)
    whole = None if len(body) == COUNT * E20 else len(body) // E20
    return b"".join(out), whole


def looks_like_20(e):
    """A slot the 2.0 program could have written: its name starts with the
    marker's 24 full stops, or its name, number and text61 each hold a zero
    inside their fields (text52 may fill its nine bytes) and the name or the
    number is not empty."""
    return e[:24] == MARKER[:24] or (all(0 in e[off:off + width] for off, width in ((0, 25), (25, 21), (61, 9)))
                                     and (e[0] != 0 or e[25] != 0))


def unlike(data):
    """How many slots that a 2.0 file's bytes hold, whole or in part (the
    missing bytes zero), do not look like 2.0 entries."""
    body = data[HEADER:FILE20]
    slots = [body[k:k + E20].ljust(E20, b"\0") for k in range(0, len(body), E20)]
    return sum(not looks_like_20(e) for e in slots)


# Messages, exactly as written.
USAGE = b"\r\nUsage: DIRDOWN input-file  output-file\r\n"
TARGET = (b"That target file already exists!  New directory will be created\r\n"
          b"as CORVDR1.DIR.\r\n\r\n")
PROMPT = b"Press Ctrl-C to abort, any other key to begin...\r\n"
NO_KEY = b"\r\nNo key to read: nothing converted.\r\n"
FALLBACK = "CORVDR1.DIR"
_BANNER = re.compile(rb"\r\n\r\n\r\n[^\r\n]+\r\n[^\r\n]+\r\n\r\n"
                     rb"Converts Corvane 2\.0 dialing directory \(CORVDR\.DIR\) to\r\n"
                     rb"CORVANE 1\.1B dialing directory \(CORVDR\.DIR\)\.\r\n\r\n")


def banner_of(stdout):
    """The banner at the start of stdout: three empty lines, two notice lines
    of the program's own wording, an empty line, the two description lines
    and another empty line. None when stdout does not start that way."""
    m = _BANNER.match(stdout)
    return m.group(0) if m else None


def error_opening(name):
    return b"Error opening " + name.encode()


def same_file(name):
    return name.encode() + b" is the input file itself: nothing converted.\r\n"


def failed(verb, name):
    return b"\r\nError " + verb.encode() + b" " + name.encode() + b" - nothing converted.\r\n"


def read_failed(name):
    """A failed read of the input, which comes before the prompt."""
    return b"Error reading " + name.encode() + b" - nothing converted.\r\n"


def older_layout(name):
    return name.encode() + b" is a 1.1B directory already: nothing converted.\r\n"


def device(name):
    """A device named as the input: refused before any read."""
    return name.encode() + b" is a device: nothing converted.\r\n"


def warning(data):
    """The line before the prompt for a 2.0 file whose slots do not all look
    like 2.0 entries; nothing for one whose slots do."""
    n = unlike(data)
    return b"Warning: %d of 200 entries do not look like 2.0 entries.\r\n" % n if n else b""


def done(name, whole=None):
    early = b""
    if whole is not None:
        early = b"\r\nThe input ended early: %d of 200 entries were read whole." % whole
    return early + b"\r\n" + name.encode() + b" created!\r\n"


def make_sample(path, size=None, seed=None):
    """Runs the repository's sample generator."""
    tool = Path(__file__).resolve().parents[2] / "tools" / "make_sample.py"
    cmd = [sys.executable, str(tool), str(path)]
    if size is not None:
        cmd += ["--size", str(size)]
    if seed is not None:
        cmd += ["--seed", str(seed)]
    subprocess.run(cmd, check=True)
    return Path(path).read_bytes()


def entry20(name=b"BOARD", number=b"555-0100", speed=2, b48=0, b49=8, b50=1, b51=0,
            text52=b"", text61=b"01/02/93", word70=0, b72=4, code73=1, tail=b"", raw=None):
    """One 2.0 entry; texts are put as given (add the zero yourself when the
    field is to hold bytes behind it), missing bytes zero."""
    e = bytearray(E20)
    e[0:len(name)] = name
    e[25:25 + len(number)] = number
    struct.pack_into("<H", e, 46, speed)
    e[48], e[49], e[50], e[51] = b48, b49, b50, b51
    e[52:52 + len(text52)] = text52
    e[61:61 + len(text61)] = text61
    struct.pack_into("<H", e, 70, word70)
    e[72], e[73] = b72, code73
    e[74:74 + len(tail)] = tail
    if raw:
        for off, data in raw.items():
            e[off:off + len(data)] = data
    assert len(e) == E20
    return bytes(e)


def file20(entries, header=b"\xa5" * HEADER):
    """A whole 2.0 file: the entries given, then empty-marker slots."""
    slots = list(entries) + [MARKER + bytes(E20 - 25)] * (COUNT - len(entries))
    return header + b"".join(slots)


def edge_file():
    """A 2.0 file of entries at the edges of the conversion rules; the slots
    after them take every speed code and code73 value by slot number."""
    e = entry20
    edges = [
        e(name=MARKER, speed=5, code73=24, text52=b"SCRIPT", tail=b"x" * 40),
        e(name=b"." * 23 + b"\0"),
        e(name=b"ABC\0ZZZZ", number=b"1\0LEFTOVER", text61=b"ABCDEF\0Q"),
        e(name=b"", text61=b""),
        e(name=b"N" * 25, number=b"9" * 21, text61=b"12345678X"),   # no zero in the field
        e(name=b"." * 24 + b"X"),                                   # marker without its zero
        e(name=b"." * 24 + b"\0", raw={25: b"junk"}),
        e(name=b"\xff" * 24 + b"\0", number=b"\x80" * 20 + b"\0", text61=b"\xfe" * 8 + b"\0"),
        e(text52=b" AB"), e(text52=b"ABCDEFGHI"), e(text52=b" " * 8), e(text52=b"AB\0CDEF"),
        e(text52=b" " * 9), e(text52=b"\xff" * 9),
        e(speed=256), e(speed=65535), e(speed=6),
        e(b48=0xff, tail=b"\xff" * 40), e(b49=0xfe, b50=0xfd, b51=0xfc, word70=0xbeef, b72=0x99),
        e(code73=255), e(code73=128), e(code73=33),
    ]
    # Texts of every length, each with leftovers behind its zero.
    for n in range(25):
        edges.append(e(name=b"L" * n + b"\0" + b"Q" * (24 - n), number=(b"7" * min(n, 20) + b"\0" + b"R" * 20)[:21],
                       text52=b"T" * min(n, 9), text61=(b"D" * min(n, 8) + b"\0" + b"S" * 8)[:9]))
    rest = [e(name=b"SLOT %d" % k, speed=k, code73=k, word70=k * 257)
            for k in range(len(edges), COUNT)]
    return file20(edges + rest)
