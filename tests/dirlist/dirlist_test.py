"""dirlist on both layouts: the bundled sample, its conversion by dirdown,
small fixtures that hold the edge cases, and files that are no directory;
names in code page 437 in a UTF-8 and in the C locale; the CSV read back."""
import csv
import errno
import io
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import zipfile
from pathlib import Path

import dosnames
import inputs
import workbook

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
SOURCE = Path(os.environ.get("SOURCE_DIR", "."))
DIRLIST = BUILD / "dirlist"
DIRDOWN = BUILD / "dirdown"

HEADER, SLOTS, SIZE20, SIZE11B = 250, 200, 114, 74
MARKER = b"." * 24 + b"\0"
SPEEDS = {0: 300, 1: 1200, 2: 2400, 3: 4800, 4: 9600, 5: 19200}


def entry20(name=b"", number=b"", speed=1, code73=0, fill=0x55):
    """A 2.0 entry; the bytes behind each text's zero are filled with junk."""
    e = bytearray([fill] * SIZE20)
    e[0:25] = (name + b"\0" + bytes([fill] * 25))[:25]
    e[25:46] = (number + b"\0" + bytes([fill] * 21))[:21]
    e[46:48] = speed.to_bytes(2, "little")
    e[73] = code73
    return bytes(e)


def blank11b():
    e = bytearray(SIZE11B)
    e[0:24] = b" " * 24
    e[25:45] = b" " * 20
    e[46:48] = (2).to_bytes(2, "little")
    e[49], e[50] = 8, 1
    e[61:69] = b"00/00/00"
    e[72], e[73] = 4, 2
    return e


def entry11b(name, number=b"", speed=1200, code73=2):
    e = blank11b()
    e[0:len(name) + 1] = name + b"\0"
    e[25:25 + len(number) + 1] = number + b"\0"
    e[46:48] = speed.to_bytes(2, "little")
    e[73] = code73
    return bytes(e)


def file20(slots, tail=b""):
    """slots: {slot counted from 1: entry}; every other slot is marked empty."""
    header = bytes(range(HEADER))  # not zero: the header must play no part
    body = b"".join(slots.get(k + 1, entry20(MARKER[:24], b"junk", 5, 24)) for k in range(SLOTS))
    return header + body + tail


def file11b(slots):
    return bytes(HEADER) + b"".join(slots.get(k + 1, bytes(blank11b())) for k in range(SLOTS))


ROW = re.compile(r"^( {0,3}\d{1,3})  (.{24})  (.{20})  ([ \d]{5})  ([ \d]{6})$")
EMPTY_ROW = re.compile(r"^( {0,3}\d{1,3})  \((empty|not in the file)\)$")


def run(*args, locale="C", **kw):
    env = dict(os.environ, LC_ALL=locale)
    return subprocess.run([str(DIRLIST), *map(str, args)], capture_output=True, text=True, encoding="utf-8",
                          env=env, **kw)


def listing(path, *opts, locale="C"):
    """Runs dirlist and parses its table: (layout, used, {slot: (name, number, speed, code73) or None})."""
    r = run(*opts, path, locale=locale)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    assert lines[-1] == "", "the listing ends with a line end"
    title = re.fullmatch(re.escape(str(path)) + r": (2\.0|1\.1B) dialing directory, (\d+) of 200 slots in use",
                         lines[0])
    assert title, lines[0]
    assert lines[1] == "Slot  Name                      Number                Speed  Code73", lines[1]
    rows = {}
    for line in lines[2:-1]:
        m = ROW.match(line)
        if m:
            rows[int(m[1])] = (m[2].rstrip(), m[3].rstrip(), int(m[4]), int(m[5]))
        else:
            m = EMPTY_ROW.match(line)
            assert m, f"not a row of the table: {line!r}"
            rows[int(m[1])] = None if m[2] == "empty" else "missing"
        assert list(rows) == sorted(rows), "slots in order"
    return title[1], int(title[2]), rows


def shown(text):
    """A text field as dirlist shows it in the C locale: up to its zero, at most width - 1 bytes."""
    return "".join(chr(b) if 0x20 <= b < 0x7F else "?" for b in text.split(b"\0")[0]).rstrip()


def expected20(data):
    """The table read straight from 2.0 bytes, for files whose content we did not write."""
    rows = {}
    for k in range(SLOTS):
        e = data[HEADER + SIZE20 * k:HEADER + SIZE20 * (k + 1)]
        if e[:25] != MARKER:
            rows[k + 1] = (shown(e[0:24]), shown(e[25:45]),
                           SPEEDS.get(int.from_bytes(e[46:48], "little"), 1200), e[73])
    return rows


def dirdown(src, dst, cwd):
    key = Path(cwd) / "key"
    key.write_bytes(b" ")
    with key.open("rb") as stdin:
        r = subprocess.run([str(DIRDOWN), str(src), str(dst)], stdin=stdin, capture_output=True, cwd=cwd)
    assert r.returncode == 0, r.stdout
    assert dst.stat().st_size == 15050


def bundled_sample(tmp):
    """samples/CORVDR.DIR, else one made by tools/make_sample.py; None without either."""
    sample = SOURCE / "samples" / "CORVDR.DIR"
    if sample.is_file():
        return sample
    maker = SOURCE / "tools" / "make_sample.py"
    if maker.is_file():
        out = Path(tmp) / "CORVDR.DIR"
        subprocess.run([sys.executable, str(maker), str(out)], cwd=tmp, capture_output=True)
        if out.is_file():
            return out
    return None


FIXTURE20 = {
    1: entry20(b"ACME BBS", b"555-0101", speed=2, code73=12),
    3: entry20(b"." * 23, b"0", speed=3, code73=1),           # 23 full stops: no marker
    4: entry20(b"X" * 25, b"9" * 21, speed=7, code73=0),      # no zero in either field
    5: entry20(b"Caf\x82 \x01", b"+1 555", speed=0, code73=200),
    7: entry20(b"", b"", speed=5, code73=33),                  # empty name, not the marker
    100: entry20(b"Night Owl", b"1-800-555-0199", speed=0x100, code73=24),
    200: entry20(b"Last Slot", b"9,555-0200", speed=4, code73=32),
}
EXPECTED20 = {
    1: ("ACME BBS", "555-0101", 2400, 12),
    3: ("." * 23, "0", 4800, 1),
    4: ("X" * 24, "9" * 20, 1200, 0),
    5: ("Caf? ?", "+1 555", 300, 200),  # in the C locale
    7: ("", "", 19200, 33),
    100: ("Night Owl", "1-800-555-0199", 1200, 24),
    200: ("Last Slot", "9,555-0200", 9600, 32),
}


class Listing(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        p = self.dir / name
        p.write_bytes(data)
        return p

    def test_2_0_fixture(self):
        # Bytes past 23,050 are not part of the directory.
        for tail in (b"", b"\xff" * 3000):
            with self.subTest(extra_bytes=len(tail)):
                layout, used, rows = listing(self.write("CORVDR.DIR", file20(FIXTURE20, tail)))
                self.assertEqual((layout, used), ("2.0", len(EXPECTED20)))
                self.assertEqual(rows, EXPECTED20)

    def test_1_1b_fixture(self):
        slots = {
            1: entry11b(b"ACME BBS", b"555-0101", speed=2400, code73=10),
            2: entry11b(b"Odd Speed", b"1", speed=1234, code73=7),    # the word as it stands
            3: entry11b(b" " * 24, b"555-0103", speed=300),         # the blank name: empty
            4: entry11b(b"", b"", speed=65535, code73=255),          # empty name, not blank
            200: entry11b(b"Z", b"2", speed=19200, code73=15),
        }
        layout, used, rows = listing(self.write("OLD.DIR", file11b(slots)))
        self.assertEqual((layout, used), ("1.1B", 4))
        self.assertEqual(rows, {
            1: ("ACME BBS", "555-0101", 2400, 10),
            2: ("Odd Speed", "1", 1234, 7),
            4: ("", "", 65535, 255),
            200: ("Z", "2", 19200, 15),
        })

    def test_all_lists_every_slot(self):
        for name, data in (("NEW.DIR", file20(FIXTURE20)), ("OLD.DIR", file11b({9: entry11b(b"Nine")}))):
            with self.subTest(name):
                path = self.write(name, data)
                _, used, rows = listing(path, "--all")
                _, used_short, short = listing(path)
                self.assertEqual(list(rows), list(range(1, 201)))
                self.assertEqual({k: v for k, v in rows.items() if v is not None}, short)
                self.assertEqual(used, used_short)
                self.assertEqual(listing(path, "-a"), listing(path, "--all"))
                self.assertEqual(run(path, "--all").stdout, run("--all", path).stdout)

    def test_conversion_shows_the_same_slots(self):
        sources = [("fixture", self.write("FIX20.DIR", file20(FIXTURE20)))]
        sample = bundled_sample(self.tmp.name)
        if sample is not None:
            sources.append(("bundled sample", sample))
        else:
            print("no samples/CORVDR.DIR and no tools/make_sample.py: the fixture stands in", file=sys.stderr)
        for label, src in sources:
            with self.subTest(label):
                out = self.dir / f"{label.replace(' ', '_')}.11B"
                dirdown(src, out, self.tmp.name)
                layout20, used20, rows20 = listing(src, "--all")
                layout11, used11, rows11 = listing(out, "--all")
                self.assertEqual((layout20, layout11), ("2.0", "1.1B"))
                self.assertEqual(used20, used11)
                self.assertEqual({k: v and v[:3] for k, v in rows20.items()},
                                 {k: v and v[:3] for k, v in rows11.items()},
                                 "name, number and speed slot for slot")
                # The 2.0 table against the file's own bytes.
                self.assertEqual({k: v for k, v in rows20.items() if v}, expected20(src.read_bytes()))
                if label == "bundled sample":
                    self.assertTrue(0 < used20 < 200, "the sample has entries and empty slots")


def csv_rows(data):
    """dirlist --csv's bytes read back by a CSV reader, after checking that
    every line ends in CR LF."""
    assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), data[-200:]
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


class WithEurope(unittest.TestCase):
    """A 2.0 file of code page 437 names (tests/dosnames.py) and its 1.1B
    conversion, in a folder of the test's own."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = Path(self.tmp.name)
        self.new = self.dir / "EUROPE.DIR"
        self.new.write_bytes(dosnames.file20())
        self.old = self.dir / "EUROPE.11B"
        dirdown(self.new, self.old, self.dir)


class CodePage437(WithEurope):
    """Names and numbers as DOS wrote them, in code page 437."""

    def test_shown_in_a_utf8_and_in_the_c_locale(self):
        for locale, show in (("C.UTF-8", lambda t: t), ("C", dosnames.ascii)):
            want = dosnames.expected(show)
            for path in (self.new, self.old):
                with self.subTest(locale=locale, file=path.name):
                    _, used, rows = listing(path, locale=locale)
                    self.assertEqual(used, len(want))
                    self.assertEqual({k: v[:3] for k, v in rows.items()}, want)
                    out = run(path, locale=locale).stdout
                    # Every character one column wide and none a control:
                    # the columns start where the header's do.
                    self.assertEqual([c for c in out if c != "\n" and (c < " " or "\x7f" <= c < "\xa0")], [])
                    self.assertEqual([c for c in out if unicodedata.east_asian_width(c) in "WF"], [])
                    if locale == "C":
                        self.assertTrue(out.isascii())
                    head, *lines = out.split("\n")[1:-1]
                    for line in lines:
                        self.assertEqual([line[i - 2:i] for i in (32, 54, 61)], ["  "] * 3, line)
                        self.assertEqual(len(line), len(head), line)

    def test_csv_read_back(self):
        want = dosnames.expected()
        for path in (self.new, self.old):
            for opts in ((), ("--all",)):
                with self.subTest(file=path.name, opts=opts):
                    r = subprocess.run([str(DIRLIST), "--csv", *opts, str(path)], capture_output=True,
                                       env=dict(os.environ, LC_ALL="C"))
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    # UTF-8 whatever the locale.
                    self.assertEqual(r.stdout, subprocess.run([str(DIRLIST), "--csv", *opts, str(path)],
                                                              capture_output=True,
                                                              env=dict(os.environ, LC_ALL="C.UTF-8")).stdout)
                    header, *rows = csv_rows(r.stdout)
                    self.assertEqual(header, ["Slot", "Name", "Number", "Speed", "Code73"])
                    table = listing(path, "--all")[2]
                    got = {int(row[0]): row[1:] for row in rows}
                    self.assertEqual(list(got), list(range(1, 201)) if opts else sorted(want))
                    for k, fields in got.items():
                        if k in want:
                            name, number, speed = want[k]
                            self.assertEqual(fields, [name, number, str(speed), str(table[k][3])])
                        else:
                            self.assertEqual(fields, ["", "", "", ""])
                    # Quoted as RFC 4180 says: the comma, the doubled quote.
                    self.assertIn(b'\r\n100,"Smith, ""Joe""",1\xe2\x99\xaa\xe2\x97\x992,1200,', r.stdout)
                    self.assertIn(b'\r\n1,Caf\xc3\xa9 M\xc3\xbcnchen,"089,555\xc2\xa3",2400,', r.stdout)
                    # A quote with no comma quotes the field too, at its start as well.
                    self.assertIn(b'\r\n20,"Say ""hi"" BBS",00491234567,2400,', r.stdout)
                    self.assertIn(b'\r\n21,"""Quoted",007,1200,', r.stdout)

    def test_csv_of_the_bundled_sample(self):
        sample = bundled_sample(self.tmp.name)
        if sample is None:
            self.skipTest("no samples/CORVDR.DIR and no tools/make_sample.py")
        r = subprocess.run([str(DIRLIST), "--csv", str(sample)], capture_output=True, check=True)
        _, *rows = csv_rows(r.stdout)
        table = listing(sample, locale="C.UTF-8")[2]
        self.assertEqual({int(row[0]): (row[1], row[2], int(row[3]), int(row[4])) for row in rows}, table)


class Workbook(WithEurope):
    """dirlist --xlsx, read by openpyxl and by LibreOffice Calc: the CSV's
    cells in one sheet with its header frozen, Slot, Speed and Code73 as
    numbers (Calc sums and sorts them), Name and Number as texts."""

    def setUp(self):
        why = workbook.missing()
        if why:
            if os.environ.get("CI") == "true":
                self.fail(f"{why}, and under CI this test must run")
            self.skipTest(why)
        super().setUp()

    def test_same_cells_as_the_csv(self):
        sample = bundled_sample(self.tmp.name)
        for path, opts in ((self.new, ()), (self.old, ("--all",)), *([(sample, ())] if sample else [])):
            with self.subTest(file=path.name, opts=opts):
                want = csv_rows(subprocess.run([str(DIRLIST), "--csv", *opts, str(path)], capture_output=True,
                                               check=True).stdout)
                out = self.dir / f"{path.name}{len(opts)}.xlsx"
                r = run("--xlsx", out, *opts, path)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
                book = workbook.check(self, out, want, calc_too=True)
                self.assertEqual(workbook.calc_csv(out), want, "as LibreOffice Calc reads it")
                if path != self.new:
                    continue
                # What Calc mangles from the CSV: zeros, accents, a formula.
                self.assertIn(["21", '"Quoted', "007", "1200", "9"], want)
                self.assertIn(["22", "=1+1", "+49 30 1234", "300", "3"], want)
                self.assertIn(["1", "Café München", "089,555£", "2400", "12"], want)
                self.assertIn([("int", 22, "General"), ("str", "=1+1", "@"), ("str", "+49 30 1234", "@"),
                               ("int", 300, "General"), ("int", 3, "General")], book["rows"])
                self.assertEqual([v for _, v, _ in book["rows"][0]], ["Slot", "Name", "Number", "Speed", "Code73"])

    def test_failures(self):
        r = run(self.new, "--xlsx")
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertIn("--xlsx needs", r.stderr)
        r = run("--xlsx", self.dir / "none" / "OUT.xlsx", self.new)
        self.assertEqual((r.returncode, r.stdout), (2, ""))
        self.assertRegex(r.stderr, rf"^dirlist: {re.escape(str(self.dir))}/none/OUT.xlsx: \S")
        self.assertFalse((self.dir / "none").exists())


class WhatTheFileIs(unittest.TestCase):
    """The table of inputs (tests/inputs.py), each listed as the layout rule
    says; a 2.0 file that ends early is listed as dirdown reads it."""

    def test_table(self):
        with tempfile.TemporaryDirectory() as tmp:
            for i in inputs.INPUTS:
                with self.subTest(i.label):
                    p = Path(tmp) / i.name
                    p.write_bytes(i.data)
                    r = run(p, "--all")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    layout, used, rows = listing(p, "--all")
                    self.assertEqual(layout, i.shown)
                    # What ended early, then what does not look like a 2.0
                    # directory, before the listing.
                    said = ""
                    if i.layout == "v20_short":
                        said += f"dirlist: {p}: The input ended early: {i.whole} of 200 entries were read whole.\n"
                    if i.unlike:
                        said += f"dirlist: {p}: Warning: {i.unlike} of 200 entries do not look like 2.0 entries.\n"
                    self.assertEqual(r.stderr, said)
                    if i.layout == "v11b":
                        # The slots of the 1.1B file, the padding no part of them.
                        old = Path(tmp) / "EXACT.11B"
                        old.write_bytes(inputs.OLD)
                        self.assertEqual((used, rows), listing(old, "--all")[1:])
                        continue
                    # Slots held in part have their missing bytes zero; those
                    # the file holds no byte of are not in it.
                    present = [k + 1 for k in range(SLOTS) if HEADER + SIZE20 * k < len(i.data)]
                    want = expected20(i.data[:inputs.FILE20].ljust(inputs.FILE20, b"\0"))
                    self.assertEqual({k: v for k, v in rows.items() if v and v != "missing"},
                                     {k: v for k, v in want.items() if k in present})
                    self.assertEqual([k for k, v in rows.items() if v == "missing"],
                                     [k for k in range(1, SLOTS + 1) if k not in present])
                    self.assertEqual(used, sum(k in present for k in want))

    def test_short_files_of_every_header(self):
        # Below 23,050 bytes only a 1.1B file is not a 2.0 one: a zero header
        # of another size (past 15,360, the end of a transfer's padding), or
        # any header of 15,050 bytes, is a 2.0 file cut short; its zero
        # slots do not look like 2.0 entries.
        with tempfile.TemporaryDirectory() as tmp:
            for size, head in ((1, b""), (250, b""), (15049, b""), (15361, b""), (23049, b""),
                               (15050, b"\x01"), (15050, bytes(249) + b"\x80")):
                with self.subTest(size=size, head=head[-1:]):
                    p = Path(tmp) / f"F{size}-{len(head)}.DIR"
                    p.write_bytes(head + bytes(size - len(head)))
                    r = run(p)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(r.stdout.startswith(f"{p}: 2.0 dialing directory, "), r.stdout)
                    whole = max(0, size - HEADER) // SIZE20
                    held = -(-max(0, size - HEADER) // SIZE20)
                    warned = f"dirlist: {p}: Warning: {held} of 200 entries do not look like 2.0 entries.\n"
                    self.assertEqual(r.stderr, f"dirlist: {p}: The input ended early: {whole} "
                                               "of 200 entries were read whole.\n" + (warned if held else ""))


class NotADirectory(unittest.TestCase):
    def test_unreadable(self):
        with tempfile.TemporaryDirectory() as tmp:
            for label, path in (("missing", Path(tmp) / "NONE.DIR"), ("directory", Path(tmp))):
                with self.subTest(label):
                    r = run(path)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertRegex(r.stderr, rf"^dirlist: {re.escape(str(path))}: \S")

    def test_device(self):
        # As dirdown refuses it: /dev/zero would list as zeros, a terminal
        # wait on the keyboard. A pipe is still read.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        for path in ("/dev/null", "/dev/zero", os.ttyname(slave)):
            with self.subTest(path):
                r = run(path, timeout=20)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertEqual(r.stderr, f"dirlist: {path}: a device, not a file: nothing listed\n")
        sample = (SOURCE / "samples" / "CORVDR.DIR").read_bytes()
        r = subprocess.run([str(DIRLIST), "/dev/stdin"], input=sample, capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"/dev/stdin: 2.0 dialing directory", r.stdout)

    def test_usage(self):
        for args in ((), ("A.DIR", "B.DIR"), ("--wide", "A.DIR")):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn("Usage: dirlist [--all] [--csv[=OUT.csv] | --xlsx OUT.xlsx] FILE", r.stderr)
                self.assertEqual(r.stdout, "")
        r = run("--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("Usage: dirlist [--all] [--csv[=OUT.csv] | --xlsx OUT.xlsx] FILE", r.stdout)

    def test_failed_write_is_reported(self):
        with tempfile.TemporaryDirectory() as tmp:
            p = Path(tmp) / "CORVDR.DIR"
            p.write_bytes(file20(FIXTURE20))
            with open("/dev/full", "w") as full:
                r = subprocess.run([str(DIRLIST), str(p)], stdout=full, stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 2)
            self.assertIn("dirlist: writing the listing:", r.stderr)


class NamedOutputs(unittest.TestCase):
    """The workbook and the CSV to a named file: put in place whole by the
    replace that dirdown's CORVDR1.DIR has (the kinds of file, in the table
    of tests/kinds.py), or not at all; never the input."""

    OUTPUTS = (("--xlsx", "OUT.xlsx"), ("--csv=", "OUT.csv"))

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = Path(self.tmp.name)
        self.input = self.dir / "IN.DIR"
        self.input.write_bytes(inputs.SAMPLE)  # a real 2.0 file: no warning on stderr
        # The library's own folder goes here: it must be gone again.
        self.scratch = self.dir / "scratch"
        self.scratch.mkdir()

    def args(self, option, out):
        return [option, str(out)] if option == "--xlsx" else [option + str(out)]

    def test_the_csv_as_on_stdout(self):
        want = subprocess.run([str(DIRLIST), "--csv", "--all", str(self.input)], capture_output=True,
                              check=True).stdout
        out = self.dir / "OUT.csv"
        for old in (None, b"an old file, longer than nothing" * 1000):
            with self.subTest(old=bool(old)):
                if old:
                    out.write_bytes(old)
                r = subprocess.run([str(DIRLIST), "--all", f"--csv={out}", str(self.input)], capture_output=True)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assertEqual(out.read_bytes(), want)
        r = run("--csv=", self.input)
        self.assertEqual((r.returncode, r.stdout), (1, ""), "an empty name is no option")

    def test_the_input_itself_is_refused(self):
        os.link(self.input, self.dir / "HARD.DIR")
        os.symlink("IN.DIR", self.dir / "SYM.DIR")
        data = self.input.read_bytes()
        for option, _ in self.OUTPUTS:
            for name in ("IN.DIR", "./IN.DIR", str(self.input), "HARD.DIR", "SYM.DIR"):
                with self.subTest(option=option, output=name):
                    r = subprocess.run([str(DIRLIST), *self.args(option, name), "IN.DIR"], capture_output=True,
                                       text=True, cwd=self.dir)
                    self.assertEqual((r.returncode, r.stdout), (2, ""))
                    self.assertEqual(r.stderr, f"dirlist: {name}: the input file itself: nothing written\n")
                    self.assertEqual(self.input.read_bytes(), data)
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                     ["HARD.DIR", "IN.DIR", "SYM.DIR", "scratch"])

    def test_a_signal_while_an_output_is_made(self):
        # The shim raises it in the replace's first write (the library's
        # writes go through stdio, which it does not see): it waits until the
        # output is whole and in place, then ends the run, and no temporary
        # file (nor the library's folder) is left.
        shim = BUILD / "tests" / "io_shim.so"
        env = dict(os.environ, LD_PRELOAD=str(shim), TMPDIR=str(self.scratch))
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        made = {}
        for option, name in self.OUTPUTS:
            made[option] = self.dir / ("WANT" + name)
            subprocess.run([str(DIRLIST), *self.args(option, made[option]), str(self.input)], check=True)
        sheet = lambda p: zipfile.ZipFile(p).read("xl/worksheets/sheet1.xml")
        for sig in (signal.SIGTERM, signal.SIGUSR1, signal.SIGALRM):
            for option, name in self.OUTPUTS:
                for old in (None, b"the old output"):
                    with self.subTest(signal=sig.name, option=option, old=bool(old)):
                        for _, n in self.OUTPUTS:
                            (self.dir / n).unlink(missing_ok=True)
                        out = self.dir / name
                        if old:
                            out.write_bytes(old)
                        r = subprocess.run([str(DIRLIST), *self.args(option, out), str(self.input)],
                                           capture_output=True, env=dict(env, CORVANE_RAISE_IN_WRITE=str(int(sig))))
                        self.assertEqual(r.returncode, -sig, r.stderr)
                        if option == "--xlsx":
                            self.assertEqual(sheet(out), sheet(made[option]))
                        else:
                            self.assertEqual(out.read_bytes(), made[option].read_bytes())
                        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                         sorted(["IN.DIR", "scratch", name, *(p.name for p in made.values())]))
                        self.assertEqual(list(self.scratch.iterdir()), [], "the library's folder is gone")

    def test_past_the_file_size_limit(self):
        # Past `ulimit -f` (SIGXFSZ, by default the end of the run with no
        # word): one line with the system's reason, the old file kept, no
        # other file left.
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        for option, name in self.OUTPUTS:
            for old in (None, b"the old output"):
                with self.subTest(option=option, old=bool(old)):
                    for _, n in self.OUTPUTS:
                        (self.dir / n).unlink(missing_ok=True)
                    out = self.dir / name
                    if old:
                        out.write_bytes(old)
                    r = subprocess.run([str(DIRLIST), *self.args(option, out), str(self.input)], capture_output=True,
                                       text=True, env=dict(os.environ, TMPDIR=str(self.scratch)), preexec_fn=limit,
                                       timeout=20)
                    self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
                    self.assertRegex(r.stderr, rf"^dirlist: {re.escape(str(out))}: [^\n]*"
                                               rf"{re.escape(os.strerror(errno.EFBIG))}\n\Z")
                    self.assertEqual(out.read_bytes() if old else out.exists(), old or False)
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                     sorted(["IN.DIR", "scratch", *([name] if old else [])]))
                    self.assertEqual(list(self.scratch.iterdir()), [])

    def test_a_new_output_on_a_full_disk(self):
        # One line with the system's reason, and no file left: neither the
        # output nor a temporary one beside it.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("a full disk needs root and unshare")
        mnt = self.dir / "mnt"
        mnt.mkdir()
        script = ('mount -t tmpfs -o size=8k tmpfs "$1" || exit 99\n'
                  'head -c 65536 /dev/zero > "$1/FILL" 2>/dev/null\n'
                  'shift; "$@"; rc=$?\n'
                  'ls -A "${MNT}" > "${LIST}"\n'
                  'exit $rc\n')
        for option, name in self.OUTPUTS:
            with self.subTest(option=option):
                out = mnt / name
                r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(mnt), str(DIRLIST),
                                    *self.args(option, out), str(self.input)], capture_output=True, text=True,
                                   env=dict(os.environ, MNT=str(mnt), LIST=str(self.dir / "LIST.TXT"),
                                            TMPDIR=str(self.scratch)), timeout=20)
                if r.returncode == 99:
                    self.skipTest(f"no tmpfs in a private mount namespace: {r.stderr.strip()}")
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertEqual(r.stderr, f"dirlist: {out}: {os.strerror(errno.ENOSPC)}\n")
                self.assertEqual((self.dir / "LIST.TXT").read_text().split(), ["FILL"])
                self.assertEqual(list(self.scratch.iterdir()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
