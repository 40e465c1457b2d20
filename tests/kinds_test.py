"""The table of kinds and roles (tests/kinds.py) on the native programs: for
each kind of file in each role the one outcome the table gives, and nothing
touched where it is refused."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "dirdown"))
import dirmodel as m  # noqa: E402
import kinds  # noqa: E402
import testmain  # noqa: E402

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[1]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
DIRDOWN, DIRLIST = BUILD_DIR / "dirdown", BUILD_DIR / "dirlist"
MODEVIEW, DOTJOIN = BUILD_DIR / "modeview", BUILD_DIR / "dotjoin"
SAMPLE = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
OLD = bytes(range(256)) * 12  # an old CORVDR1.DIR or output: small, to fit a full file system
# A memory image as far as dotjoin reaches on an 80 x 25 colour screen.
IMAGE = bytearray(0xB8000 + 80 * 25 * 2)
IMAGE[0x449], IMAGE[0x44A], IMAGE[0x484] = 3, 80, 24
IMAGE = bytes(IMAGE)


def without(snap, *paths):
    return {k: v for k, v in snap.items() if k not in paths}


class Kinds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for p in (DIRDOWN, DIRLIST, MODEVIEW, DOTJOIN):
            if not p.exists():
                raise AssertionError(f"{p} was not built")
        cls.root_user = os.geteuid() == 0
        cls.no_mounts = kinds.private_mounts() if cls.root_user else "not root"
        out = subprocess.run([str(DIRDOWN)], stdin=subprocess.DEVNULL, capture_output=True, timeout=10).stdout
        cls.BANNER = m.banner_of(out)

    def test_table(self):
        for row in kinds.TABLE:
            for role in kinds.ROLES:
                want = row.outcomes[role]
                if want is None:
                    continue
                with self.subTest(kind=row.label, role=role):
                    if row.root and not self.root_user:
                        self.skipTest("making this kind needs root")
                    if row.kind.endswith("_fs") and self.no_mounts:
                        self.skipTest(f"no mount namespace of our own: {self.no_mounts}")
                    self.assertEqual(self.run_role(role, row), want)

    def run_role(self, role, row):
        self.root = Path(tempfile.mkdtemp(prefix="kinds-", dir=BUILD_DIR))
        self.fx = None
        try:
            return getattr(self, role)(row)
        except kinds.Skip as why:
            self.skipTest(str(why))
        finally:
            if self.fx:
                self.fx.close()
            shutil.rmtree(self.root)

    def place(self, row, name, data, input=None):
        self.fx = kinds.Fixture(self.root, row.kind, name, data, input)
        return self.fx

    def rel(self, path):
        try:
            return str(Path(path).relative_to(self.root))
        except ValueError:
            return None

    def run_program(self, cmd, cwd=None, env=None, during=None):
        """The run, with a key as stdin; during(pid) runs beside it."""
        if during is None:
            return subprocess.run([str(c) for c in cmd], input=b"x", capture_output=True, cwd=cwd or self.root,
                                  env=env, timeout=20)
        p = subprocess.Popen([str(c) for c in cmd], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=cwd or self.root, env=env)
        try:
            during(p.pid)
            out, err = p.communicate(b"x", timeout=20)
        finally:
            p.kill()
            p.wait()
        return subprocess.CompletedProcess(cmd, p.returncode, out, err)

    def feeder(self, row, fx):
        """What feeds a FIFO while a program reads it: a writer waiting from
        the start, or one that comes once the program waits."""
        if row.kind == "fifo":
            fx.feed()
        return fx.feed_late if row.kind == "late_fifo" else None

    def reason(self, r, prefix):
        """The reason on stderr's first line, after the program and the name."""
        line = r.stderr.decode().split("\n")[0]
        self.assertTrue(line.startswith(prefix), r.stderr)
        return line[len(prefix):].rstrip("\r")

    def assertConverted(self, path):
        self.assertEqual(Path(path).read_bytes(), m.convert_file(SAMPLE)[0])

    def assertOnly(self, before, changed=()):
        """Nothing but the paths in changed differs from before."""
        after = kinds.snapshot(self.root)
        self.assertEqual(without(after, *changed), without(before, *changed), "nothing else touched")

    # dirdown KIND OUT.DIR
    def input(self, row):
        fx = self.place(row, "KIND.DIR", SAMPLE)
        during = self.feeder(row, fx)
        before = kinds.snapshot(self.root)
        r = self.run_program([DIRDOWN, fx.path, "OUT.DIR"], during=during)
        name = str(fx.path)
        if r.stdout == self.BANNER + m.PROMPT + m.done("OUT.DIR"):
            self.assertConverted(self.root / "OUT.DIR")
            self.assertOnly(before, changed=["OUT.DIR"])
            return "converts"
        self.assertOnly(before)
        self.assertEqual(r.returncode, 255)
        if r.stdout == self.BANNER + m.device(name):
            return "device"
        self.assertEqual(r.stdout, self.BANNER + m.error_opening(name))
        return "refused: " + self.reason(r, f"dirdown: {name}: ")

    # dirdown IN.DIR KIND
    def target(self, row):
        (self.root / "IN.DIR").write_bytes(SAMPLE)
        fx = self.place(row, "KIND.DIR", OLD, input=self.root / "IN.DIR")
        before = kinds.snapshot(self.root)
        name = str(fx.path)
        r = self.run_program([DIRDOWN, "IN.DIR", name])
        if r.stdout == self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK):
            self.assertConverted(self.root / m.FALLBACK)
            self.assertOnly(before, changed=[m.FALLBACK])
            return "fallback"
        self.assertOnly(before)
        self.assertEqual(r.returncode, 255)
        if r.stdout == self.BANNER + m.PROMPT + m.error_opening(name):
            return "failed: " + self.reason(r, f"dirdown: {name}: ")
        self.assertEqual(r.stdout, self.BANNER + m.error_opening(name))
        return "refused: " + self.reason(r, f"dirdown: {name}: ")

    # dirdown IN.DIR EXIST.DIR, with KIND as CORVDR1.DIR
    def fallback(self, row):
        (self.root / "IN.DIR").write_bytes(SAMPLE)
        (self.root / "EXIST.DIR").write_bytes(b"an existing target")
        fx = self.place(row, m.FALLBACK, OLD, input=self.root / "IN.DIR")
        existed = fx.end.exists()
        before = kinds.snapshot(self.root)
        r = self.run_program([DIRDOWN, self.root / "IN.DIR", self.root / "EXIST.DIR"], cwd=fx.folder)
        start = self.BANNER + m.TARGET
        if r.stdout == start + m.PROMPT + m.done(m.FALLBACK):
            self.assertEqual(r.stderr, b"")
            self.assertConverted(fx.end)
            self.assertOnly(before, changed=[self.rel(fx.end)])
            return "replaced" if existed else "made"
        self.assertOnly(before)
        self.assertEqual(r.returncode, 255)
        if r.stdout == start + m.same_file(m.FALLBACK):
            return "input itself"
        if r.stdout == start + m.PROMPT + m.failed("writing", m.FALLBACK):
            return "not written"
        if r.stdout == start + m.PROMPT + m.error_opening(m.FALLBACK):
            return "failed: " + self.reason(r, f"dirdown: {m.FALLBACK}: ")
        self.assertEqual(r.stdout, start + m.error_opening(m.FALLBACK))
        return "refused: " + self.reason(r, f"dirdown: {m.FALLBACK}: ")

    # dirlist KIND
    def listed(self, row):
        fx = self.place(row, "KIND.DIR", SAMPLE)
        during = self.feeder(row, fx)
        before = kinds.snapshot(self.root)
        r = self.run_program([DIRLIST, fx.path], during=during)
        self.assertOnly(before)
        if r.returncode == 0:
            self.assertTrue(r.stdout.startswith(f"{fx.path}: 2.0 dialing directory, ".encode()), r.stdout)
            return "listed"
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr.count(b"\n"), 1, "one line")
        why = self.reason(r, f"dirlist: {fx.path}: ")
        return "device" if why == "a device, not a file: nothing listed" else "refused: " + why

    # dirlist --csv=KIND IN.DIR and dirlist --xlsx KIND IN.DIR
    def output(self, row, name, option):
        (self.root / "IN.DIR").write_bytes(SAMPLE)
        fx = self.place(row, name, OLD, input=self.root / "IN.DIR")
        existed = fx.end.exists()
        before = kinds.snapshot(self.root)
        r = self.run_program([DIRLIST, *option(fx.path), "IN.DIR"])
        if r.returncode == 0:
            self.assertEqual((r.stdout, r.stderr), (b"", b""))
            self.assertOnly(before, changed=[self.rel(fx.end)])
            return ("replaced" if existed else "made"), fx.end.read_bytes()
        self.assertOnly(before)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr.count(b"\n"), 1, "one line")
        why = self.reason(r, f"dirlist: {fx.path}: ")
        return ("input itself" if why == "the input file itself: nothing written" else "refused: " + why), None

    def csv(self, row):
        outcome, data = self.output(row, "OUT.csv", lambda p: [f"--csv={p}"])
        if data is not None:
            want = subprocess.run([str(DIRLIST), "--csv", str(self.root / "IN.DIR")], capture_output=True,
                                  check=True).stdout
            self.assertEqual(data, want, "the CSV as it goes to stdout")
        return outcome

    def xlsx(self, row):
        outcome, data = self.output(row, "OUT.xlsx", lambda p: ["--xlsx", p])
        if data is not None:
            self.assertEqual(data[:4], b"PK\x03\x04", "a zip: a workbook")
            self.assertGreater(len(data), 4000)
        return outcome

    # PC_MEMORY=KIND modeview, and dotjoin
    def image(self, row, program, prefix):
        fx = self.place(row, "PC.MEM", IMAGE)
        before = kinds.snapshot(self.root)
        r = self.run_program([program], env=dict(os.environ, PC_MEMORY=str(fx.path)))
        self.assertOnly(before, changed=[self.rel(fx.end)] if program == DOTJOIN else [])
        if r.returncode == 0:
            self.assertEqual(r.stderr, b"")
            return "mapped"
        self.assertEqual((r.returncode, r.stdout), (3, b""))
        self.assertTrue(r.stderr.endswith(b"\r\n") and r.stderr.count(b"\n") == 1, r.stderr)
        return "refused: " + self.reason(r, prefix)

    def peeked(self, row):
        return self.image(row, MODEVIEW, "modeview: cannot read the screen state: ")

    def poked(self, row):
        return self.image(row, DOTJOIN, "dotjoin: cannot reach the screen: ")


if __name__ == "__main__":
    testmain.run("kinds and roles")
