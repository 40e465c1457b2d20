"""DIRDOWN.COM at DOSBox's prompt in a real window, keys typed as a person
types them: the command line, then one key at the prompt, then the next
commands. The screen, read back by SCRDUMP.COM typed as a command, must show
the echo on its own line and a clean shell line after the run (no byte of an
extended key left for the shell), and Ctrl-C must leave every file as it was.
"""
import os
import shutil
import struct
import tempfile
import unittest
from pathlib import Path

import dirmodel as m
import testmain
from xdosbox import XDos, require_tools

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
DOS_DIR = BUILD_DIR / "dos"
SHOT = BUILD_DIR / "dirdown-window.png"  # the README's picture is a copy of this one
PROMPT = "Press Ctrl-C to abort, any other key to begin..."
OLD_FALLBACK = bytes(range(256)) * 60  # an existing CORVDR1.DIR

# name, how the key is pressed, what the line below the prompt shows
KEYS = [
    ("LETTER", ("type", "y"), "y"),
    ("ENTER", ("key", "Return"), ""),
    ("SPACE", ("key", "space"), ""),
    ("F1", ("key", "F1"), ""),  # 00h 3Bh: the 3Bh is a ";" if left behind
    ("UP", ("key", "Up"), ""),  # 00h 48h
    ("CTRLC", ("key", "ctrl+c"), "^C"),
]


class DirdownWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("DIRDOWN", "SCRDUMP"):
            if not (DOS_DIR / f"{tool}.COM").exists():
                raise AssertionError(f"{tool}.COM was not built")
        cls.top = Path(tempfile.mkdtemp(prefix="dirdown-window-", dir=BUILD_DIR))
        cls.sample = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
        cls.dos = XDos(cls.top / "C")
        for tool in ("DIRDOWN", "SCRDUMP"):
            cls.dos.copy_in(DOS_DIR / f"{tool}.COM")
        cls.dos.put("SAMPLE.DIR", cls.sample)
        cls.dos.put("EXIST.DIR", b"an existing target")
        cls.results = {}
        try:
            cls.dos.start()
            for name, press, _ in KEYS:
                cls.results[name] = cls.run_case(name, press)
        finally:
            cls.dos.stop()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    @classmethod
    def run_case(cls, name, press):
        """One run at the prompt; returns the screen after it, the status
        file's text (None if the shell never ran RC.BAT) and CORVDR1.DIR."""
        d = cls.dos
        d.put(m.FALLBACK, OLD_FALLBACK)
        d.command("CLS")
        d.command("DIRDOWN SAMPLE.DIR EXIST.DIR")
        if press[0] == "type":
            d.type(press[1])
        else:
            d.key(press[1])
        d.command(f"RC.BAT {name}.RC")
        screen = d.screen(name)
        if name == "CTRLC":
            d.shot(SHOT)
        rc = d.read(f"{name}.RC") if d.exists(f"{name}.RC") else None
        return screen, rc, d.read(m.FALLBACK)

    def lines_after_prompt(self, screen):
        rows = [r.decode("cp437").rstrip() for r in screen.rows()]
        self.assertIn(PROMPT, rows, screen.text())
        at = len(rows) - 1 - rows[::-1].index(PROMPT)
        return rows[at + 1:at + 6]

    def test_keys_at_the_prompt(self):
        for name, _, echo in KEYS:
            with self.subTest(name):
                screen, rc, fallback = self.results[name]
                shell = f"C:\\>RC.BAT {name}.RC"
                if name == "CTRLC":
                    expect = [echo, "", shell, f"C:\\>SCRDUMP {name}.BIN", ""]
                else:
                    expect = [echo, f"{m.FALLBACK} created!", "", shell, f"C:\\>SCRDUMP {name}.BIN"]
                self.assertEqual(self.lines_after_prompt(screen), expect, screen.text())
                self.assertEqual(rc, b"%d\r\n" % (130 if name == "CTRLC" else 0), "the status")
                if name == "CTRLC":
                    self.assertEqual(fallback, OLD_FALLBACK, "CORVDR1.DIR survives Ctrl-C byte for byte")
                else:
                    self.assertEqual(fallback, m.convert_file(self.sample)[0])

    def test_inputs_unchanged(self):
        self.assertEqual(self.dos.read("SAMPLE.DIR"), self.sample)
        self.assertEqual(self.dos.read("EXIST.DIR"), b"an existing target")

    def test_window_picture(self):
        data = SHOT.read_bytes()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        self.assertEqual((width, height), (640, 400), "the DOSBox window of an 80 x 25 text screen")


if __name__ == "__main__":
    require_tools()  # or end here, skipped
    testmain.run("dirdown in a DOSBox window")
