"""The start-up guards of the .COM programs under DOSBox: older DOS versions
(VER SET) and a memory block below 64 KiB (LOWMEM.COM), each refused with one
line and status 254 before the program's own code runs, and the normal run
where the machine is good enough.

DOSBox cannot emulate a processor below the 386; the 8086 path is proven by
cpu8086_test.py on the disassembly.
"""
import os
import sys
import tempfile
import unittest
from pathlib import Path

import testmain
from dosbox import Dos, require_dosbox

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
DOS_DIR = BUILD_DIR / "dos"
PROGRAMS = ("DIRDOWN", "DOTJOIN", "MODEVIEW")
REFUSED = 254
FULL = 0x1000  # paragraphs in 64 KiB
SAMPLE = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()

# A program's command line for a normal run, and what a normal run leaves.
COMMAND = {"DIRDOWN": "DIRDOWN IN.DIR {out}.DIR < KEY.TXT", "DOTJOIN": "DOTJOIN",
           "MODEVIEW": "MODEVIEW"}
# Two made-up .COM programs that only end: one through int 21h on the stack
# DOS gave it, one after moving SP into its PSP.
ENDS_ON_DOS_STACK = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])
ENDS_ON_OWN_STACK = bytes([0xBC, 0x00, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21])


def probe_name(program):
    """LOWMEM's copy under a name as long as the program's: EXEC's copy of the
    environment ends with the program's path, so its size follows the name."""
    return ("LOWMEM" + "X" * 8)[:len(program)] + ".COM"


def refusal(program, needs):
    return f"{program} needs {needs}\r\n".encode()


class Guards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_dosbox()
        cls.tmp = tempfile.TemporaryDirectory(prefix="startup-", dir=BUILD_DIR)
        cls.dos = Dos(Path(cls.tmp.name) / "c")
        for name in PROGRAMS + ("LOWMEM",):
            cls.dos.copy_in(DOS_DIR / f"{name}.COM")
        for name in PROGRAMS:
            cls.dos.copy_in(DOS_DIR / "LOWMEM.COM", probe_name(name))
        cls.dos.put("IN.DIR", SAMPLE)
        cls.dos.put("KEY.TXT", b"y")
        cls.dos.put("DOSSTACK.COM", ENDS_ON_DOS_STACK)
        cls.dos.put("OWNSTACK.COM", ENDS_ON_OWN_STACK)

        # First, how many paragraphs of LOWMEM's F its child loses to EXEC's
        # environment copy and the block's header: LOWMEM alone reports its block.
        probe = 2 * FULL
        cls.dos.run([f"LOWMEM {probe} {probe_name(n)} > {n[:6]}.BLK" for n in PROGRAMS])
        cls.lost = {n: probe - int(cls.dos.read(f"{n[:6]}.BLK").split()[0]) for n in PROGRAMS}
        cls.before = set(p.name for p in cls.dos.dir.iterdir())

        s = Dos.status
        lines = []
        for ver, tag in (("2 11", "V2"), ("1 0", "V1"), ("0 0", "V0"), ("3 0", "V3")):
            lines.append(f"VER SET {ver}")
            for n in PROGRAMS:
                lines += s(COMMAND[n].format(out=tag + n[:2]) + f" > {tag}{n[:2]}.TXT", tag + n[:2])
        lines.append("VER SET 5 0")
        for n in PROGRAMS:
            for tag, f in (("LS", FULL - 1 + cls.lost[n]), ("LF", FULL + cls.lost[n]), ("LL", 2000)):
                command = COMMAND[n].format(out=tag + n[:2]).replace(n, n + ".COM", 1)
                lines += s(f"LOWMEM {f} {command} > {tag}{n[:2]}.TXT", tag + n[:2])
        lines += s("LOWMEM 2000 DOSSTACK.COM", "BAD") + s("LOWMEM 2000 OWNSTACK.COM", "GOOD")
        cls.dos.run(lines)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def result(self, case):
        return self.dos.rc(case), self.dos.read(f"{case}.TXT")

    def assert_runs(self, case, program):
        status, out = self.result(case)
        self.assertEqual(status, 0, out)
        if program == "DIRDOWN":
            self.assertIn(f"{case}.DIR created!".encode(), out)
            self.assertEqual(len(self.dos.read(f"{case}.DIR")), 15050)
        elif program == "MODEVIEW":
            self.assertTrue(out.startswith(b"Modeview V1.0\r\n"), out)
        else:
            self.assertEqual(out, b"")

    def assert_refused(self, case, program, needs):
        self.assertEqual(self.result(case), (REFUSED, refusal(program, needs)))
        self.assertFalse(self.dos.exists(f"{case}.DIR"))

    def test_dos_version(self):
        needs = {"DIRDOWN": 3, "DOTJOIN": 2, "MODEVIEW": 2}
        # VER SET 0 0 gives AL = 0, as DOS 1 answers AH=30h.
        for tag, version in (("V0", 0), ("V1", 1), ("V2", 2), ("V3", 3)):
            for n in PROGRAMS:
                with self.subTest(version=version, program=n):
                    if version < needs[n]:
                        self.assert_refused(tag + n[:2], n, f"DOS {needs[n]}.0")
                    else:
                        self.assert_runs(tag + n[:2], n)

    def test_memory_block(self):
        for n in PROGRAMS:
            with self.subTest(n):
                self.assert_refused("LS" + n[:2], n, "64 KiB")  # one paragraph short
                self.assert_refused("LL" + n[:2], n, "64 KiB")  # SP lies past the block
                self.assert_runs("LF" + n[:2], n)

    def test_refusals_touch_nothing(self):
        # No file but the redirected output and the statuses; the input as it was.
        made = set(p.name for p in self.dos.dir.iterdir()) - self.before
        self.assertEqual({m for m in made if not m.endswith((".TXT", ".RC"))},
                         {f"{tag}DI.DIR" for tag in ("V3", "LF")})
        self.assertEqual(self.dos.read("IN.DIR"), SAMPLE)

    def test_lowmem_sees_a_stack_past_the_block(self):
        # The canary past the block: changed by a program that pushes on the
        # stack DOS gave it (252), intact for one that moves SP first.
        self.assertEqual((self.dos.rc("BAD"), self.dos.rc("GOOD")), (252, 0))


if __name__ == "__main__":
    for name in PROGRAMS + ("LOWMEM",):
        if not (DOS_DIR / f"{name}.COM").exists():
            print(f"{DOS_DIR / name}.COM is not built", file=sys.stderr)
            sys.exit(1)
    require_dosbox()
    testmain.run("start-up guards under DOSBox")
