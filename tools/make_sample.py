#!/usr/bin/env python3
"""Writes a plausible Corvane 2.0 dialing directory (CORVDR.DIR layout).

    tools/make_sample.py OUT [--size N] [--seed S]

The file is a 250-byte header and 200 entries of 114 bytes (23,050 bytes).
The same seed always gives the same bytes. --size cuts the file short or
lengthens it with trailing bytes, for testing short and long inputs.

Each entry, by offset: name (25, text), number (21, text), speed code (word),
four line setting bytes, a 9-byte script field, the date of the last call
(text), a call counter (word), a byte, a protocol code, and 40 bytes of the
2.0 program's own. Empty slots hold 24 full stops and a zero as the name.
Texts often leave bytes behind their zero, as an editor that reuses a record
does; the converter must carry those through where the layout keeps them.
"""
import argparse
import random
import struct
import sys

HEADER = 250
ENTRY = 114
COUNT = 200
FULL = HEADER + ENTRY * COUNT  # 23,050
MARKER = b"." * 24

BOARDS = [
    "Night Owl BBS", "Harbor Light", "The Byte Exchange", "Compuline", "Starbase 12",
    "Eastside Data", "Blue Ridge RBBS", "Corvane Support", "Mariner's Net", "FidoHub 141",
    "The Fourth Dimension", "Ham Radio Exchange", "Public Library", "Quantum Link",
    "Sysop's Den", "Midnight Express", "Shareware Depot", "Pinecrest PCBoard",
    "Lakeside Opus", "University Host", "Stock Quotes", "Weather Service",
    "Night Shift Info Svc", "Chess by Modem", "OS/2 Users Group", "Dial-A-Joke",
    "Tech Writers Forum", "Airline Schedules", "Genealogy Board", "ClubNet West",
]
SCRIPTS = [b"LOGON", b"AUTO", b"NITEOWL", b"CVLOGIN", b" MANUAL", b"FIDO", b" ",
           b"SCRIPT01", b"LONGSCRPT", b"", b"PCB"]


def put_text(rec, off, width, text, rng):
    """Puts text and its zero; behind the zero, sometimes leftovers of an
    older, longer text, sometimes spaces, mostly zeros."""
    assert len(text) < width
    rec[off:off + len(text)] = text
    rec[off + len(text)] = 0
    rest = width - len(text) - 1
    kind = rng.random()
    if rest and kind < 0.25:
        junk = bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -") for _ in range(rest))
        rec[off + len(text) + 1:off + width] = junk
    elif rest and kind < 0.35:
        rec[off + len(text) + 1:off + width] = b" " * rest


def phone(rng):
    kind = rng.random()
    if kind < 0.4:
        return "1-%03d-%03d-%04d" % (rng.randint(201, 989), rng.randint(200, 999), rng.randint(0, 9999))
    if kind < 0.8:
        return "%03d-%04d" % (rng.randint(200, 999), rng.randint(0, 9999))
    return "9,,1(%03d)%03d-%04d" % (rng.randint(201, 989), rng.randint(200, 999), rng.randint(0, 9999))


def speed_code(rng):
    if rng.random() < 0.9:
        return rng.choice([0, 1, 2, 2, 2, 3, 4, 4, 5])
    return rng.choice([6, 7, 256, 1000, 65535])


def entry(slot, rng):
    rec = bytearray(ENTRY)
    if rng.random() < 0.3:
        rec[0:25] = MARKER + b"\0"
        # Empty slots of a used file still hold what the last entry left.
        if rng.random() < 0.5:
            rec[25:74] = bytes(rng.randrange(256) for _ in range(49))
        else:
            rec[46:48] = struct.pack("<H", 2)
            rec[49:52] = b"\x08\x01\x00"
            rec[61:70] = b"00/00/00\0"
        rec[74:] = bytes(40)
        return bytes(rec)

    name = rng.choice(BOARDS)
    if rng.random() < 0.2:
        name = (name + " #%d" % (slot + 1))[:24]
    put_text(rec, 0, 25, name.encode(), rng)
    put_text(rec, 25, 21, phone(rng).encode(), rng)
    rec[46:48] = struct.pack("<H", speed_code(rng))
    rec[48] = rng.choice([0, 0, 1, 0x41])             # never read by the converter
    rec[49] = rng.choice([7, 8, 8, 8])                # data bits
    rec[50] = rng.choice([0, 1, 1, 2])                # parity
    rec[51] = rng.choice([0, 0, 1])                   # stop bits
    script = rng.choice(SCRIPTS)
    if len(script) == 9:
        rec[52:61] = script                           # all nine bytes, no zero
    else:
        put_text(rec, 52, 9, script, rng)
    if rng.random() < 0.15:
        put_text(rec, 61, 9, b"", rng)
    else:
        date = "%02d/%02d/%02d" % (rng.randint(1, 12), rng.randint(1, 28), rng.randint(86, 94))
        put_text(rec, 61, 9, date.encode(), rng)
    rec[70:72] = struct.pack("<H", rng.choice([0, rng.randint(1, 300), rng.randint(0, 65535)]))
    rec[72] = rng.choice([0, 4, 4, 9, 0x80])
    rec[73] = rng.randint(0, 40)
    tail = b"CORVANE2" + bytes(rng.randrange(256) for _ in range(32))
    rec[74:] = tail if rng.random() < 0.5 else bytes(40)
    return bytes(rec)


def directory(seed=1994):
    rng = random.Random(seed)
    header = bytearray(HEADER)
    sig = b"Corvane 2.0 dialing directory\x1a"
    header[:len(sig)] = sig
    header[64:] = bytes(rng.randrange(256) for _ in range(HEADER - 64))
    body = b"".join(entry(slot, rng) for slot in range(COUNT))
    return bytes(header) + body


def sized(data, size, seed):
    if size <= len(data):
        return data[:size]
    rng = random.Random(seed + 1)
    return data + bytes(rng.randrange(256) for _ in range(size - len(data)))


def main(argv):
    ap = argparse.ArgumentParser(description="Writes a sample Corvane 2.0 dialing directory.")
    ap.add_argument("out", help="file to write")
    ap.add_argument("--size", type=int, default=FULL, help="file size in bytes (default 23050)")
    ap.add_argument("--seed", type=int, default=1994, help="random seed (default 1994)")
    a = ap.parse_args(argv)
    if a.size < 0:
        ap.error("--size must not be negative")
    with open(a.out, "wb") as f:
        f.write(sized(directory(a.seed), a.size, a.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
