"""End to end on the native dotjoin: the PC's first megabyte as the file that
PC_MEMORY names, read and written in place."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
PROGRAM = BUILD / "dotjoin"

MB = 1 << 20
COLOR, MONO = 0xB8000, 0xB0000


def image(rows, mode=3, cols=80, rows_m1=None, size=MB, attr=lambda i: (i * 7 + 3) & 0xFF, fill=None):
    """A memory image with BIOS bytes and a text screen of the given rows."""
    m = bytearray(size if fill is None else fill * (size // len(fill)))
    m[0x449], m[0x44A], m[0x44B] = mode, cols, 0x01  # high byte of the columns set: never read
    m[0x484] = len(rows) - 1 if rows_m1 is None else rows_m1
    base = MONO if mode == 7 else COLOR
    cells = cols * (m[0x484] + 1)
    for i in range(cells):
        r, c = divmod(i, cols)
        ch = rows[r][c] if r < len(rows) and c < len(rows[r]) else " "
        m[base + 2 * i] = ord(ch) if isinstance(ch, str) else ch
        m[base + 2 * i + 1] = attr(i)
    return m


def chars(m, base, cols, nrows):
    return [bytes(m[base + 2 * (r * cols): base + 2 * ((r + 1) * cols): 2]).decode("latin-1")
            for r in range(nrows)]


LISTING = [
    " Directory of C:\\",
    "",
    "LONGNAME ZIP              5,000 22-12-2026  2:04",
    "A        ZIP                 12 22-12-2026  2:04",
    "README   TXT                300 22-12-2026  2:04",
    "MY FILE  ZIP                  1 22-12-2026  2:04",
    "         ZIP              no name",
    "LOWER    zip                  1 22-12-2026  2:04",
] + [""] * 16 + ["BOTTOM   ZIP   the bottom row"]
JOINED = list(LISTING)
JOINED[2] = "LONGNAME.ZIP" + LISTING[2][12:]
JOINED[3] = "A.ZIP       " + LISTING[3][12:]
JOINED[5] = "MY FILE.ZIP " + LISTING[5][12:]


class NativeDotjoin(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = Path(self.tmp.name) / "PC.MEM"

    def tearDown(self):
        self.tmp.cleanup()

    def run_dotjoin(self, *args, mem=True, env_value=None):
        env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
        if mem:
            env["PC_MEMORY"] = str(self.path) if env_value is None else env_value
        return subprocess.run([str(PROGRAM), *args], env=env, capture_output=True, timeout=30)

    def assert_only_chars_changed(self, before, after, base, expected_rows, cols):
        """Everything but the character bytes of the screen is as before, and
        those read as expected."""
        want = bytearray(before)
        for r, text in enumerate(expected_rows):
            for c, ch in enumerate(text.ljust(cols)):
                want[base + 2 * (r * cols + c)] = ord(ch)
        self.assertEqual(len(after), len(before))
        if after != want:
            got = chars(after, base, cols, len(expected_rows))
            self.assertEqual(got, [t.ljust(cols) for t in expected_rows])
            diff = next(i for i in range(len(want)) if want[i] != after[i])
            self.fail(f"byte {diff:#x} changed outside the character bytes")

    def test_joins_the_listing_rows(self):
        before = image(LISTING)
        self.path.write_bytes(before)
        p = self.run_dotjoin()
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))
        want = JOINED
        self.assert_only_chars_changed(before, self.path.read_bytes(), COLOR, want, 80)

    def test_arguments(self):
        rows = ["README   TXT   1", "NOTES    TXT   2", "PROG     H     3", "LONGNAME ZIP   4",
                "X           TXT", "", ""]
        joined_txt = ["README.TXT     1", "NOTES.TXT      2"] + rows[2:]
        cases = [
            (["txt"], joined_txt),
            (["Txt", "10"], joined_txt),
            (["tXtRA", "$a", "ignored"], joined_txt),
            (["txt 10"], joined_txt),  # one argument holding both words
            ([" zip"], rows[:3] + ["LONGNAME.ZIP   4"] + rows[4:]),
            (["\tzip", ""], rows[:3] + ["LONGNAME.ZIP   4"] + rows[4:]),
            (["h"], rows[:2] + ["PROG.H         3"] + rows[3:]),
            (["TXT", "13"], rows[:4] + ["X.TXT          "] + rows[5:]),
            (["TXT", "-243"], rows[:4] + ["X.TXT          "] + rows[5:]),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                before = image(rows)
                self.path.write_bytes(before)
                p = self.run_dotjoin(*args)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assert_only_chars_changed(before, self.path.read_bytes(), COLOR, want, 80)

    def test_mode_7_uses_the_mono_buffer(self):
        before = image(LISTING, mode=7)
        # the colour buffer holds a listing too, and must stay as it is
        colour = image(LISTING, mode=3)
        before[COLOR:COLOR + 4000] = colour[COLOR:COLOR + 4000]
        self.path.write_bytes(before)
        p = self.run_dotjoin()
        self.assertEqual(p.returncode, 0)
        want = JOINED
        self.assert_only_chars_changed(before, self.path.read_bytes(), MONO, want, 80)

    def test_forty_columns_and_other_modes(self):
        for mode in (1, 0x13, 0xFF):  # every mode but 7 has its buffer at B800h
            with self.subTest(mode=mode):
                rows = ["GAME     ZIP   40 col", "", "", "TAIL     ZIP"]
                before = image(rows, mode=mode, cols=40)
                self.path.write_bytes(before)
                self.assertEqual(self.run_dotjoin().returncode, 0)
                want = ["GAME.ZIP       40 col"] + rows[1:]
                self.assert_only_chars_changed(before, self.path.read_bytes(), COLOR, want, 40)

    def test_invalid_column_touches_nothing(self):
        for col in ("12x", "x", "$", "+", "9.5", "2147483648", "-2147483648", "$100000000"):
            with self.subTest(column=col):
                before = image(LISTING)
                self.path.write_bytes(before)
                p = self.run_dotjoin("zip", col)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (2, b"", b""))
                self.assertEqual(self.path.read_bytes(), before)
        # Nothing of the screen is reached: no memory image is needed for it.
        p = self.run_dotjoin("zip", "12x", mem=False)
        self.assertEqual((p.returncode, p.stderr), (2, b""))

    def assert_unreachable(self, p, words):
        self.assertEqual(p.returncode, 3)
        self.assertEqual(p.stdout, b"")
        err = p.stderr.decode("latin-1")
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith("dotjoin: "), err)
        for w in words:
            self.assertIn(w, err)

    def test_no_memory_image(self):
        self.assert_unreachable(self.run_dotjoin(mem=False), ["PC_MEMORY"])
        self.assert_unreachable(self.run_dotjoin(env_value=""), ["PC_MEMORY"])
        missing = Path(self.tmp.name) / "NONE.MEM"
        self.assert_unreachable(self.run_dotjoin(env_value=str(missing)), ["No such file"])
        self.assertFalse(missing.exists())  # never created
        self.assert_unreachable(self.run_dotjoin(env_value=self.tmp.name), [])

    def test_image_too_short(self):
        full = image(LISTING)
        # 25 rows of 80, c = 9: the pass may reach up to row 23's column 11,
        # cell 23 * 80 + 11.
        needed = COLOR + 2 * (23 * 80 + 12)
        for size in (0, 0x449, 0x484, 0x485, COLOR, needed - 1):
            with self.subTest(size=size):
                before = full[:size]
                self.path.write_bytes(before)
                self.assert_unreachable(self.run_dotjoin(), ["too short"])
                self.assertEqual(self.path.read_bytes(), before)
        # Just long enough: the listing is joined, the file not grown.
        self.path.write_bytes(full[:needed])
        self.assertEqual(self.run_dotjoin().returncode, 0)
        after = self.path.read_bytes()
        self.assertEqual(len(after), needed)
        self.assertEqual(chars(after, COLOR, 80, 3)[2][:16], "LONGNAME.ZIP    ")

    def test_read_only_image(self):
        # The pass writes the screen: an image that cannot be opened for
        # writing is refused before anything is read from it.
        folder = Path(tempfile.mkdtemp(prefix="dotjoin-ro-", dir=BUILD))
        path = folder / "PC.MEM"
        before = image(LISTING)
        path.write_bytes(before)
        flag = lambda f: subprocess.run(["chattr", f, str(path)], capture_output=True).returncode == 0
        self.addCleanup(lambda: (flag("-i"), path.unlink(), folder.rmdir()))
        if not flag("+i"):
            self.skipTest("chattr +i fails here (needs root and a file system that keeps it)")
        self.assert_unreachable(self.run_dotjoin(env_value=str(path)), ["Operation not permitted"])
        self.assertEqual(path.read_bytes(), before)

    def test_more_than_255_arguments(self):
        # The argument count is a byte: 256 or 512 arguments must not count as
        # none (the defaults, ZIP at 10). Empty arguments hold no word.
        rows = ["README   TXT   1", "LONGNAME ZIP   4", "", ""]
        for n in (256, 300, 512):
            with self.subTest(arguments=n):
                before = image(rows)
                self.path.write_bytes(before)
                p = self.run_dotjoin("txt", "10", *[""] * (n - 2))
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assert_only_chars_changed(before, self.path.read_bytes(), COLOR,
                                               ["README.TXT     1"] + rows[1:], 80)

    def test_rows_byte_zero_needs_no_cell(self):
        # One row: no row is examined, so only the BIOS bytes are needed. The
        # image holds the rows byte, so the 25 rows DOTJOIN.COM takes without
        # an EGA BIOS never apply here.
        before = image(["NAME     ZIP"])[:0x485]
        self.path.write_bytes(before)
        p = self.run_dotjoin()
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(self.path.read_bytes(), before)


if __name__ == "__main__":
    if not PROGRAM.exists():
        print(f"{PROGRAM} is not built", file=sys.stderr)
        sys.exit(1)
    unittest.main()
