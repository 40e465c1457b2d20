"""End to end on DOTJOIN.COM under DOSBox, on listings that DOSBox's own DIR
writes. Each case dumps the screen right before and right after DOTJOIN, in
the same batch, and compares the two dumps."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

from dosbox import Dos, Screen

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
DOS_DIR = BUILD / "dos"
ESC = "\x1b"

# In a folder of their own, so that the dumps the batch writes stay out of
# the listing.
FILES = {"LONGNAME.ZIP": 5000, "A.ZIP": 12, "README.TXT": 300, "GAME.COM": 9000, "MY.COM": 7}

# Columns 0 to 11 of DIR's rows, before and after the join.
JOINS = {
    "zip": {"LONGNAME ZIP": "LONGNAME.ZIP", "A        ZIP": "A.ZIP       "},
    "txt": {"README   TXT": "README.TXT  "},
    "com": {"GAME     COM": "GAME.COM    ", "MY       COM": "MY.COM      "},
    "colour": {"COLOR    ZIP": "COLOR.ZIP   ", "LONGNAME ZIP": "LONGNAME.ZIP", "A        ZIP": "A.ZIP       "},
}


def case(name, command, before=()):
    """Batch lines: the screen set up, DIR of the files, a dump, the command and its
    status, a dump."""
    return [*before, "DIR L", f"SCRDUMP {name}A.BIN", *Dos.status(command, name), f"SCRDUMP {name}B.BIN"]


class DosboxDotjoin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def dos(self, folder, machine=None):
        d = Dos(Path(self.tmp.name) / folder, machine=machine)
        for tool in ("DOTJOIN", "DOTJ23", "SCRDUMP", "VMODE"):
            d.copy_in(DOS_DIR / f"{tool}.COM")
        (d.dir / "L").mkdir()
        for name, size in FILES.items():
            d.put(f"L/{name}", b"x" * size)
        return d

    def dumps(self, d, name):
        return Screen(d.read(f"{name}A.BIN")), Screen(d.read(f"{name}B.BIN"))

    def assert_joined(self, before, after, joins, mode=None):
        """after is before with exactly the rows in joins rewritten: mode,
        size and every attribute byte as they were."""
        self.assertEqual((after.mode, after.cols, after.rows_m1), (before.mode, before.cols, before.rows_m1))
        if mode is not None:
            self.assertEqual(before.mode, mode)
        self.assertEqual(after.attrs(), before.attrs())
        seen = set()
        for r, (old, new) in enumerate(zip(before.rows(), after.rows())):
            head = old[:12].decode("cp437")
            if head in joins and r < before.rows_m1:
                seen.add(head)
                self.assertEqual(new.decode("cp437"), joins[head] + old[12:].decode("cp437"), f"row {r}")
            else:
                self.assertEqual(new, old, f"row {r}")
        self.assertEqual(seen, set(joins), "the listing lacks rows the case expects:\n" + before.text())

    def test_colour_machine(self):
        d = self.dos("vga")
        filler = [f"echo filler {i}" for i in range(30)]
        d.run([
            *case("DEF", "DOTJOIN", ["cls"]),
            *case("TXT", "DOTJOIN txt", ["cls"]),
            *case("COM", "DOTJOIN com $A", ["cls"]),
            *case("SPC", "DOTJOIN   zip    10   ignored", ["cls"]),
            # a row in colour: its attribute bytes differ from the others'
            *case("COL", "DOTJOIN Zipper -246", ["cls", f"echo {ESC}[44;33mCOLOR    ZIP  coloured{ESC}[0m"]),
            *case("OFF", "DOTJOIN zip 11", ["cls"]),
            *case("BAD", "DOTJOIN zip 12x", ["cls"]),
            *case("BIG", "DOTJOIN zip 2147483648", ["cls"]),
            # 50 rows: the listing lies below row 25
            *case("R50", "DOTJOIN", ["cls", "VMODE 50", *filler]),
            # mode 1, 40 columns: DIR's rows wrap onto a second screen row
            *case("C40", "DOTJOIN", ["VMODE 1"]),
            *Dos.status("DOTJ23", "J23"),
        ])
        cases = {"DEF": JOINS["zip"], "TXT": JOINS["txt"], "COM": JOINS["com"], "SPC": JOINS["zip"],
                 "COL": JOINS["colour"]}
        for name, joins in cases.items():
            with self.subTest(case=name):
                self.assertEqual(d.rc(name), 0)
                self.assert_joined(*self.dumps(d, name), joins, mode=3)
        with self.subTest(case="COL attributes"):
            before, _ = self.dumps(d, "COL")
            self.assertGreater(len(set(before.attrs())), 1)
        with self.subTest(case="one column off"):
            self.assertEqual(d.rc("OFF"), 0)
            before, after = self.dumps(d, "OFF")
            self.assertEqual(after.cells, before.cells)
        for name in ("BAD", "BIG"):
            with self.subTest(case=name):
                self.assertEqual(d.rc(name), 2)
                before, after = self.dumps(d, name)
                self.assertEqual(after.cells, before.cells)
        with self.subTest(case="50 rows"):
            self.assertEqual(d.rc("R50"), 0)
            before, after = self.dumps(d, "R50")
            self.assertEqual(before.rows_m1, 49)
            listed = [r for r, row in enumerate(before.rows()) if row.startswith(b"LONGNAME ZIP")]
            self.assertTrue(listed and listed[0] >= 25, before.text())
            self.assert_joined(before, after, JOINS["zip"], mode=3)
        with self.subTest(case="40 columns"):
            self.assertEqual(d.rc("C40"), 0)
            before, after = self.dumps(d, "C40")
            self.assertEqual((before.mode, before.cols), (1, 40))
            self.assert_joined(before, after, JOINS["zip"])
        with self.subTest(case="INT 23h"):
            self.assertEqual(d.rc("J23"), 255)

    def test_hercules_mode_7(self):
        d = self.dos("herc", machine="hercules")
        d.run([*case("MONO", "DOTJOIN", ["cls"]), *case("MTXT", "DOTJOIN TXT 10", ["cls"])])
        for name, joins in (("MONO", JOINS["zip"]), ("MTXT", JOINS["txt"])):
            with self.subTest(case=name):
                self.assertEqual(d.rc(name), 0)
                self.assert_joined(*self.dumps(d, name), joins, mode=7)


if __name__ == "__main__":
    if not (DOS_DIR / "DOTJOIN.COM").exists():
        print("SKIP: the DOS programs are not built (CORVANE_DOS is off)")
        sys.exit(77)
    unittest.main()
