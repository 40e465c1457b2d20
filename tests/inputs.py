"""What an input is: one table of files and what each is taken to be, read by
every surface's test (native dirdown, dirlist, DIRDOWN.COM on both
emulators in tests/dos_cases, the browser page).

layout is dir::Layout's name, as the page also shows it (data-layout):
  v20        a whole 2.0 directory: converted
  v20_short  a 2.0 directory that ends early, whatever its header holds:
             converted, with the line that tells how many entries were read
             whole (`whole`); dirlist lists it and says it ended early
  v11b       a 1.1B directory, alone or with a transfer's padding (a mark,
             padding of one kind up to 15,360 bytes, or both): refused by
             dirdown before its prompt, listed by dirlist as 1.1B
unlike: the slots of a 2.0 layout that do not look like 2.0 entries (a file
that is no directory at all), which every surface warns of before it writes
anything (dirdown just before its prompt, dirlist on standard error, the page
above its Save button); 0 for a real 2.0 file and for a 1.1B one.
Each name is a DOS name (8.3), so that the DOS sessions take the same files.
"""
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "dirdown"))
import dirmodel  # noqa: E402

HEADER, E20, FILE20, FILE11 = dirmodel.HEADER, dirmodel.E20, dirmodel.FILE20, dirmodel.FILE11
SAMPLE = (Path(__file__).resolve().parents[1] / "samples" / "CORVDR.DIR").read_bytes()
OLD = dirmodel.convert_file(SAMPLE)[0]  # the sample in the 1.1B layout
assert len(SAMPLE) == FILE20 and len(OLD) == FILE11
PADDED = 15104  # the end of the 128-byte block that 15,050 bytes end in
PADDED_1K = 15360  # and of the 1,024-byte block (XMODEM-1K, YMODEM-1K)


TEXT = b"Night Owl BBS, 1-555-0100, 2400 baud, 8N1, call after midnight.\r\n"
# The sample with the name of slot 7 all letters, no zero in its 25 bytes.
ONE_ODD = SAMPLE[:HEADER + 7 * E20] + b"X" * 25 + SAMPLE[HEADER + 7 * E20 + 25:]
# The sample with the name and number of slot 3 empty, the rest kept.
NO_NAME = bytearray(SAMPLE)
NO_NAME[HEADER + 3 * E20] = NO_NAME[HEADER + 3 * E20 + 25] = 0
assert SAMPLE[HEADER + 3 * E20] and SAMPLE[HEADER + 3 * E20 + 25]


class Input:
    def __init__(self, name, data, layout, label):
        self.name, self.data, self.layout, self.label = name, data, layout, label

    @property
    def converts(self):
        return self.layout != "v11b"

    @property
    def whole(self):
        """Entries read whole when the input ends early; None for a whole one."""
        return dirmodel.convert_file(self.data)[1] if self.layout == "v20_short" else None

    @property
    def unlike(self):
        return dirmodel.unlike(self.data) if self.converts else 0

    @property
    def shown(self):
        """The layout as dirlist and the page name it."""
        return "1.1B" if self.layout == "v11b" else "2.0"


INPUTS = [
    Input("WHOLE.DIR", SAMPLE, "v20", "a whole 2.0 file"),
    Input("CUT.DIR", SAMPLE[:HEADER + 57 * E20 + 31], "v20_short", "cut short in slot 57"),
    Input("HEAD.DIR", SAMPLE[:100], "v20_short", "shorter than the header"),
    Input("EMPTY.DIR", b"", "v20_short", "empty"),
    Input("OLD.DIR", OLD, "v11b", "1.1B, exactly 15,050 bytes"),
    Input("OLDPAD1A.DIR", OLD + b"\x1a" * (PADDED - FILE11), "v11b", "1.1B padded to 128 with 1Ah"),
    Input("OLDPAD00.DIR", OLD + bytes(PADDED - FILE11), "v11b", "1.1B padded to 128 with 00"),
    Input("OLDEOF.DIR", OLD + b"\x1a", "v11b", "1.1B and one 1Ah"),
    Input("ZERO20K.DIR", bytes(HEADER) + SAMPLE[HEADER:20000], "v20_short", "a zero header, 20,000 bytes"),
    Input("LONG.DIR", SAMPLE + random.Random(22).randbytes(777), "v20", "2.0 and 777 bytes more"),
    Input("OLDK1A.DIR", OLD + b"\x1a" * (PADDED_1K - FILE11), "v11b", "1.1B padded to 1,024 with 1Ah"),
    Input("OLDK00.DIR", OLD + bytes(PADDED_1K - FILE11), "v11b", "1.1B padded to 1,024 with 00"),
    Input("OLDNUL.DIR", OLD + b"\0", "v11b", "1.1B and one 00"),
    Input("OLDEOFK.DIR", OLD + b"\x1a" + bytes(PADDED_1K - FILE11 - 1), "v11b", "1.1B, 1Ah, then 00 to 1,024"),
    Input("OLDMIX.DIR", OLD + b"\0" + b"\x1a" * (PADDED_1K - FILE11 - 1), "v20_short",
          "1.1B and padding of two kinds"),
    Input("OLDPAST.DIR", OLD + b"\x1a" * (PADDED_1K - FILE11 + 1), "v20_short", "1.1B padded past 15,360"),
    Input("TEXT.DIR", TEXT * (FILE20 // len(TEXT) + 2), "v20", "a text file, no directory at all"),
    Input("NOTE.DIR", TEXT * 20, "v20_short", "a short text file"),
    Input("PHOTO.DIR", b"\xff\xd8\xff\xe0\0\x10JFIF\0" + random.Random(5).randbytes(40000), "v20", "a photo"),
    Input("ONEODD.DIR", ONE_ODD, "v20", "2.0 with one slot's name of 25 bytes, no zero"),
    # Cut where a slot ends: the slot after it is not in the file.
    Input("SLOT0.DIR", SAMPLE[:HEADER], "v20_short", "the header alone, 250 bytes"),
    Input("SLOT1.DIR", SAMPLE[:HEADER + E20], "v20_short", "cut at the end of slot 1, 364 bytes"),
    Input("SLOT199.DIR", SAMPLE[:HEADER + 199 * E20], "v20_short", "cut at the end of slot 199"),
    Input("ZEROS.DIR", bytes(FILE20), "v20", "23,050 zero bytes"),
    Input("NONAME.DIR", bytes(NO_NAME), "v20", "2.0 with one slot's name and number empty"),
]
assert len({i.name for i in INPUTS}) == len(INPUTS)
assert [i.unlike for i in INPUTS if i.name in ("WHOLE.DIR", "CUT.DIR", "ZERO20K.DIR", "LONG.DIR", "ONEODD.DIR")] \
    == [0, 0, 0, 0, 1], "a real 2.0 file gets no warning"
assert [i.unlike for i in INPUTS if i.name in ("ZEROS.DIR", "NONAME.DIR")] == [200, 1]
