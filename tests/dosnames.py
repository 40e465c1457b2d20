"""A small 2.0 dialing directory whose names and numbers DOS wrote in code
page 437, with the characters a person expects to see for them: accents,
ß, £, box drawing, control bytes (ESC, CR, LF among them), a text that
fills its field with three-byte characters, the comma and quote that
CSV must quote, and texts a spreadsheet would take for numbers or formulas. Used by dirlist's tests and the browser page's."""

HEADER, SLOTS, SIZE20 = 250, 200, 114
MARKER = b"." * 24

# slot (from 1): (name bytes, number bytes, speed code, code73), and the
# name and number as shown.
ENTRIES = {
    1: ((b"Caf\x82 M\x81nchen", b"089,555\x9c", 2, 12), ("Café München", "089,555£")),
    2: ((b"Cafe Munchen", b"089-555", 2, 12), ("Cafe Munchen", "089-555")),
    3: ((b"Gr\x81\xe1e aus K\x94ln", b"0221 \xf8 4", 3, 1), ("Grüße aus Köln", "0221 ° 4")),
    5: ((b"\x9c5 Board", b"\x01\x02\x03", 4, 24), ("£5 Board", "☺☻♥")),
    8: ((b"\xc9\xcd\xcd\xbb BOX \xb0\xb1\xb2\xdb", b"\x1b[31m", 5, 0), ("╔══╗ BOX ░▒▓█", "←[31m")),
    13: ((b"Bell\x07 \x7f end", b"9" * 20, 0, 33), ("Bell• ⌂ end", "9" * 20)),
    100: ((b'Smith, "Joe"', b"1\x0d\x0a2", 1, 7), ('Smith, "Joe"', "1♪◙2")),
    150: ((b"\xcd" * 24, b"\xe0\xff\xe1", 2, 2), ("═" * 24, "α\u00a0ß")),
    199: ((b"Line\x0d\x0aEnd\x15", b"555-0199", 3, 32), ("Line♪◙End§", "555-0199")),
    # What a spreadsheet would take for a number or a formula, and quotes
    # with no comma to make CSV quote them.
    20: ((b'Say "hi" BBS', b"00491234567", 2, 5), ('Say "hi" BBS', "00491234567")),
    21: ((b'"Quoted', b"007", 1, 9), ('"Quoted', "007")),
    22: ((b"=1+1", b"+49 30 1234", 0, 3), ("=1+1", "+49 30 1234")),
}
SPEEDS = {0: 300, 1: 1200, 2: 2400, 3: 4800, 4: 9600, 5: 19200}


def entry20(name, number, speed, code73):
    e = bytearray([0x55] * SIZE20)  # junk behind the texts' zeros
    e[0:25] = (name + b"\0" + bytes(25))[:25]
    e[25:46] = (number + b"\0" + bytes(21))[:21]
    e[46:48] = speed.to_bytes(2, "little")
    e[61:70] = b"12/31/93\0"  # a date, ended by its zero as the 2.0 program writes it
    e[73] = code73
    return bytes(e)


def file20():
    empty = entry20(MARKER, b"", 0, 0)
    body = b"".join(entry20(*ENTRIES[k + 1][0]) if k + 1 in ENTRIES else empty for k in range(SLOTS))
    return bytes(range(HEADER)) + body


def ascii(text):
    """A text as shown in a locale that is not UTF-8."""
    return "".join(c if c < "\x80" else "?" for c in text)


def expected(show=lambda t: t):
    """{slot: (name, number, speed in bits per second)} as dirlist shows them."""
    return {k: (show(n), show(d), SPEEDS[raw[2]]) for k, (raw, (n, d)) in ENTRIES.items()}
