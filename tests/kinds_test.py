"""The table of kinds and roles (tests/kinds.py) on the native programs: for
each kind of file in each role the one outcome the table gives, and nothing
touched where it is refused."""
import json
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "dirdown"))
import dirmodel as m  # noqa: E402
import kinds  # noqa: E402
import testmain  # noqa: E402

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[1]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build")).resolve()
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


class DescriptorOutputs(unittest.TestCase):
    """An output named by a descriptor the caller gave is written through
    it, as it was opened, and never replaced: one case a row."""

    def test_table(self):
        csv = subprocess.run([str(DIRLIST), "--csv", str(SOURCE_DIR / "samples" / "CORVDR.DIR")],
                             capture_output=True, check=True).stdout
        old = b"an old line\n"
        # (label, shell command, what must come out: (file, its bytes) or the pipe's)
        cases = [
            ("/dev/stdout appended to a file", "dirlist --csv=/dev/stdout IN.DIR >> log.txt", ("log.txt", old + csv)),
            ("/dev/stdout through a pipe", "dirlist --csv=/dev/stdout IN.DIR | cat", (None, csv)),
            ("/dev/fd/1 to a file", "dirlist --csv=/dev/fd/1 IN.DIR > log.txt", ("log.txt", csv)),
            ("/proc/self/fd/3 on a file since removed",
             "exec 3> gone.csv; rm gone.csv; dirlist --csv=/proc/self/fd/3 IN.DIR && cp /proc/$$/fd/3 got.csv",
             ("got.csv", csv)),
        ]
        for label, command, (name, want) in cases:
            with self.subTest(label):
                with tempfile.TemporaryDirectory(dir=BUILD_DIR) as d:
                    folder = Path(d)
                    (folder / "IN.DIR").write_bytes(SAMPLE)
                    (folder / "log.txt").write_bytes(old)
                    log = os.stat(folder / "log.txt").st_ino
                    r = subprocess.run(["bash", "-c", command], cwd=folder, capture_output=True, timeout=20,
                                       env=dict(os.environ, PATH=f"{BUILD_DIR}:{os.environ['PATH']}"))
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(os.stat(folder / "log.txt").st_ino, log, "the log written, not replaced")
                    self.assertEqual(folder.joinpath(name).read_bytes() if name else r.stdout, want)
                    made = {"IN.DIR", "log.txt"} | ({name} if name else set())
                    self.assertEqual(set(os.listdir(folder)), made, "no file made or replaced")
                    if name != "log.txt":
                        self.assertEqual((folder / "log.txt").read_bytes(), old)


# A 2.0 directory whose first slot no output may show: it is only in P.
DECOY = bytearray(SAMPLE)
DECOY[250:250 + 7] = b"SECRET\0"
DECOY = bytes(DECOY)
# An image with a row DOTJOIN joins ("A        ZIP" at the top), and P's,
# which says mode 7.
ROW_IMAGE = bytearray(IMAGE)
for i, ch in enumerate(b"A        ZIP"):
    ROW_IMAGE[0xB8000 + 2 * i] = ch
ROW_IMAGE = bytes(ROW_IMAGE)
DECOY_IMAGE = bytearray(ROW_IMAGE)
DECOY_IMAGE[0x449] = 7
DECOY_IMAGE[0xB0000:0xB0000 + 24] = ROW_IMAGE[0xB8000:0xB8000 + 24]
DECOY_IMAGE = bytes(DECOY_IMAGE)
# The calls the walk, the opens and the replace make, each slowed.
CALLS = "openat,newfstatat,readlinkat,renameat2,unlinkat,mkdirat,faccessat,faccessat2,fsync,getrandom"
DELAY_US = 30000


def searchable(folder):
    """True when any user may search folder and every folder above it."""
    return all(p.stat().st_mode & stat.S_IXOTH for p in (folder, *folder.parents))


def as_user(uid):
    return [] if uid == 0 else ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


def sanitizer_env(env=None):
    # LeakSanitizer cannot run under ptrace.
    env = dict(env or os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


class Moving(unittest.TestCase):
    """kinds.MOVES: each change at each moment between the program's calls,
    with the program run as root and as another user."""

    @classmethod
    def setUpClass(cls):
        why = None if os.geteuid() == 0 else "the moving cases need root (to be two other users)"
        why = why or next((f"{t} is not installed" for t in ("strace", "setpriv") if not shutil.which(t)), None)
        if why and os.environ.get("CI") == "true":
            raise AssertionError(f"{why}, and under CI this test must run")
        cls.why = why
        # The other users must reach the cases' folders and run the programs:
        # a checkout under a folder only its owner may search (/root, a
        # mktemp -d) gets a place of its own in the temporary folder, with
        # copies of the programs.
        cls.place, cls.programs = BUILD_DIR, {}
        if not why and not searchable(BUILD_DIR):
            cls.place = Path(tempfile.mkdtemp(prefix="corvane-moving-"))
            cls.addClassCleanup(shutil.rmtree, cls.place)
            cls.place.chmod(0o755)
            if not searchable(cls.place):
                raise AssertionError(f"no folder that every user may search: {cls.place}")
            for program in (DIRDOWN, DIRLIST, MODEVIEW, DOTJOIN):
                cls.programs[program] = Path(shutil.copy2(program, cls.place / program.name))
        print(f"fs.protected_symlinks: {Path('/proc/sys/fs/protected_symlinks').read_text().strip()}; "
              f"{subprocess.run(['strace', '-V'], capture_output=True, text=True).stdout.splitlines()[0]}",
              file=sys.stderr)

    def test_moves(self):
        if self.why:
            self.skipTest(self.why)
        jobs = [(move, uid) for move in kinds.MOVES for uid in (0, kinds.RUNNER)]
        with ThreadPoolExecutor(12) as pool:
            results = list(pool.map(lambda job: Mover(*job).run(), jobs))
        for (move, uid), (gaps, failures) in zip(jobs, results):
            with self.subTest(role=move.role, what=move.what, uid=uid):
                self.assertGreater(gaps, 2, "the program's calls were seen")
                self.assertEqual(failures, [])

    def test_signal_while_the_workbook_is_made(self):
        # SIGTERM once the scratch folder is there: the workbook is finished
        # and the folder removed, then the signal ends the run.
        if self.why:
            self.skipTest(self.why)
        root = Path(tempfile.mkdtemp(prefix="kinds-", dir=BUILD_DIR))
        self.addCleanup(shutil.rmtree, root)
        (root / "tmp").mkdir()
        (root / "IN.DIR").write_bytes(SAMPLE)
        r, w = os.pipe()
        p = subprocess.Popen(["strace", "-qq", "-o", f"/dev/fd/{w}", "-e", f"trace={CALLS}", "-e",
                              f"inject={CALLS}:delay_exit={DELAY_US}", str(DIRLIST), "--xlsx", "OUT.xlsx", "IN.DIR"],
                             pass_fds=(w,), cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=sanitizer_env(dict(os.environ, TMPDIR=str(root / "tmp"))))
        os.close(w)
        sent = False
        with os.fdopen(r) as calls:
            for line in calls:
                if not sent and line.startswith("mkdirat("):
                    tracee = Path(f"/proc/{p.pid}/task/{p.pid}/children").read_text().split()
                    os.kill(int(tracee[0]), signal.SIGTERM)
                    sent = True
        p.communicate(timeout=60)
        self.assertTrue(sent, "the scratch folder was made")
        self.assertEqual(p.returncode, -signal.SIGTERM, "ended by the signal")
        self.assertEqual(os.listdir(root / "tmp"), [], "nothing left in the scratch place")


def lines_until(fd, deadline):
    """The lines of fd as they come (unbuffered, so that none waits behind
    another), until its end or the deadline; the descriptor closed."""
    rest = b""
    try:
        while select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            *done, rest = (rest + chunk).split(b"\n")
            for line in done:
                yield line.decode(errors="replace")
    finally:
        os.close(fd)


class Mover:
    """One move for one role, at every moment between the program's calls."""

    def __init__(self, move, uid):
        self.move, self.uid = move, uid

    def run(self):
        """(the number of moments, [what failed at which])."""
        self.hands = subprocess.Popen([*as_user(kinds.OTHER), sys.executable, "-c", kinds.MOVER],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        try:
            names, lines = self.once(None, [])[0]
            # From the first call on the test's folder: the loader's and the
            # sanitizer's before it (and setpriv's) are no moments of the run.
            start = next(i for i, line in enumerate(lines) if self.root.name in line)
            failures = []
            for k in range(start + 1, len(names) + 1):
                failures += [f"after call {k}: {f}" for f in self.once(k, self.slowed(names, k - 1))[1]]
            return len(names) - start, failures
        finally:
            self.hands.stdin.close()
            self.hands.wait()
            self.hands.stdout.close()

    @staticmethod
    def slowed(names, line):
        """strace's options that slow only the call of that line and the
        next, the two the change and its undoing follow (strace counts each
        system call's invocations apart)."""
        at = {}
        for i in (line, line + 1):
            if i < len(names):
                at.setdefault(names[i], []).append(names[:i + 1].count(names[i]))
        return [f"--inject={n}:delay_exit={DELAY_US}:when={w[0]}..{w[-1]}" for n, w in at.items()]

    def do(self, *cmd):
        self.hands.stdin.write(json.dumps(cmd) + "\n")
        assert self.hands.stdout.readline() == "ok\n"

    def lay_out(self):
        """R/S (sticky, anyone writes), R/S/theirs (OTHER's), R/P (only the
        program's user writes), R/work (where it runs), R/IN.DIR."""
        uid, role = self.uid, self.move.role
        self.root = root = Path(tempfile.mkdtemp(prefix="moving-", dir=Moving.place))
        root.chmod(0o755)
        S, P, work = root / "S", root / "P", root / "work"
        self.theirs = theirs = S / "theirs"
        for d, mode, owner in [(S, 0o1777, 0), (theirs, 0o777, kinds.OTHER), (P, 0o755, uid), (work, 0o755, uid)]:
            d.mkdir()
            d.chmod(mode)
            os.chown(d, owner, owner)
        (root / "IN.DIR").write_bytes(SAMPLE)
        (root / "EXIST.DIR").write_bytes(b"an existing target")
        for f in ("IN.DIR", "EXIST.DIR"):  # dirdown opens its input for writing too
            os.chown(root / f, uid, uid)
        (root / "key").write_bytes(b"x")
        self.key = open(root / "key", "rb")
        self.P, self.work = P, work
        (P / "VICTIM").write_bytes(OLD)
        os.chown(P / "VICTIM", uid, uid)  # a file of the program's user's own
        name = dict(input="KIND.DIR", listed="KIND.DIR", target="OUT.DIR", fallback=m.FALLBACK, csv="OUT.csv",
                    xlsx="OUT.xlsx", peeked="PC.MEM", poked="PC.MEM")[role]
        self.name = theirs / name
        data, decoy = dict(input=(SAMPLE, DECOY), listed=(SAMPLE, DECOY), target=(None, None),
                           peeked=(ROW_IMAGE, DECOY_IMAGE), poked=(ROW_IMAGE, DECOY_IMAGE)).get(role, (OLD, OLD))
        if self.move.what == "scratch":
            data = decoy = None
        if data is not None:
            for where, what, owner in [(self.name, data, kinds.OTHER), (P / name, decoy, uid)]:
                where.write_bytes(what)
                where.chmod(0o666 if where.parent == theirs else 0o644)
                os.chown(where, owner, owner)
        self.cwd, self.env = work, None
        if role == "fallback" and self.move.what == "folder":
            os.symlink(self.name, work / m.FALLBACK)
            os.lchown(work / m.FALLBACK, uid, uid)
        if self.move.what == "kind":
            self.cwd = theirs
        if role in ("peeked", "poked"):
            self.env = dict(os.environ, PC_MEMORY=str(self.name))
        if self.move.what == "scratch":
            self.env = dict(os.environ, TMPDIR=str(theirs))
            self.name = work / "OUT.xlsx"
        cmd = dict(input=[DIRDOWN, self.name, "OUT.DIR"], target=[DIRDOWN, root / "IN.DIR", self.name],
                    fallback=[DIRDOWN, root / "IN.DIR", root / "EXIST.DIR"], listed=[DIRLIST, self.name],
                    csv=[DIRLIST, f"--csv={self.name}", root / "IN.DIR"],
                    xlsx=[DIRLIST, "--xlsx", self.name, root / "IN.DIR"], peeked=[MODEVIEW], poked=[DOTJOIN])[role]
        return [Moving.programs.get(cmd[0], cmd[0]), *cmd[1:]]

    def change(self):
        what, theirs, name = self.move.what, self.theirs, str(self.name)
        if what == "folder":
            self.do("rename", str(theirs), f"{theirs}.away")
            self.do("symlink", str(self.P), str(theirs))
        elif what == "fifo":
            self.do("unlink", name)
            self.do("mkfifo", name)
            self.do("feed", name, SAMPLE[:1000].hex())
        elif what == "kind":
            # In one step, so that the name always holds one or the other.
            self.do("mkfifo", name + ".fifo")
            self.do("rename", name + ".fifo", name)
        elif what == "cut":
            self.do("truncate", name, "4096")
        else:
            self.do("swap_prefix", str(theirs), "dirlist.", str(self.P / "VICTIM"))

    def change_back(self):
        if self.move.what == "folder":
            self.do("unlink", str(self.theirs))
            self.do("rename", f"{self.theirs}.away", str(self.theirs))

    def once(self, k, slowed):
        """The run with the change after the program's call k (none: k
        None); (every call's name, from the loader's on, failures)."""
        cmd = self.lay_out()
        try:
            before = kinds.snapshot(self.P)
            r, w = os.pipe()
            # The image is mapped, where it is: the moment after the mapping matters.
            calls = CALLS + (",mmap" if self.move.what == "cut" else "")
            p = subprocess.Popen(["strace", "-qq", "-o", f"/dev/fd/{w}", "-e", f"trace={calls}", *slowed,
                                  *as_user(self.uid), *map(str, cmd)],
                                 pass_fds=(w,), cwd=self.cwd, stdin=self.key, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=sanitizer_env(self.env))
            os.close(w)
            names, lines, seen, changed = [], [], 0, False
            deadline = time.monotonic() + 20
            for line in lines_until(r, deadline):
                if "(" not in line or not line[0].isalpha():
                    continue  # a signal, an exit
                names.append(line.split("(", 1)[0])
                lines.append(line)
                seen += 1
                if seen == k:
                    self.change()
                    changed = True
                elif changed and seen == k + 1:
                    self.change_back()
            try:
                out, _ = p.communicate(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                # The traced program first: a killed strace leaves it running.
                for pid in Path(f"/proc/{p.pid}/task/{p.pid}/children").read_text().split():
                    os.kill(int(pid), signal.SIGKILL)
                p.kill()
                p.communicate()
                return (names, lines), ["the run never ended"]
            if changed and seen == k:
                self.change_back()
            return (names, lines), self.judge(before, out, p.returncode)
        finally:
            self.key.close()
            shutil.rmtree(self.root, ignore_errors=True)

    def judge(self, before, out, status):
        failures = [f"ended by signal {-status}"] if status < 0 else []
        if kinds.snapshot(self.P) != before:
            failures.append("P changed")
        made = self.work / "OUT.DIR"
        if b"SECRET" in out or (made.exists() and b"SECRET" in made.read_bytes()):
            failures.append("P's file reached an output")
        if self.move.role == "peeked" and b"Video mode: 7" in out:
            failures.append("P's image was read")
        if self.move.what == "cut":
            # Whole, as it was or as joined, or cut short by the other user
            # after the program was done: never half edited.
            image = self.name.read_bytes()
            if len(image) != 4096 and image[:0xB8000] != ROW_IMAGE[:0xB8000]:
                failures.append("the image's first part changed")
            if len(image) not in (4096, len(ROW_IMAGE)):
                failures.append(f"the image is {len(image)} bytes long")
        if self.move.what == "kind":
            if not stat.S_ISFIFO(os.lstat(self.name).st_mode):
                failures.append("the FIFO put at CORVDR1.DIR was replaced")
            left = [n for n in os.listdir(self.theirs) if n.startswith(m.FALLBACK + ".") and n != m.FALLBACK + ".fifo"]
            if left:
                failures.append(f"left behind: {left}")
        return failures


if __name__ == "__main__":
    testmain.run("kinds and roles")
