"""End-to-end tests of DIRDOWN.COM under DOSBox, in one DOSBox start.

Every case runs in a folder of its own on drive C:, with standard output
redirected to a file and its exit status kept. Where the native program can
run the same case, it runs it too, and the DOS program's output file and
standard output must equal the native program's byte for byte; each case
is also checked against dirmodel. The failure cases that the native
program cannot bring about (HOOK21, a full floppy, read-only files,
wildcards) are in tests/dos_cases, on both emulators.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

import dirmodel as m
import testmain
from dosbox import Dos, require_dosbox

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
NATIVE = BUILD_DIR / "dirdown"
COM = BUILD_DIR / "dos" / "DIRDOWN.COM"


def listing(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


class DosCase:
    """One run: its folder (8.3, upper case), the files put there, the DOS
    command tail and, when the native program can run the same thing, its
    arguments (None: DOS only). key None means stdin is not redirected; a
    key with a drive names its file as it stands."""

    def __init__(self, name, args, files=None, native=(), key="KEY.TXT", dirs=()):
        self.name, self.args, self.files = name, args, dict(files or {})
        self.native = args.split() if native == () else native
        self.key, self.dirs = key, dirs


class DirdownDos(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for p in (COM, NATIVE):
            if not p.exists():
                raise AssertionError(f"{p} was not built")
        cls.top = Path(tempfile.mkdtemp(prefix="dirdown-dos-", dir=BUILD_DIR))
        cls.sample = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
        cls.short = cls.sample[:250 + 114 * 3 + 50]
        cls.edge = m.edge_file()
        cls.cases = cls.make_cases()
        try:
            cls.run_dos()
            cls.run_native()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    @classmethod
    def make_cases(cls):
        s = cls.sample
        return {c.name: c for c in [
            DosCase("USAGE0", ""),
            DosCase("USAGE1", "SAMPLE.DIR", {"SAMPLE.DIR": s}),
            DosCase("USAGE3", "SAMPLE.DIR A.DIR B.DIR", {"SAMPLE.DIR": s}),
            DosCase("MISSING", "NOPE.DIR OUT.DIR"),
            DosCase("MISSLC", r"nope\x.dir OUT.DIR", native=None),  # named exactly as typed
            DosCase("INDIR", "SUBD OUT.DIR", dirs=["SUBD"]),
            DosCase("SAMPLE", "  SAMPLE.DIR  OUT.DIR ", {"SAMPLE.DIR": s}),
            DosCase("EDGE", "EDGE.DIR OUT.DIR", {"EDGE.DIR": cls.edge}),
            DosCase("SHORT", "SHORT.DIR OUT.DIR", {"SHORT.DIR": cls.short}),
            DosCase("TINY", "TINY.DIR OUT.DIR", {"TINY.DIR": s[:100]}),
            DosCase("EMPTY", "EMPTY.DIR OUT.DIR", {"EMPTY.DIR": b""}),
            DosCase("LONG", "LONG.DIR OUT.DIR", {"LONG.DIR": s + b"\x99" * 777}),
            DosCase("EXIST", "SAMPLE.DIR EXIST.DIR", {"SAMPLE.DIR": s, "EXIST.DIR": b"old"}),
            DosCase("SUBEXIST", r"SAMPLE.DIR SUB\OLD.DIR", {"SAMPLE.DIR": s, "SUB/OLD.DIR": b"old"},
                    native=["SAMPLE.DIR", "SUB/OLD.DIR"]),
            DosCase("REPLACE", "SAMPLE.DIR EXIST.DIR",
                    {"SAMPLE.DIR": s, "EXIST.DIR": b"old", m.FALLBACK: b"\xee" * 40000}),
            DosCase("SAMEARG", "SAMPLE.DIR SAMPLE.DIR", {"SAMPLE.DIR": s}),
            DosCase("OUTDIR", "SAMPLE.DIR OUTD", {"SAMPLE.DIR": s}, dirs=["OUTD"]),
            DosCase("BADPATH", r"SAMPLE.DIR NODIR\OUT.DIR", {"SAMPLE.DIR": s},
                    native=["SAMPLE.DIR", "NODIR/OUT.DIR"]),
            DosCase("SELF", "CORVDR1.DIR EXIST.DIR", {m.FALLBACK: s, "EXIST.DIR": b"old"}),
            # DOS only: other spellings of the same file, for the canonical name.
            DosCase("SELFLC", "corvdr1.dir EXIST.DIR", {m.FALLBACK: s, "EXIST.DIR": b"old"}, native=None),
            DosCase("SELFPATH", r"C:\SELFPATH\CORVDR1.DIR EXIST.DIR", {m.FALLBACK: s, "EXIST.DIR": b"old"},
                    native=None),
            DosCase("NOKEY", "SAMPLE.DIR OUT.DIR", {"SAMPLE.DIR": s}, key="NOKEY.TXT"),
            DosCase("NULKEY", "SAMPLE.DIR EXIST.DIR", {"SAMPLE.DIR": s, "EXIST.DIR": b"old"}, key="NUL"),
            DosCase("CTRLC", "SAMPLE.DIR EXIST.DIR",
                    {"SAMPLE.DIR": s, "EXIST.DIR": b"old", m.FALLBACK: b"\xee" * 40000}, key="CTRLC.TXT"),
            DosCase("CUT", "CUT.DIR OUT.DIR", {"CUT.DIR": s[:15050]}),
            # Standard input from a file on drive E: (drive number 4, which has
            # the bit that NUL's device word has): a file all the same.
            DosCase("KEYONE", "SAMPLE.DIR OUT.DIR", {"SAMPLE.DIR": s}, key=r"E:\KEY.TXT"),
        ]}

    @classmethod
    def lay_out(cls, root, case):
        folder = root / case.name
        folder.mkdir(parents=True)
        for d in case.dirs:
            (folder / d).mkdir()
        for name, data in case.files.items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(data)
        return folder

    @classmethod
    def run_dos(cls):
        mounts = []
        drive_e = cls.top / "E"
        drive_e.mkdir()
        (drive_e / "KEY.TXT").write_bytes(b"x")
        mounts.append(f"mount e {drive_e}")
        cls.dos = Dos(cls.top / "C", mounts=mounts)
        cls.dos.copy_in(COM, "DIRDOWN.COM")
        cls.dos.put("KEY.TXT", b"x")
        cls.dos.put("NOKEY.TXT", b"")
        cls.dos.put("CTRLC.TXT", b"\x03x")
        lines = []
        for case in cls.cases.values():
            cls.lay_out(cls.dos.dir, case)
            stdin = "" if not case.key else " < NUL" if case.key == "NUL" else \
                f" < {case.key}" if ":" in case.key else f" < C:\\{case.key}"
            lines += [f"cd \\{case.name}"]
            lines += [f"C:\\DIRDOWN.COM {case.args}{stdin} > C:\\{case.name}.OUT",
                      f"call C:\\RC.BAT C:\\{case.name}.RC", "cd \\"]
        cls.dos.run(lines)

    @classmethod
    def run_native(cls):
        cls.native = {}
        root = cls.top / "native"
        for case in cls.cases.values():
            if case.native is None:
                continue
            folder = cls.lay_out(root, case)
            key = b"" if case.key == "NUL" else b"x" if ":" in case.key else (cls.dos.dir / case.key).read_bytes()
            r = subprocess.run([str(NATIVE), *case.native], input=key, capture_output=True,
                               cwd=folder, timeout=20)
            cls.native[case.name] = (r.returncode, r.stdout, folder)

    # Helpers for the checks.

    def result(self, name):
        return self.dos.rc(name), self.dos.read(f"{name}.OUT"), self.dos.dir / name

    def native_stdout_as_dos(self, case):
        """The native stdout with the native spelling of the arguments put
        back to the DOS spelling."""
        out = self.native[case.name][1]
        for n, d in zip(case.native, case.args.split()):
            if n != d:
                out = out.replace(n.encode(), d.encode())
        return out

    def check(self, name, status, stdout_tail, made=None, source=None, left=None, native=None):
        """Status and stdout of DOS case name (and of the native run of the
        same case, whose stdout's tail is native where it differs from DOS's);
        made: the output file expected, converted from source;
        left: what the case folder holds afterwards. The case's input files
        must be unchanged in both runs."""
        case = self.cases[name]
        rc, out, folder = self.result(name)
        banner = m.banner_of(out)
        self.assertIsNotNone(banner, f"{name}: no banner in {out!r}")
        self.assertEqual(out[len(banner):], stdout_tail, f"{name}: stdout")
        self.assertEqual(rc, status, f"{name}: status")
        folders = [folder]
        if name in self.native:
            nrc, _, nfolder = self.native[name]
            want = out if native is None else banner + native
            self.assertEqual(self.native_stdout_as_dos(case), want, f"{name}: DOS and native stdout")
            self.assertEqual(nrc, status, f"{name}: native status")
            folders.append(nfolder)
        for f in folders:
            for fname, data in case.files.items():
                if made is None or Path(fname).name != made:
                    self.assertEqual((f / fname).read_bytes(), data, f"{name}: {fname} changed")
            if made:
                expect, _ = m.convert_file(source)
                self.assertEqual((f / made).read_bytes(), expect, f"{name}: {made} in {f}")
            if left is not None:
                self.assertEqual(listing(f), sorted(left), f"{name}: files left in {f}")

    # The cases.

    def test_usage(self):
        for name, files in [("USAGE0", []), ("USAGE1", ["SAMPLE.DIR"]), ("USAGE3", ["SAMPLE.DIR"])]:
            with self.subTest(name):
                self.check(name, 1, m.USAGE, left=files)

    def test_input_cannot_be_opened(self):
        self.check("MISSING", 255, m.error_opening("NOPE.DIR"), left=[])
        self.check("MISSLC", 255, m.error_opening(r"nope\x.dir"), left=[])
        self.check("INDIR", 255, m.error_opening("SUBD"), left=["SUBD"])

    def test_conversions(self):
        for name, src, source, whole in [("SAMPLE", "SAMPLE.DIR", self.sample, None),
                                         ("EDGE", "EDGE.DIR", self.edge, None),
                                         ("SHORT", "SHORT.DIR", self.short, 3),
                                         ("TINY", "TINY.DIR", self.sample[:100], 0),
                                         ("EMPTY", "EMPTY.DIR", b"", 0),
                                         ("LONG", "LONG.DIR", self.sample + b"\x99" * 777, None),
                                         ("CUT", "CUT.DIR", self.sample[:15050], 129),
                                         ("KEYONE", "SAMPLE.DIR", self.sample, None)]:
            with self.subTest(name):
                self.check(name, 0, m.warning(source) + m.PROMPT + m.done("OUT.DIR", whole), made="OUT.DIR",
                           source=source, left=[src, "OUT.DIR"])
                self.assertEqual(self.dos.read(f"{name}/OUT.DIR"),
                                 (self.native[name][2] / "OUT.DIR").read_bytes())

    def test_existing_target(self):
        fallback_done = m.TARGET + m.PROMPT + m.done(m.FALLBACK)
        for name, left in [("EXIST", ["EXIST.DIR"]), ("SUBEXIST", ["SUB", "SUB/OLD.DIR"]),
                           ("REPLACE", ["EXIST.DIR"]), ("SAMEARG", [])]:
            with self.subTest(name):
                self.check(name, 0, fallback_done, made=m.FALLBACK, source=self.sample,
                           left=["SAMPLE.DIR", m.FALLBACK] + left)

    def test_output_cannot_be_created(self):
        # Natively refused before the prompt: the folder to make the file in
        # is found and held then, and a folder is no file to make.
        self.check("OUTDIR", 255, m.PROMPT + m.error_opening("OUTD"), left=["SAMPLE.DIR", "OUTD"],
                   native=m.error_opening("OUTD"))
        self.check("BADPATH", 255, m.PROMPT + m.error_opening(r"NODIR\OUT.DIR"), left=["SAMPLE.DIR"],
                   native=m.error_opening(r"NODIR\OUT.DIR"))

    def test_fallback_that_names_the_input_is_refused(self):
        for name in ["SELF", "SELFLC", "SELFPATH"]:
            with self.subTest(name):
                self.check(name, 255, m.TARGET + m.same_file(m.FALLBACK), left=[m.FALLBACK, "EXIST.DIR"])

    def test_no_key_at_end_of_stdin(self):
        # A stdin that is not the console is read as data: its end is no key.
        self.check("NOKEY", 255, m.PROMPT + m.NO_KEY, left=["SAMPLE.DIR"])
        self.check("NULKEY", 255, m.TARGET + m.PROMPT + m.NO_KEY, left=["SAMPLE.DIR", "EXIST.DIR"])

    def test_ctrl_c_byte_from_a_file(self):
        # 03h as the key's byte is Ctrl-C: the run ends before CORVDR1.DIR is
        # emptied, with no word of its own; natively by SIGINT.
        rc, out, folder = self.result("CTRLC")
        banner = m.banner_of(out)
        self.assertEqual((rc, out), (130, banner + m.TARGET + m.PROMPT))
        nrc, nout, nfolder = self.native["CTRLC"]
        self.assertEqual((nrc, nout), (-signal.SIGINT, out))
        for f in (folder, nfolder):
            self.assertEqual(listing(f), sorted(self.cases["CTRLC"].files), f"files left in {f}")
            for fname, data in self.cases["CTRLC"].files.items():
                self.assertEqual((f / fname).read_bytes(), data, f"{fname} in {f}")

if __name__ == "__main__":
    require_dosbox()  # or end here, skipped
    testmain.run("dirdown DOS")
