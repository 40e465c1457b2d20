"""MODEVIEW.COM under DOSBox, standard output redirected to files: the report
in several video modes and machines, a full floppy, a closed handle, and
its INT 23h handler."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from dosbox import Dos, require_dosbox

DOS_DIR = Path(os.environ.get("BUILD_DIR", "build")) / "dos"

from report_model import HEAD, MODE3, report
CLUSTER = 1024  # a 360K floppy's cluster


def mtools(*args):
    return subprocess.run(list(args), check=True, capture_output=True).stdout


def full_floppy(path, slacks):
    """A 360K FAT12 image with no free cluster, holding one file per slack
    whose last cluster has that many bytes left. Returns the files' bytes."""
    mtools("mkfs.fat", "-C", str(path), "360")
    files = {}
    for i, slack in enumerate(slacks):
        files[f"F{i}.TXT"] = bytes([0x61 + i]) * (CLUSTER - slack)
    free = int(mtools("mdir", "-i", str(path), "::").decode().split("bytes free")[0]
               .split("\n")[-1].replace(" ", ""))
    pad = path.parent / "pad"
    pad.write_bytes(b"p" * (free - CLUSTER * len(files)))
    mtools("mcopy", "-i", str(path), str(pad), "::PAD.BIN")
    for name, data in files.items():
        (path.parent / name).write_bytes(data)
        mtools("mcopy", "-i", str(path), str(path.parent / name), "::" + name)
    return files


class DosRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_dosbox()
        cls.tmp = tempfile.TemporaryDirectory()
        root = Path(cls.tmp.name)

        # Appending is the way to a full disk: DOSBox 0.74 writes a new file's
        # first cluster over the root directory when none is free, and
        # reports success.
        cls.floppy = root / "FLOP.IMG"
        cls.slacks = [50, len(HEAD) - 2]  # inside line 3; just before the empty line
        cls.floppy_files = full_floppy(cls.floppy, cls.slacks)
        cls.free_before = mtools("mdir", "-i", str(cls.floppy), "::").decode()

        cls.vga = Dos(root / "vga", mounts=[f"imgmount a {cls.floppy} -t floppy"])
        cls.herc = Dos(root / "herc", machine="hercules")
        for dos in (cls.vga, cls.herc):
            for name in ("MODEVIEW.COM", "MVBREAK.COM", "VMODE.COM", "CLOSEOUT.COM"):
                dos.copy_in(DOS_DIR / name)

        s = Dos.status
        cls.vga.run(
            s("MODEVIEW > M3.TXT", "M3")
            + s("MODEVIEW A b /C 99 > ARGS.TXT", "ARGS")
            + ["VMODE 1"] + s("MODEVIEW > M1.TXT", "M1")
            + ["VMODE 3", "VMODE 50"] + s("MODEVIEW > M50.TXT", "M50")
            + ["VMODE 19"] + s("MODEVIEW > M19.TXT", "M19")
            + ["VMODE 3"] + s("MVBREAK > BRK.TXT", "BRK")
            + s("MODEVIEW >> A:F0.TXT", "F0")
            + s("MODEVIEW >> A:F1.TXT", "F1")
            + s("CLOSEOUT MODEVIEW.COM X Y > CLOSED.TXT", "CLOSED")
            + s("CLOSEOUT VMODE.COM 3", "CLOSEOK"))
        cls.herc.run(s("MODEVIEW > HERC.TXT", "HERC"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, dos, name, status, output):
        self.assertEqual((dos.rc(name), dos.read(f"{name}.TXT")), (status, output))

    def test_report_in_each_mode(self):
        cases = [
            (self.vga, "M3", MODE3),
            (self.herc, "HERC", report(7, 80, 25, "$B000")),
            (self.vga, "M1", report(1, 40, 25, "$B800")),
            (self.vga, "M50", report(3, 80, 50, "$B800")),
            (self.vga, "M19", report(19, 40, 25, "$B800")),  # graphics mode 13h
        ]
        for dos, name, expected in cases:
            with self.subTest(name):
                self.check(dos, name, 0, expected)
                self.assertEqual(dos.read(f"{name}.TXT").count(b"\r\n"), 8)

    def test_arguments_change_nothing(self):
        self.check(self.vga, "ARGS", 0, MODE3)

    def test_own_break_handler_ends_with_255(self):
        # The probe raises INT 23h after the report is out.
        self.check(self.vga, "BRK", 255, MODE3)

    def test_full_disk_is_a_short_write(self):
        self.assertIn(" 0 bytes free", self.free_before)
        for i, slack in enumerate(self.slacks):
            name = f"F{i}.TXT"
            with self.subTest(slack=slack):
                self.assertEqual(self.vga.rc(f"F{i}"), 101)
                got = mtools("mtype", "-i", str(self.floppy), "::" + name)
                self.assertEqual(got, self.floppy_files[name] + MODE3[:slack])

    def test_closed_handle_gives_dos_error_6(self):
        self.assertEqual(self.vga.rc("CLOSEOK"), 0)  # the helper passes the status on
        self.check(self.vga, "CLOSED", 6, b"")


if __name__ == "__main__":
    for name in ("MODEVIEW.COM", "MVBREAK.COM", "VMODE.COM", "CLOSEOUT.COM"):
        if not (DOS_DIR / name).exists():
            print(f"{DOS_DIR / name} is not built", file=sys.stderr)
            sys.exit(1)
    require_dosbox()
    unittest.main(verbosity=2)
