#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets, the same bytes on every run.

    make_corpus.py [CORPUS_DIR]        seeds into CORPUS_DIR (default: fuzz/corpus)

The whole-file seeds are cut from the bundled sample, samples/CORVDR.DIR.
"""
import random
import sys
from pathlib import Path

HEADER = 250
ENTRY20 = 114
MARKER = b"." * 24 + b"\0"


def field(text: bytes, width: int, rng: random.Random) -> bytes:
    """A text, its zero, and leftover bytes behind it, as an old file has."""
    body = text + b"\0"
    rest = bytes(rng.randrange(256) for _ in range(width - len(body)))
    return body + rest


def entry(rng: random.Random, k: int) -> bytes:
    names = [b"CORVANE SUPPORT", b"NIGHT OWL BBS", b"HARBOR LINE", b"THE ARCHIVE",
             b"MIDTOWN EXCHANGE", b"RIVERSIDE NODE 2", b"OLD MILL", b"TECH DESK"]
    name = names[k % len(names)] + b" %d" % k
    number = b"1-555-%04d" % rng.randrange(10000)
    e = bytearray()
    e += field(name[:24], 25, rng)
    e += field(number, 21, rng)
    e += (k % 8).to_bytes(2, "little")          # speed codes 0..5 and two unknown ones
    e += bytes([rng.randrange(256)])             # byte48: never read
    e += bytes([8, 1, rng.randrange(2)])         # byte49..51
    e += field([b"ATDT", b" LOGIN", b"SCRIPT01", b""][k % 4], 9, rng)
    e += field(b"%02d/%02d/%02d" % (1 + k % 12, 1 + k % 28, 90 + k % 10), 9, rng)
    e += rng.randrange(65536).to_bytes(2, "little")
    e += bytes([rng.randrange(8), k % 40])       # byte72, code73 (some above 32)
    e += bytes(rng.randrange(256) for _ in range(40))  # tail74: never read
    assert len(e) == ENTRY20
    return bytes(e)


def marker_entry(rng: random.Random) -> bytes:
    return MARKER + bytes(rng.randrange(256) for _ in range(ENTRY20 - len(MARKER)))


def listing_screen() -> bytes:
    """An 80 x 25 screen showing a file listing, as the fuzzer's input."""
    rows = [b"LONGNAME ZIP      5,000 22-12-2026  2:04", b"A        ZIP         91",
            b"README   TXT      1,830", b"MY FILE  ZIP        777", b"         ZIP"]
    cells = bytearray()
    for r in range(25):
        text = rows[r % len(rows)].ljust(80)
        for ch in text:
            cells += bytes([ch, 0x07 + r])
    return bytes([80, 24, 9]) + b"ZIP" + bytes(cells)


def main() -> None:
    args = sys.argv[1:]
    root = Path(args[0]) if args else Path(__file__).resolve().parent / "corpus"
    rng = random.Random(74)
    full = (Path(__file__).resolve().parent.parent / "samples" / "CORVDR.DIR").read_bytes()
    seeds = {
        "fuzz_convert_entry": {
            "marker": marker_entry(rng),
            "normal": entry(rng, 3),
            "unknown_codes": entry(rng, 7)[:46] + b"\xff\xff" + entry(rng, 7)[48:73] + b"\xfe" + bytes(40),
            "no_zeros": bytes([0x41 + i % 26 for i in range(ENTRY20)]),
        },
        "fuzz_file_loop": {
            "empty": b"",
            "header_only": full[:HEADER],
            "short": full[:HEADER + 3 * ENTRY20 + 50],
            "full": full,
            "longer": full + b"TRAILING BYTES NOT READ",
        },
        # a file for dirlist and the page, its first bytes a file name too
        "fuzz_listing": {
            "empty": b"",
            "full": full,
            "short": full[:HEADER + 7 * ENTRY20 + 20],
            "v11b": bytes(HEADER) + b"".join(entry(rng, k)[:74] for k in range(200)),
            "name": b"e\x1b[31mRED\x1b]0;TITLE\x07 caf\x82 \xc3\xa9 \xc2\x9b1m" + full[60:],
            # forms glibc's UTF-8 reads that are no Unicode character: past U+10FFFF, a surrogate
            "name_beyond": b"big\xf8\x88\x80\x80\x80 \xf5\x80\x80\x80 sur\xed\xa0\x80" + full[60:],
            "quotes": full[:HEADER] + b"".join(field(n, 25, rng) + field(d, 21, rng) + bytes(68) for n, d in
                                               ((b'Say "hi"', b"007"), (b'"Quoted', b"=1+1,2"))) + full[HEADER + 2 * ENTRY20:],
        },
        # argv entries separated by zero bytes
        "fuzz_dotjoin_args": {
            "none": b"",
            "ext": b"zipper",
            "ext_column": b"zip\x0010",
            "hex_column": b"txt\x00$A",
            "negative": b"h\x00-246",
            "blanks": b" zip \x00 \t10 \x00third",
            "too_big": b"zip\x002147483648",
        },
        # columns, rows minus one, extension column, pattern, then cells
        # (character, attribute)
        "fuzz_screen_pass": {
            "listing": listing_screen(),
            "wrap": bytes([12, 3, 10]) + b"ZIP" + b"AB\x07 \x07 \x07 \x07 \x07 \x07 \x07 \x07 \x07Z\x07I\x07P\x07",
            "column_255": bytes([80, 24, 254]) + b"ZIP",
        },
    }
    for target, files in seeds.items():
        d = root / target
        d.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (d / name).write_bytes(data)


if __name__ == "__main__":
    main()
