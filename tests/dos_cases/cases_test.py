"""One table of DOS sessions for the .COM programs, run on either emulator:

    cases_test.py dosbox     DOSBox 0.74 (tests/dosbox.py, one batch a session)
    cases_test.py dosbox-x   DOSBox-X, real 8086 to Pentium CPUs (tests/dosboxx.py)

Each case marks where it applies. The oracle is the native build: DIRDOWN's
runs are replayed by build/dirdown on the same files with the same keys (or
the same file as stdin, for a step that redirects one) and must leave the
same bytes, output and status; DOTJOIN's screen after a run
must equal build/dotjoin's pass over a memory image of the screen before it,
and MODEVIEW's report build/modeview's over the BIOS bytes read back.
The screen is read back by SCRDUMP.COM, 8086 code, on every CPU.

Keys: DOSBox-X types them on its keyboard (ci.sendKeyEvent) once the prompt
shows. DOSBox 0.74 has no keyboard headless, so there a key comes from a
one-byte file; the typing tests at its real keyboard are dirdown_window's.

The failure cases that the native build cannot bring about (a DOS call made
to fail by HOOK21.COM, a full floppy, a read-only file, a wildcard) give
what DIRDOWN says and what the drive holds afterwards instead: a read-only
file is made so by chattr +i on DOSBox 0.74 (its ATTRIB +R changes nothing
on a host folder) and by HOOK21 W on DOSBox-X, which sets the read-only bit
and refuses a write-open of such a file as DOS does (DOSBox-X opens it);
drive A: is a 360 KiB floppy image, nearly full.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import dosboxx
import inputs
import testmain
from dosbox import Dos, Screen, pc_memory, require_dosbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "dirdown"))
import dirmodel as m  # noqa: E402  (DIRDOWN's messages)

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build")).resolve()
DOS_DIR = BUILD_DIR / "dos"
TOOLS = ("DIRDOWN", "DOTJOIN", "MODEVIEW", "SCRDUMP", "VMODE", "HOOK21")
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
OLD_11B = m.convert_file(SAMPLE)[0]  # a 1.1B file, as DIRDOWN writes it
TEXT_FILE = inputs.INPUTS[[i.name for i in inputs.INPUTS].index("TEXT.DIR")].data  # no directory at all
FLOPPY_FREE = 6 * 1024  # about what is left on drive A:
FLOPPY = {"FILLER.BIN": bytes(362496 - FLOPPY_FREE), "EXIST.DIR": b"old", "CORVDR1.DIR": bytes(range(256)) * 12}
JOINS = {"": {b"LONGNAME ZIP": b"LONGNAME.ZIP", b"A        ZIP": b"A.ZIP       "},
         "txt $A": {b"README   TXT": b"README.TXT  "}}


class Step:
    """A program run: its status and output are kept. key: typed at the
    prompt. screen: its output shows on the screen too (DOSBox-X). dumps:
    the screen files read back before and after it. says: for a case the
    native build cannot replay, DIRDOWN's output after the banner (bytes,
    or a pattern whose group kept names the file it says is kept)."""

    def __init__(self, name, command, expect, key=None, screen=False, dumps=None, says=None):
        self.name, self.command, self.expect = name, command, expect
        self.key, self.screen, self.dumps, self.says = key, screen, dumps, says

    @property
    def program(self):
        """The program's name, without a path or .COM."""
        return self.command.split()[0].split("\\")[-1].split(".")[0].upper()

    @property
    def args(self):
        """The arguments, without a redirection."""
        return self.command.split("<")[0].split()[1:]

    @property
    def stdin(self):
        """The file that a "< NAME" gives the program as its input, or None."""
        return self.command.split("<")[1].split()[0] if "<" in self.command else None


class Case:
    """One session. left: for a case the native build cannot replay, the
    case's own files as the drive holds them afterwards ("?": one file of a
    name DOS made). read_only: files made read-only first. floppy: drive
    A:'s files afterwards, when the case has the nearly full floppy.
    devices: names that DOS takes as devices; the native replay finds a
    device (/dev/null) under each."""

    def __init__(self, name, engines, lines, files=None, cpu=None, machine=None, ver=None, screen=None,
                 left=None, read_only=(), floppy=None, devices=()):
        self.name, self.engines, self.lines = name, engines, lines
        self.devices = devices
        self.own = dict(files or {})
        self.files = {**{f"{t}.COM": (DOS_DIR / f"{t}.COM").read_bytes() for t in TOOLS}, **LISTING, **self.own}
        self.cpu, self.machine, self.ver = cpu, machine, ver
        self.screen = screen or {}  # engine -> (mode, rows-minus-one byte) of the dumps
        self.left, self.read_only, self.floppy = left, tuple(read_only), floppy
        if floppy is not None:
            self.files["FLOP.IMG"] = floppy_image()

    def steps(self):
        return [s for s in self.lines if isinstance(s, Step)]


def screen_lines(more=()):
    """DIR's listing, then DOTJOIN twice and MODEVIEW, the screen read back
    around each DOTJOIN."""
    return [*more, "DIR L", "SCRDUMP A.BIN",
            Step("J", "DOTJOIN", 0, dumps=("A.BIN", "B.BIN")), "SCRDUMP B.BIN",
            Step("K", "DOTJOIN txt $A", 0, dumps=("B.BIN", "C.BIN")), "SCRDUMP C.BIN",
            Step("M", "MODEVIEW", 0, dumps=("C.BIN",))]


def failure_cases():
    """DIRDOWN's failures, on both emulators; a key typed (or from a file)
    where the run reaches the prompt."""
    both, cpu = {X, BOX}, "386"
    old = {"IN.DIR": SAMPLE, "EXIST.DIR": b"old", "CORVDR1.DIR": OLD_FALLBACK}
    to_old = "DIRDOWN IN.DIR EXIST.DIR"
    opening_old = m.TARGET + m.PROMPT + m.error_opening(m.FALLBACK)
    cases = [
        # Every read of the input fails (HOOK21 R): before the prompt.
        Case("read-fails", both, cpu=cpu, files=old, left=old, lines=[
            "HOOK21 R", Step("D", to_old, 255, says=m.read_failed("IN.DIR")), Step("U", "HOOK21 U", 0)]),
        # The input's close fails (HOOK21 C): before the prompt, as a failed
        # read. (The key from a file: with the failure let through, the run
        # goes on at once rather than waiting on the keyboard.)
        Case("close-fails", both, cpu=cpu, files={**old, "KEYY.TXT": b"y"}, left={**old, "KEYY.TXT": b"y"}, lines=[
            "HOOK21 C", Step("D", f"{to_old} < KEYY.TXT", 255, says=m.read_failed("IN.DIR")),
            Step("U", "HOOK21 U", 0)]),
        # AX=4400h fails for the input (HOOK21 D), DX left holding a device's
        # bit: a file all the same, converted as natively. (The key from a
        # file here too: a run taken for a device's shows no prompt to type at.)
        Case("device-info-fails", both, cpu=cpu, files={"IN.DIR": SAMPLE, "KEYY.TXT": b"y"}, lines=[
            "HOOK21 D", Step("D", "DIRDOWN IN.DIR OUT.DIR < KEYY.TXT", 0), Step("U", "HOOK21 U", 0)]),
        # A target that appears while DIRDOWN waits for its key (HOOK21 K, at
        # the key's read from a file) is left alone.
        Case("target-appears", both, cpu=cpu, files={"IN.DIR": SAMPLE, "KEYY.TXT": b"y"},
             left={"IN.DIR": SAMPLE, "KEYY.TXT": b"y", "OUT.DIR": b"LATE"}, lines=[
                 "HOOK21 K OUT.DIR",
                 Step("D", "DIRDOWN IN.DIR OUT.DIR < KEYY.TXT", 255, says=m.PROMPT + m.error_opening("OUT.DIR")),
                 Step("U", "HOOK21 U", 0)]),
        # CORVDR1.DIR is replaced in three renames: the old file aside, the
        # new one in place, and (when that fails) the old one back. No old
        # file is lost whichever fails (HOOK21 N, by their numbers), and one
        # left under another name is named.
        *[Case(f"rename-fails-{tag}", both, cpu=cpu, files=old, left=old, lines=[
            hook, Step("D", to_old, 255, key="y", says=opening_old), Step("U", "HOOK21 U", 0)])
          for tag, hook in (("all", "HOOK21 N"), ("into-place", "HOOK21 N 2"))],
        Case("rename-fails-put-back", both, cpu=cpu, files=old,
             left={"IN.DIR": SAMPLE, "EXIST.DIR": b"old", "?": OLD_FALLBACK}, lines=[
                 "HOOK21 N 23",
                 Step("D", to_old, 255, key="y", says=re.compile(
                     re.escape(opening_old + b" - the old one is kept as .\\") + rb"(?P<kept>[^\\\r\n]+)\r\n")),
                 Step("U", "HOOK21 U", 0)]),
        # The fallback replaced, with none of it failing: the native oracle's.
        Case("replace-fallback", both, cpu=cpu, files=old, lines=[Step("D", to_old, 0, key="y")]),
        # A directory of that name is no file to replace (rename would move
        # it). DIRDOWN.COM refuses it after the prompt, when the rename
        # fails; natively it is refused before (the table of tests/kinds.py),
        # which leaves no oracle to replay.
        Case("fallback-directory", both, cpu=cpu,
             files={"IN.DIR": SAMPLE, "EXIST.DIR": b"old", "CORVDR1.DIR/KEEP.TXT": b"k"},
             left={"IN.DIR": SAMPLE, "EXIST.DIR": b"old", "CORVDR1.DIR/KEEP.TXT": b"k"},
             lines=[Step("D", to_old, 255, key="y", says=opening_old)]),
        # A full floppy; on drive A:, no room for the new CORVDR1.DIR beside
        # the old one, which stays whole.
        Case("floppy", both, cpu=cpu, files={"IN.DIR": SAMPLE}, left={"IN.DIR": SAMPLE}, floppy=FLOPPY, lines=[
            Step("F", "DIRDOWN IN.DIR A:\\OUT.DIR", 255, key="y",
                 says=m.PROMPT + m.failed("writing", "A:\\OUT.DIR")),
            "A:",
            Step("R", "C:\\DIRDOWN.COM C:\\IN.DIR EXIST.DIR", 255, key="y",
                 says=m.TARGET + m.PROMPT + m.failed("writing", m.FALLBACK)),
            "C:"]),
        # A 1.1B input is refused before the prompt: the native oracle's.
        Case("input-11b", both, cpu=cpu, files={**old, "OLD.DIR": OLD_11B}, lines=[
            Step("D", "DIRDOWN OLD.DIR EXIST.DIR", 255)]),
        # ? and * are no part of a file's name.
        Case("wildcards", both, cpu=cpu, files={"IN.DIR": SAMPLE, "SUB/KEEP.TXT": b"k"},
             left={"IN.DIR": SAMPLE, "SUB/KEEP.TXT": b"k"}, lines=[
                 Step("Q", "DIRDOWN IN.DIR X?.DIR", 255, key="y", says=m.PROMPT + m.error_opening("X?.DIR")),
                 Step("S", "DIRDOWN IN.DIR SUB\\NEW*.DIR", 255, key="y",
                      says=m.PROMPT + m.error_opening("SUB\\NEW*.DIR"))]),
        # A read-only input cannot be opened for reading and writing.
        Case("read-only-input", both, cpu=cpu, files={"IN.DIR": SAMPLE}, left={"IN.DIR": SAMPLE},
             read_only=["IN.DIR"], lines=[Step("D", "DIRDOWN IN.DIR OUT.DIR", 255,
                                               says=m.error_opening("IN.DIR"))]),
        # A read-only target exists: the result goes to CORVDR1.DIR (the
        # native oracle's); a read-only CORVDR1.DIR is not written over.
        Case("read-only-target", both, cpu=cpu, files={"IN.DIR": SAMPLE, "EXIST.DIR": b"old"},
             read_only=["EXIST.DIR"], lines=[Step("D", to_old, 0, key="y")]),
        Case("read-only-fallback", both, cpu=cpu, files=old, left=old, read_only=["CORVDR1.DIR"], lines=[
            Step("D", to_old, 255, key="y", says=opening_old)]),
    ]
    return cases


def floppy_image():
    """A 360 KiB FAT12 image holding FLOPPY, with about FLOPPY_FREE bytes
    left."""
    if not (shutil.which("mkfs.fat") and shutil.which("mcopy")):
        raise AssertionError("the floppy case needs mkfs.fat and mcopy (dosfstools, mtools: tools/setup.sh)")
    with tempfile.TemporaryDirectory() as tmp:
        img = Path(tmp) / "FLOP.IMG"
        subprocess.run(["mkfs.fat", "-C", str(img), "360"], check=True, capture_output=True)
        for name, data in FLOPPY.items():
            (Path(tmp) / name).write_bytes(data)
            subprocess.run(["mcopy", "-i", str(img), str(Path(tmp) / name), "::" + name], check=True,
                           capture_output=True)
        return img.read_bytes()


def floppy_files(image):
    """{name: bytes} of a floppy image's root."""
    with tempfile.TemporaryDirectory() as tmp:
        img = Path(tmp) / "FLOP.IMG"
        img.write_bytes(image)
        out = Path(tmp) / "out"
        out.mkdir()
        subprocess.run(["mcopy", "-n", "-i", str(img), "::*", str(out)], check=True, capture_output=True)
        return {p.name: p.read_bytes() for p in out.iterdir()}


def make_cases():
    cases = failure_cases()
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
        if cpu == "386":
            # A file that is no directory: Ctrl-C typed below its warning.
            cases.append(Case("ctrl-c-warned", {X}, cpu=cpu, files={"TEXT.DIR": TEXT_FILE}, lines=[
                Step("W", "DIRDOWN TEXT.DIR NEW.DIR", 130, key="ctrl-c", screen=True), "SCRDUMP W.BIN"]))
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
    # What an input is (tests/inputs.py): each converted or refused before
    # the prompt, as natively.
    cases.append(Case("inputs", {X, BOX}, cpu="386", files={i.name: i.data for i in inputs.INPUTS}, lines=[
        Step(f"I{n}", f"DIRDOWN {i.name} {i.name.split('.')[0]}.OUT", 0 if i.converts else 255,
             key="y" if i.converts else None) for n, i in enumerate(inputs.INPUTS)]))
    # A device is no input, with an extension too: refused before any read
    # (CON would wait on the keyboard, NUL read as zero bytes or nothing).
    devices = ("NUL", "CON", "NUL.DIR", "CON.DIR", "AUX", "COM1")
    cases.append(Case("devices", {X, BOX}, cpu="386", devices=devices, files={"EXIST.DIR": b"old"}, lines=[
        Step(f"V{n}", f"DIRDOWN {d} {'EXIST.DIR' if n % 2 else 'NEW.DIR'}", 255) for n, d in enumerate(devices)]))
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


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], capture_output=True).returncode == 0


def run_dosbox(case, top):
    folder = top / case.name
    mounts = [f"imgmount a {folder / 'FLOP.IMG'} -t floppy"] if case.floppy is not None else []
    dos = Dos(folder, machine=case.machine, mounts=mounts)
    for name, data in case.files.items():
        (dos.dir / name).parent.mkdir(parents=True, exist_ok=True)
        dos.put(name, data)
    locked = [dos.dir / name for name in case.read_only]
    for p in locked:
        if not chattr("+i", p):
            return unittest.SkipTest(f"chattr +i fails on this file system: {case.name} not run")
    lines = [f"VER SET {case.ver.replace('.', ' ')}"] if case.ver else []
    for line in case.lines:
        if not isinstance(line, Step):
            lines.append(line)
            continue
        # Drive C:'s root named, for a step run from another drive.
        command = f"{line.command} > C:\\{line.name}.STD"
        if line.key:
            dos.put(f"{line.name}.KEY", KEY_BYTES[line.key])
            command += f" < C:\\{line.name}.KEY"
        lines += [command, f"call C:\\RC.BAT C:\\{line.name}.RC"]
    started = time.monotonic()
    try:
        dos.run(lines)
    finally:
        for p in locked:
            chattr("-i", p)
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
    # The read-only bit holds on DOSBox-X's drive C:, but it opens such a
    # file for writing all the same: HOOK21 W sets the bit and refuses that,
    # as DOS does.
    if case.read_only:
        lines[:0] = ["HOOK21 W " + " ".join(name.replace("/", "\\") for name in case.read_only)]
        lines.append("HOOK21 U")
    if case.floppy is not None:
        lines[:0] = ["imgmount a FLOP.IMG -t floppy > NUL"]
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
    for name in case.devices:
        (folder / name).symlink_to("/dev/null")
    results = {}
    if case.left is not None:
        return results, None  # no oracle: the case's own expectations
    for s in case.steps():
        if s.program == "DIRDOWN" and s.expect != 254:
            stdin = b""  # no key, or NUL
            if s.key:
                stdin = KEY_BYTES[s.key]
            elif s.stdin and s.stdin.upper() != "NUL":
                stdin = (folder / s.stdin).read_bytes()
            results[s.name] = native("dirdown", s.args, cwd=folder, stdin=stdin)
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
        if isinstance(r, unittest.SkipTest):
            self.skipTest(str(r))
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
                if files is None:
                    continue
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
            if case.left is not None:
                continue  # test_failures checks every file of these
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
                        self.assertIn(name, sorted(r.files))
                        self.assertTrue(r.files[name] == data, f"{name} changed")
                self.assertEqual(set(r.files) - set(case.files), made - set(case.files))

    def test_failures(self):
        # The cases with no native oracle: what DIRDOWN says, its status, and
        # every file of the drive, A: included.
        for case in self.cases:
            if case.left is None:
                continue
            with self.subTest(case=case.name):
                r = self.result(case)
                kept = []
                for s in case.steps():
                    if s.program != "DIRDOWN":
                        continue
                    out = r.out(s.name)
                    banner = m.banner_of(out)
                    self.assertIsNotNone(banner, f"{s.command}: no banner in {out!r}")
                    said = out[len(banner):]
                    if isinstance(s.says, re.Pattern):
                        said_as = s.says.fullmatch(said)
                        self.assertIsNotNone(said_as, f"{s.command}: {said!r}")
                        kept.append(said_as["kept"].decode())
                    else:
                        self.assertEqual(said, s.says, s.command)
                common = {k: v for k, v in case.files.items() if k not in case.own and k != "FLOP.IMG"}
                got = {k: v for k, v in r.files.items() if k not in common and k != "FLOP.IMG"
                       and not k.endswith(".BIN")}
                want = dict(case.left)
                if "?" in want:
                    self.assertEqual(len(kept), 1, "the kept file is named")
                    want[kept[0]] = want.pop("?")
                self.assertEqual(sorted(got), sorted(want), "the files of drive C:")
                for name, data in want.items():
                    self.assertTrue(got[name] == data, f"{name} holds other bytes")
                for name, data in common.items():
                    self.assertTrue(r.files.get(name) == data, f"{name} changed")
                if case.floppy is not None:
                    on_a = floppy_files(r.files["FLOP.IMG"])
                    self.assertEqual(sorted(on_a), sorted(case.floppy), "the files of drive A:")
                    for name, data in case.floppy.items():
                        self.assertTrue(on_a[name] == data, f"A:\\{name} holds other bytes")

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
                    # A file that is no directory has its warning on the row above.
                    warning = m.warning(case.own.get(s.args[0], SAMPLE)).decode().rstrip("\r\n")
                    if warning:
                        self.assertEqual(rows[at - 1], warning, "\n".join(rows))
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
