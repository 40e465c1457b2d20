"""One table of DOS sessions for the .COM programs, run on either emulator:

    cases_test.py dosbox     DOSBox 0.74 (tests/dosbox.py, one batch a session)
    cases_test.py dosbox-x   DOSBox-X, real 8086 to Pentium CPUs (tests/dosboxx.py)

Each case marks where it applies. The oracle is the native build: DIRDOWN's
runs are replayed by build/dirdown on the same files with the same keys and
must leave the same bytes, output and status; DOTJOIN's screen after a run
must equal build/dotjoin's pass over a memory image of the screen before it,
and MODEVIEW's report build/modeview's over the BIOS bytes read back.
The screen is read back by SCRDUMP.COM, 8086 code, on every CPU.

Keys: DOSBox-X types them on its keyboard (ci.sendKeyEvent) once the prompt
shows. DOSBox 0.74 has no keyboard headless, so there a key comes from a
one-byte file; the typing tests at its real keyboard are dirdown_window's.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import dosboxx
import testmain
from dosbox import Dos, Screen, pc_memory, require_dosbox

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build")).resolve()
DOS_DIR = BUILD_DIR / "dos"
TOOLS = ("DIRDOWN", "DOTJOIN", "MODEVIEW", "SCRDUMP", "VMODE")
PROMPT = "Press Ctrl-C to abort, any other key to begin..."
X, BOX = "dosbox-x", "dosbox"
# A key as bytes, for DOSBox's redirected input and the native replay. F1 as
# DOS's key read gives it: 00h, then its scan code.
KEY_BYTES = {"y": b"y", "enter": b"\r", "space": b" ", "ctrl-c": b"\x03", "f1": b"\x00;"}

SAMPLE = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
_rng = random.Random(1822)
RANDOM_FULL = _rng.randbytes(23050)  # a 2.0 file of random bytes
RANDOM_SHORT = _rng.randbytes(4000)  # ends inside slot 33
OLD = _rng.randbytes(777)  # an existing target
OLD_FALLBACK = _rng.randbytes(15050)  # an existing CORVDR1.DIR
LISTING = {"L/LONGNAME.ZIP": b"x" * 5000, "L/A.ZIP": b"x" * 12, "L/README.TXT": b"x" * 300}
JOINS = {"": {b"LONGNAME ZIP": b"LONGNAME.ZIP", b"A        ZIP": b"A.ZIP       "},
         "txt $A": {b"README   TXT": b"README.TXT  "}}


class Step:
    """A program run: its status and output are kept. key: typed at the
    prompt. screen: its output shows on the screen too (DOSBox-X). dumps:
    the screen files read back before and after it."""

    def __init__(self, name, command, expect, key=None, screen=False, dumps=None):
        self.name, self.command, self.expect = name, command, expect
        self.key, self.screen, self.dumps = key, screen, dumps

    @property
    def program(self):
        return self.command.split()[0]

    @property
    def args(self):
        """The arguments, without a redirection."""
        return self.command.split("<")[0].split()[1:]


class Case:
    def __init__(self, name, engines, lines, files=None, cpu=None, machine=None, ver=None, screen=None):
        self.name, self.engines, self.lines = name, engines, lines
        self.files = {**{f"{t}.COM": (DOS_DIR / f"{t}.COM").read_bytes() for t in TOOLS}, **LISTING,
                      **(files or {})}
        self.cpu, self.machine, self.ver = cpu, machine, ver
        self.screen = screen or {}  # engine -> (mode, rows-minus-one byte) of the dumps

    def steps(self):
        return [s for s in self.lines if isinstance(s, Step)]


def screen_lines(more=()):
    """DIR's listing, then DOTJOIN twice and MODEVIEW, the screen read back
    around each DOTJOIN."""
    return [*more, "DIR L", "SCRDUMP A.BIN",
            Step("J", "DOTJOIN", 0, dumps=("A.BIN", "B.BIN")), "SCRDUMP B.BIN",
            Step("K", "DOTJOIN txt $A", 0, dumps=("B.BIN", "C.BIN")), "SCRDUMP C.BIN",
            Step("M", "MODEVIEW", 0, dumps=("C.BIN",))]


def make_cases():
    cases = []
    filler = [f"echo filler {i}" for i in range(30)]  # the listing below row 25
    dirfiles = {"IN.DIR": SAMPLE, "OLD.DIR": OLD, "CORVDR1.DIR": OLD_FALLBACK}
    for cpu in ("8086", "80186", "286"):
        cases.append(Case(f"refused-{cpu}", {X}, cpu=cpu, files=dirfiles, lines=[
            "DIR L", "SCRDUMP A.BIN",
            Step("DN", "DIRDOWN IN.DIR NEW.DIR", 254), Step("DO", "DIRDOWN IN.DIR OLD.DIR", 254),
            Step("J", "DOTJOIN", 254, dumps=("A.BIN", "B.BIN")), Step("M", "MODEVIEW", 254),
            "SCRDUMP B.BIN"]))
    for cpu in ("386", "486", "pentium"):
        engines = {X, BOX} if cpu == "386" else {X}
        cases.append(Case(f"dirdown-{cpu}", engines, cpu=cpu, files={
            "IN.DIR": SAMPLE, "RND.DIR": RANDOM_FULL, "RNDS.DIR": RANDOM_SHORT, "OLD.DIR": OLD}, lines=[
            Step("S", "DIRDOWN IN.DIR OUT.DIR", 0, key="y"),
            Step("R", "DIRDOWN RND.DIR RND.OUT", 0, key="enter"),
            Step("T", "DIRDOWN RNDS.DIR SHORT.OUT", 0, key="space"),
            # NUL is no key (DOSBox reads it as zero bytes, DOSBox-X as an end)
            Step("U", "DIRDOWN IN.DIR NOKEY.DIR < NUL", 255),
            # F1 is read whole: a scan code left in the BIOS buffer would be
            # the next DIRDOWN's key, echoed as ";" where the "y" must be.
            Step("F", "DIRDOWN IN.DIR F1.DIR", 0, key="f1"),
            Step("E", "DIRDOWN IN.DIR OLD.DIR", 0, key="y", screen=True), "SCRDUMP E.BIN"]))
        # One Ctrl-C a session: DOSBox-X keeps a typed Ctrl-C pending, and
        # DOS ends the next program at its first console write.
        cases.append(Case(f"ctrl-c-new-{cpu}", {X}, cpu=cpu, files=dirfiles, lines=[
            Step("N", "DIRDOWN IN.DIR NEW.DIR", 130, key="ctrl-c")]))
        cases.append(Case(f"ctrl-c-old-{cpu}", {X}, cpu=cpu, files=dirfiles, lines=[
            Step("O", "DIRDOWN IN.DIR OLD.DIR", 130, key="ctrl-c", screen=True), "SCRDUMP C.BIN"]))
        # Video machines. Without an EGA BIOS (CGA, MDA, Hercules) DOSBox-X
        # keeps no rows byte; DOSBox writes 24 there all the same.
        for machine, more, screen in (
                ("svga_s3", (), {X: (3, 24), BOX: (3, 24)}),
                ("svga_s3", ("VMODE 50", *filler), {X: (3, 49), BOX: (3, 49)}),
                ("ega", ("VMODE 50", *filler), {X: (3, 42), BOX: (3, 42)}),
                ("cga", (), {X: (3, 0), BOX: (3, 24)}),
                ("hercules", (), {X: (7, 0), BOX: (7, 24)}),
                ("mda", (), {X: (7, 0)})):
            tag = f"{machine}{'-' + more[0].split()[1] if more else ''}"
            cases.append(Case(f"screen-{tag}-{cpu}", set(screen) & engines, cpu=cpu, machine=machine,
                              lines=screen_lines(more=more), screen=screen))
    for ver, runs in (("2.11", False), ("3.30", True)):
        d = Step("D", "DIRDOWN IN.DIR OUT.DIR", 0, key="y") if runs else Step("D", "DIRDOWN IN.DIR OUT.DIR", 254)
        cases.append(Case(f"dos-{ver}", {X, BOX}, cpu="386", ver=ver, files={"IN.DIR": SAMPLE},
                          lines=[d, *screen_lines()], screen={X: (3, 24), BOX: (3, 24)}))
    return cases


# ---- the two engines: a case in, (status, output, files) out


class BoxResult:
    def __init__(self, dos, case):
        self.files = {}
        for p in dos.dir.rglob("*"):
            rel = str(p.relative_to(dos.dir))
            if p.is_file() and rel not in ("RUN.BAT", "RC.BAT") and not rel.endswith((".RC", ".STD", ".KEY")):
                self.files[rel] = p.read_bytes()
        self.dos, self.attempts, self.ms = dos, 1, None

    def status(self, name):
        return self.dos.rc(name)

    def out(self, name):
        return self.dos.read(f"{name}.STD")


def run_dosbox(case, top):
    dos = Dos(top / case.name, machine=case.machine)
    for name, data in case.files.items():
        (dos.dir / name).parent.mkdir(parents=True, exist_ok=True)
        dos.put(name, data)
    lines = [f"VER SET {case.ver.replace('.', ' ')}"] if case.ver else []
    for line in case.lines:
        if not isinstance(line, Step):
            lines.append(line)
            continue
        command = f"{line.command} > {line.name}.STD"
        if line.key:
            dos.put(f"{line.name}.KEY", KEY_BYTES[line.key])
            command += f" < {line.name}.KEY"
        lines += [command, f"call RC.BAT {line.name}.RC"]
    started = time.monotonic()
    dos.run(lines)
    r = BoxResult(dos, case)
    r.ms = (time.monotonic() - started) * 1000
    return r


def dosboxx_session(case):
    lines, keys = [], []
    for line in case.lines:
        if not isinstance(line, Step):
            lines.append(line)
            continue
        lines += dosboxx.step(line.name, line.command, redirect=not line.screen)
        if line.key:
            keys.append((PROMPT, len(keys) + 1, [line.key]))
    conf = {k: v for k, v in (("cputype", case.cpu), ("machine", case.machine), ("ver", case.ver)) if v}
    return dosboxx.session(case.files, lines, conf, keys)


# ---- the native oracles


def native(program, args, cwd=None, stdin=b"", image=None):
    env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
    if image:
        env["PC_MEMORY"] = str(image)
    p = subprocess.run([str(BUILD_DIR / program), *args], cwd=cwd, input=stdin, env=env,
                       capture_output=True, timeout=30)
    status = 128 + signal.SIGINT if p.returncode == -signal.SIGINT else p.returncode
    return status, p.stdout


def replay_dirdown(case, folder):
    """DIRDOWN's runs of the case by the native build, on the same files
    with the same keys: {step: (status, output)} and the files afterwards."""
    folder.mkdir(parents=True)
    for name, data in case.files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    results = {}
    for s in case.steps():
        if s.program == "DIRDOWN" and s.expect != 254:
            results[s.name] = native("dirdown", s.args, cwd=folder,
                                     stdin=KEY_BYTES[s.key] if s.key else b"")
    return results, {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def memory_image(path, dump, rows_m1):
    mem, base = pc_memory(dump, rows_m1)
    path.write_bytes(mem)
    return base


class Cases(unittest.TestCase):
    engine = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix=f"cases-{cls.engine}-", dir=BUILD_DIR)
        top = Path(cls.tmp.name)
        cls.cases = [c for c in make_cases() if cls.engine in c.engines]
        started = time.monotonic()
        if cls.engine == X:
            got = dosboxx.run_all({c.name: dosboxx_session(c) for c in cls.cases})
        else:
            with ThreadPoolExecutor(4) as pool:
                got = dict(zip((c.name for c in cls.cases), pool.map(lambda c: run_dosbox(c, top), cls.cases)))
        cls.results = got
        wall = time.monotonic() - started
        ms = sorted(r.ms for r in got.values() if not isinstance(r, Exception))
        deaths = sum(r.attempts - 1 for r in got.values() if not isinstance(r, Exception))
        if ms:
            print(f"{cls.engine}: {len(cls.cases)} sessions in {wall:.1f} s, one session "
                  f"{ms[0] / 1000:.2f} to {ms[-1] / 1000:.2f} s (median {ms[len(ms) // 2] / 1000:.2f})"
                  + (f", {deaths} emulator deaths run again" if cls.engine == X else ""), flush=True)
        cls.native_dir = top / "native"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def result(self, case):
        r = self.results[case.name]
        if isinstance(r, Exception):
            raise r
        return r

    def dump(self, r, name):
        self.assertIn(name, r.files, "the screen was not read back")
        return Screen(r.files[name])

    # -- the checks every case gets

    def test_programs(self):
        for case in self.cases:
            with self.subTest(case=case.name):
                r = self.result(case)
                for s in case.steps():
                    with self.subTest(step=s.command):
                        self.assertEqual(r.status(s.name), s.expect, r.out(s.name))
                        if s.expect == 254:
                            self.assertEqual(r.out(s.name), f"{s.program} needs {self.needs(case)}\r\n".encode())
                        if s.program == "DOTJOIN":
                            self.check_dotjoin(case, r, s)
                        elif s.program == "MODEVIEW" and s.expect == 0:
                            self.check_modeview(case, r, s)

    def needs(self, case):
        return "DOS 3.0" if case.ver == "2.11" else "a 386"

    def test_dirdown_as_native(self):
        # Every DIRDOWN run: status, output and the files of the drive as the
        # native build leaves them (nothing at all where DOS refused it).
        for case in self.cases:
            with self.subTest(case=case.name):
                r = self.result(case)
                want, files = replay_dirdown(case, self.native_dir / case.name)
                for s in case.steps():
                    if s.name in want:
                        self.assertEqual((r.status(s.name), r.out(s.name)), want[s.name], s.command)
                dos_files = {k: v for k, v in r.files.items() if not k.endswith(".BIN")}
                self.assertEqual(sorted(dos_files), sorted(files))
                for name, data in files.items():
                    self.assertTrue(dos_files[name] == data, f"{name} differs from the native run's")

    def test_drive(self):
        # Every file the drive started with keeps its bytes, and the only new
        # files are the screen dumps and what a converting DIRDOWN names:
        # its target, or CORVDR1.DIR when the target exists.
        for case in self.cases:
            with self.subTest(case=case.name):
                r = self.result(case)
                made = {x.split()[1] for x in case.lines if isinstance(x, str) and x.startswith("SCRDUMP")}
                there = set(case.files)
                for s in case.steps():
                    if s.program == "DIRDOWN" and s.expect == 0:
                        out = "CORVDR1.DIR" if s.args[1] in there else s.args[1]
                        made.add(out)
                        there.add(out)
                for name, data in case.files.items():
                    if name not in made:
                        self.assertIn(name, r.files)
                        self.assertTrue(r.files[name] == data, f"{name} changed")
                self.assertEqual(set(r.files) - set(case.files), made - set(case.files))

    def check_dotjoin(self, case, r, s):
        before, after = self.dump(r, s.dumps[0]), self.dump(r, s.dumps[1])
        if s.expect == 254:
            self.assertEqual(after.data, before.data, "the refused DOTJOIN changed the screen")
            self.assertIn(b"LONGNAME ZIP", before.cells[0::2], "no listing to join:\n" + before.text())
            return
        # The native pass over the same cells (25 rows where no EGA BIOS
        # keeps the rows byte).
        rows_m1 = before.screen_rows - 1
        image = self.native_dir / f"{case.name}-{s.name}.img"
        image.parent.mkdir(parents=True, exist_ok=True)
        base = memory_image(image, before, rows_m1)
        status, _ = native("dotjoin", s.args, image=image)
        self.assertEqual(status, 0)
        # The screen's cells, attributes included (past them an MDA's 4 KiB
        # show again).
        end = (rows_m1 + 1) * before.cols * 2
        self.assertEqual(after.cells[:end], image.read_bytes()[base:base + end],
                         f"not the native pass:\n{before.text()}\n--\n{after.text()}")
        # and the listing rows are among those joined
        joins = JOINS[" ".join(s.args)]
        seen = {old for old in joins if any(row.startswith(old) for row in before.rows(rows_m1))}
        self.assertEqual(seen, set(joins), "the listing is not on the screen:\n" + before.text())
        for old, new in joins.items():
            self.assertFalse(any(row.startswith(old) for row in after.rows(rows_m1)), after.text())
            self.assertTrue(any(row.startswith(new) for row in after.rows(rows_m1)), after.text())

    def check_modeview(self, case, r, s):
        d = self.dump(r, s.dumps[0])
        image = self.native_dir / f"{case.name}-{s.name}.img"
        memory_image(image, d, d.rows_m1)
        self.assertEqual((0, r.out(s.name)), native("modeview", [], image=image), d.data[:4])

    # -- what some cases show besides

    def test_video_machines(self):
        for case in self.cases:
            if self.engine not in case.screen:
                continue
            with self.subTest(case=case.name):
                d = self.dump(self.result(case), "A.BIN")
                self.assertEqual((d.mode, d.rows_m1), case.screen[self.engine])
                if case.machine in ("cga", "hercules", "mda"):
                    # No EGA BIOS there: BL comes back as it went in.
                    self.assertEqual(d.ega_bl, 0x10)
                else:
                    self.assertTrue(d.ega_bios, d.ega_bl)

    def test_typed_keys_on_screen(self):
        if self.engine != X:
            self.skipTest("keys are typed on DOSBox-X only")
        # The key is echoed below the prompt, on the screen only; Ctrl-C as ^C.
        for case in self.cases:
            for s in case.steps():
                if not (s.screen and s.key):
                    continue
                with self.subTest(case=case.name):
                    shot = next(v for k, v in sorted(self.result(case).files.items()) if k.endswith(".BIN"))
                    rows = [x.rstrip() for x in Screen(shot).text().split("\n")]
                    at = max(i for i, x in enumerate(rows) if x == PROMPT.encode().decode())
                    if s.key == "ctrl-c":
                        self.assertEqual(rows[at + 1], "^C", "\n".join(rows))
                    else:
                        self.assertEqual(rows[at + 1:at + 3], [s.key, "CORVDR1.DIR created!"], "\n".join(rows))


if __name__ == "__main__":
    engine = sys.argv.pop(1) if len(sys.argv) > 1 else ""
    if engine not in (X, BOX):
        sys.exit(f"usage: {sys.argv[0]} dosbox|dosbox-x")
    for name in TOOLS:
        if not (DOS_DIR / f"{name}.COM").exists():
            sys.exit(f"{DOS_DIR / name}.COM is not built")
    if engine == X:
        dosboxx.require_dosboxx()
    else:
        require_dosbox()
    Cases.engine = engine
    testmain.run(f"the DOS cases under {engine}")
