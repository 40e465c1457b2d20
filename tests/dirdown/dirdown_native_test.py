"""End-to-end tests of the native dirdown: real files in a temporary folder,
the output compared byte for byte with dirmodel's conversion, and every
message and exit status checked as exact bytes."""
import errno
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

import dirmodel as m
import inputs
import testmain

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
PROGRAM = BUILD_DIR / "dirdown"
SHIM = BUILD_DIR / "tests" / "io_shim.so"
# A parent without job control on the terminal: it runs the program in a
# process group of its own, in the terminal's foreground (so that a stop
# signal stops it), and does nothing to the terminal when it stops, as a
# shell with job control would. Its status is the program's.
NO_JOB_CONTROL = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 255)
"""


def shim_env(**settings):
    """The environment of a run under tests/dirdown/io_shim.cpp."""
    env = dict(os.environ, LD_PRELOAD=str(SHIM), **settings)
    # The shim loads before a sanitizer's runtime, which would refuse that.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    return env


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def listing(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


class Case(unittest.TestCase):
    """A fresh folder per test, on the build tree's file system (a tmpfs
    would refuse chattr), with BANNER read from the program once."""

    BANNER = None

    @classmethod
    def setUpClass(cls):
        if not PROGRAM.exists():
            raise AssertionError(f"{PROGRAM} was not built")
        if Case.BANNER is None:
            out = subprocess.run([str(PROGRAM)], stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=10).stdout
            Case.BANNER = m.banner_of(out)
            assert Case.BANNER, f"the banner is not as laid down: {out!r}"

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="dirdown-", dir=BUILD_DIR))
        self.immutable = []

    def tearDown(self):
        for p in self.immutable:
            chattr("-i", p)
        shutil.rmtree(self.dir)

    def put(self, name, data):
        p = self.dir / name
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
        return p

    def make_immutable(self, path):
        if not chattr("+i", path):
            self.skipTest(f"chattr +i fails on {path} (needs root and a file system "
                          "that keeps the flag); read-only case not run")
        self.immutable.append(path)

    def run_dirdown(self, *args, key=b"x", keep=(), cwd=None, env=None, user=(), errors=None):
        """Runs dirdown in the folder with key as the whole of stdin (as
        user, a setpriv prefix, when given); checks that every file in keep
        is byte-identical afterwards, and that stderr holds nothing, or, for
        a failed open, the line with its reason (errors: the name) and the
        hint about a read-only input when errors is ("hint", name)."""
        keep = [Path(k) if Path(k).is_absolute() else self.dir / k for k in keep]
        before = {k: k.read_bytes() for k in keep}
        r = subprocess.run([*user, str(PROGRAM), *args], input=key, capture_output=True,
                           cwd=cwd or self.dir, timeout=20, env=env)
        for k, data in before.items():
            self.assertEqual(k.read_bytes(), data, f"{k.name} was changed by the run")
        if errors is None:
            self.assertEqual(r.stderr, b"", "nothing goes to stderr")
        else:
            hint, name = errors if isinstance(errors, tuple) else (None, errors)
            lines = r.stderr.decode().split("\n")
            self.assertRegex(lines[0], rf"^dirdown: {re.escape(name)}: [A-Z]\S.*$", "the reason")
            self.assertEqual(lines[1:-1], [] if not hint else [
                "dirdown: the input is opened for reading and writing, as DIRDOWN opens it on DOS, "
                f"so a read-only file must be copied first: cp {name} COPY.DIR"])
            self.assertEqual(lines[-1], "")
        return r.returncode, r.stdout

    def assertConverted(self, out_path, data20):
        expect, _ = m.convert_file(data20)
        got = Path(out_path).read_bytes()
        self.assertEqual(len(got), m.FILE11)
        for k in range(m.COUNT):  # the first slot that differs, if any, names the fault
            a = m.HEADER + k * m.E11
            self.assertEqual(got[a:a + m.E11].hex(" "), expect[a:a + m.E11].hex(" "), f"slot {k}")
        self.assertEqual(got, expect)


class Conversion(Case):
    def test_sample(self):
        data = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
        self.assertEqual(len(data), m.FILE20)
        self.assertEqual(data, m.make_sample(self.dir / "GEN.DIR"),
                         "samples/CORVDR.DIR is what the generator writes")
        self.put("CORVDR.DIR", data)
        rc, out = self.run_dirdown("CORVDR.DIR", "OLD.DIR", keep=["CORVDR.DIR"])
        self.assertEqual(out, self.BANNER + m.PROMPT + m.done("OLD.DIR"))
        self.assertEqual(rc, 0)
        self.assertConverted(self.dir / "OLD.DIR", data)
        self.assertEqual(listing(self.dir), ["CORVDR.DIR", "GEN.DIR", "OLD.DIR"])

    def test_edge_entries(self):
        # One entry has texts with no zero in their fields, another neither
        # name nor number: not ones the 2.0 program writes, so they are
        # warned of, and convert all the same.
        data = m.edge_file()
        self.assertEqual(m.unlike(data), 2)
        self.put("EDGE.DIR", data)
        rc, out = self.run_dirdown("EDGE.DIR", "EDGE11.DIR", keep=["EDGE.DIR"])
        self.assertEqual((rc, out), (0, self.BANNER + m.warning(data) + m.PROMPT + m.done("EDGE11.DIR")))
        self.assertConverted(self.dir / "EDGE11.DIR", data)
        got = (self.dir / "EDGE11.DIR").read_bytes()
        self.assertEqual(got[m.HEADER:m.HEADER + m.E11], m.BLANK, "the marker gives the blank entry")

    def test_header_tail74_byte48_and_trailing_bytes_play_no_part(self):
        data = m.make_sample(self.dir / "A.DIR")
        other = bytearray(data)
        other[0:250] = b"\x5a" * 250
        for k in range(m.COUNT):
            a = m.HEADER + k * m.E20
            other[a + 48] ^= 0xff
            other[a + 74:a + 114] = bytes(range(k % 200, k % 200 + 40))
        self.put("B.DIR", bytes(other) + b"\x77" * 5000)
        self.run_dirdown("A.DIR", "A11.DIR", keep=["A.DIR"])
        self.run_dirdown("B.DIR", "B11.DIR", keep=["B.DIR"])
        self.assertEqual((self.dir / "A11.DIR").read_bytes(), (self.dir / "B11.DIR").read_bytes())
        self.assertConverted(self.dir / "A11.DIR", data)


class ShortAndLongInput(Case):
    """Slots the input holds no byte of are blank; a slot read in part converts
    with its missing bytes zero; the line before Done tells how many were
    read whole."""

    SIZES = [0, 100, 250, 250 + 114 * 3, 250 + 114 * 3 + 50, m.FILE20 - 1, m.FILE20, m.FILE20 + 777]

    def test_sizes(self):
        for size in self.SIZES:
            with self.subTest(size=size):
                data = m.make_sample(self.dir / "IN.DIR", size=size)
                self.assertEqual(len(data), size)
                rc, out = self.run_dirdown("IN.DIR", f"OUT{size}.DIR", keep=["IN.DIR"])
                _, whole = m.convert_file(data)
                self.assertEqual(whole, None if size >= m.FILE20 else max(0, size - 250) // 114)
                self.assertEqual(rc, 0)
                self.assertEqual(out, self.BANNER + m.PROMPT + m.done(f"OUT{size}.DIR", whole))
                self.assertConverted(self.dir / f"OUT{size}.DIR", data)

    def test_partial_slot_is_zero_filled_and_nothing_follows_it(self):
        # Slot 3 holds its first 50 bytes: name, number, speed and bytes 48, 49.
        full = m.file20([m.entry20(name=b"FULL %d" % k, b50=0x11, b51=0x22, text52=b"S",
                                   text61=b"09/09/99", code73=3) for k in range(m.COUNT)])
        self.put("IN.DIR", full[:250 + 114 * 3 + 50])
        rc, out = self.run_dirdown("IN.DIR", "OUT.DIR", keep=["IN.DIR"])
        self.assertEqual(rc, 0)
        self.assertIn(b"\r\nThe input ended early: 3 of 200 entries were read whole.\r\nOUT.DIR created!\r\n", out)
        got = (self.dir / "OUT.DIR").read_bytes()
        slot3 = got[250 + 74 * 3:250 + 74 * 4]
        self.assertEqual(slot3[0:7], b"FULL 3\0")
        self.assertEqual(slot3[49:52], b"\x08\x00\x00", "bytes 50, 51 were not read: zero")
        self.assertEqual(slot3[52:61], bytes(9))
        self.assertEqual(slot3[61:70], b"\x000/00/00\0", "a zero text61 over the blank's date")
        self.assertEqual(slot3[73], 15, "code73 0 gives 15")
        for k in range(4, m.COUNT):
            self.assertEqual(got[250 + 74 * k:250 + 74 * (k + 1)], m.BLANK, f"slot {k}")


class FailureTable(Case):
    def test_wrong_argument_counts(self):
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        for args in [(), ("IN.DIR",), ("IN.DIR", "OUT.DIR", "MORE.DIR")]:
            with self.subTest(args=args):
                before = listing(self.dir)
                rc, out = self.run_dirdown(*args, keep=["IN.DIR"])
                self.assertEqual((rc, out), (1, self.BANNER + m.USAGE))
                self.assertEqual(listing(self.dir), before)

    def test_input_cannot_be_opened(self):
        self.put("EXISTS.DIR", b"x")
        (self.dir / "ADIR").mkdir()
        for name in ["NOPE.DIR", "no/such/path.dir", "ADIR", "ADIR/", str(self.dir / "nope.dir")]:
            with self.subTest(name=name):
                before = listing(self.dir)
                rc, out = self.run_dirdown(name, "OUT.DIR", keep=["EXISTS.DIR"], errors=name)
                self.assertEqual((rc, out), (255, self.BANNER + m.error_opening(name)))
                self.assertEqual(listing(self.dir), before)

    def test_reason_on_a_line_of_its_own(self):
        # Standard output and error to one place: the message's line ends
        # before the reason begins ("Error opening CORVDR1.DIRdirdown: ..."
        # was the fault). Apart, standard output holds DOS's bytes (above).
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXIST.DIR", b"old")
        (self.dir / m.FALLBACK).mkdir()
        log = self.dir.parent / f"{self.dir.name}.log"
        self.addCleanup(log.unlink, missing_ok=True)

        def one_file(cmd):
            with open(log, "wb") as f:
                subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=f, stderr=f, cwd=self.dir, timeout=20)
            return log.read_bytes()

        def appended_twice(cmd):
            log.write_bytes(b"")
            with open(log, "ab") as out, open(log, "ab") as err:
                subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=self.dir, timeout=20)
            return log.read_bytes()

        def one_pipe(cmd):
            return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  cwd=self.dir, timeout=20).stdout

        cases = [(["NOPE.DIR", "OUT.DIR"], b"", "NOPE.DIR", errno.ENOENT),
                 (["IN.DIR", "EXIST.DIR"], m.TARGET, m.FALLBACK, errno.EISDIR)]
        for args, lines, name, reason in cases:
            for how in (one_file, appended_twice, one_pipe):
                with self.subTest(name, how=how.__name__):
                    self.assertEqual(how([str(PROGRAM), *args]),
                                     self.BANNER + lines + m.error_opening(name) + b"\r\n"
                                     + f"dirdown: {name}: {os.strerror(reason)}\n".encode())
                    self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])

    def test_read_only_input(self):
        # chmod 444 for an ordinary user; for root, which writes any such
        # file, the immutable flag.
        p = self.put("RO.DIR", m.make_sample(self.dir / "G.DIR"))
        p.chmod(0o444)
        user = []
        if os.geteuid() == 0:
            self.dir.chmod(0o777)
            user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        rc, out = self.run_dirdown("RO.DIR", "OUT.DIR", keep=["RO.DIR"], user=user, errors=("hint", "RO.DIR"))
        self.assertEqual((rc, out), (255, self.BANNER + m.error_opening("RO.DIR")))
        self.assertFalse((self.dir / "OUT.DIR").exists())
        self.make_immutable(p)
        rc, out = self.run_dirdown("RO.DIR", "OUT.DIR", keep=["RO.DIR"], errors=("hint", "RO.DIR"))
        self.assertEqual((rc, out), (255, self.BANNER + m.error_opening("RO.DIR")))
        self.assertFalse((self.dir / "OUT.DIR").exists())

    def test_output_cannot_be_created(self):
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        (self.dir / "OUTD").mkdir()
        (self.dir / "OUTD" / "inside").write_bytes(b"kept")
        # Refused before the prompt: the folder the file would be made in is
        # found (and held) then.
        for name in ["NODIR/OUT.DIR", "OUTD", "OUTD/", "IN.DIR/OUT.DIR"]:
            with self.subTest(name=name):
                before = listing(self.dir)
                rc, out = self.run_dirdown("IN.DIR", name, keep=["IN.DIR", "OUTD/inside"], errors=name)
                self.assertEqual(out, self.BANNER + m.error_opening(name))
                self.assertEqual(rc, 255)
                self.assertEqual(listing(self.dir), before)
                self.assertTrue((self.dir / "OUTD").is_dir())

    def test_read_only_fallback_target(self):
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXIST.DIR", b"old")
        ro = self.put(m.FALLBACK, b"locked")
        self.make_immutable(ro)
        rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", keep=["IN.DIR", "EXIST.DIR", m.FALLBACK],
                                   errors=m.FALLBACK)
        self.assertEqual(out, self.BANNER + m.TARGET + m.PROMPT + m.error_opening(m.FALLBACK))
        self.assertEqual(rc, 255)

    def test_no_key_on_stdin(self):
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXIST.DIR", b"old")
        for target, lines in [("OUT.DIR", b""), ("EXIST.DIR", m.TARGET)]:
            with self.subTest(target=target):
                before = listing(self.dir)
                rc, out = self.run_dirdown("IN.DIR", target, key=b"", keep=["IN.DIR", "EXIST.DIR"])
                self.assertEqual((rc, out), (255, self.BANNER + lines + m.PROMPT + m.NO_KEY))
                self.assertEqual(listing(self.dir), before, "nothing is created")


    def test_ctrl_c_byte_on_stdin(self):
        # A 03h key from a pipe is Ctrl-C as a typed one is: the run ends by
        # SIGINT before CORVDR1.DIR is emptied, even when SIGINT was ignored
        # or blocked by the parent (a shell loop stops only on the signal).
        data = m.make_sample(self.dir / "IN.DIR")
        self.put("EXIST.DIR", b"old")
        self.put(m.FALLBACK, b"\xee" * 40000)
        parents = {"default": None, "ignored": lambda: signal.signal(signal.SIGINT, signal.SIG_IGN),
                   "blocked": lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})}
        for sigint, parent in parents.items():
            with self.subTest(sigint=sigint):
                r = subprocess.run([str(PROGRAM), "IN.DIR", "EXIST.DIR"], input=b"\x03x", capture_output=True,
                                   cwd=self.dir, timeout=20, preexec_fn=parent)
                self.assertEqual((r.returncode, r.stdout), (-signal.SIGINT, self.BANNER + m.TARGET + m.PROMPT))
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])
                self.assertEqual((self.dir / m.FALLBACK).read_bytes(), b"\xee" * 40000)
                self.assertEqual((self.dir / "IN.DIR").read_bytes(), data)

    def test_fallback_name_that_is_a_folder(self):
        # Only a regular file is replaced: a folder there is refused before
        # the prompt, and nothing is made beside it.
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXIST.DIR", b"old")
        (self.dir / "sub").mkdir()
        for what in ["empty", "holding a file", "a link to a folder"]:
            with self.subTest(what):
                fallback = self.dir / m.FALLBACK
                if fallback.is_symlink():
                    fallback.unlink()
                elif fallback.exists():
                    shutil.rmtree(fallback)
                for stray in self.dir.glob(m.FALLBACK + ".*"):
                    stray.unlink()
                if what == "a link to a folder":
                    os.symlink("sub", fallback)
                else:
                    fallback.mkdir()
                    if what == "holding a file":
                        self.put(m.FALLBACK + "/inside", b"kept")
                before = listing(self.dir)
                rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", key=b"", keep=["IN.DIR", "EXIST.DIR"],
                                           errors=m.FALLBACK)
                self.assertEqual(out, self.BANNER + m.TARGET + m.error_opening(m.FALLBACK))
                self.assertEqual(rc, 255)
                self.assertEqual(listing(self.dir), before)

    def test_output_name_that_cannot_be_looked_up(self):
        # A loop of symbolic links may be the input for all the run can tell:
        # refused before the prompt, the link left as it is.
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXIST.DIR", b"old")
        for name, target, lines in [(m.FALLBACK, "EXIST.DIR", m.TARGET), ("LOOP.DIR", "LOOP.DIR", b"")]:
            with self.subTest(name=name):
                for old in [m.FALLBACK, "LOOP.DIR"]:
                    (self.dir / old).unlink(missing_ok=True)
                os.symlink(name, self.dir / name)
                before = listing(self.dir)
                rc, out = self.run_dirdown("IN.DIR", target, key=b"", keep=["IN.DIR", "EXIST.DIR"], errors=name)
                self.assertEqual((rc, out), (255, self.BANNER + lines + m.error_opening(name)))
                self.assertEqual(listing(self.dir), before)
                self.assertEqual(os.readlink(self.dir / name), name)


class AsAnOrdinaryUser(Case):
    """Runs as nobody (setpriv, from root), in a folder nobody may write."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("running as another user needs root and setpriv")
        self.data = m.make_sample(self.dir / "IN.DIR")
        self.put("EXIST.DIR", b"an existing target")
        for p in [self.dir, self.dir / "IN.DIR", self.dir / "EXIST.DIR"]:
            os.chown(p, 65534, 65534)

    def run_as_nobody(self, *args, errors=None):
        return self.run_dirdown(*args, user=["setpriv", "--reuid=65534", "--regid=65534", "--groups=100"],
                                errors=errors)

    def test_read_only_fallback_is_not_replaced(self):
        # chmod 444 on one's own file: the folder would let a rename replace
        # it, but a file that may not be written is not written over.
        old = self.put(m.FALLBACK, b"\xee" * 40000)
        os.chown(old, 65534, 65534)
        os.chmod(old, 0o444)
        rc, out = self.run_as_nobody("IN.DIR", "EXIST.DIR", errors=m.FALLBACK)
        self.assertEqual((rc, out), (255, self.BANNER + m.TARGET + m.PROMPT + m.error_opening(m.FALLBACK)))
        self.assertEqual(old.read_bytes(), b"\xee" * 40000)
        self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])

    def test_owner_and_group_as_far_as_they_may_be_set(self):
        # Another user's writable file becomes the user's own (only root may
        # give a file away); its group stays if the user is in it (100).
        for gid, made_gid in [(0, 65534), (100, 100)]:
            with self.subTest(gid=gid):
                old = self.put(m.FALLBACK, b"\xee" * 40000)
                os.chown(old, 0, gid)
                os.chmod(old, 0o666)
                rc, out = self.run_as_nobody("IN.DIR", "EXIST.DIR")
                self.assertEqual((rc, out), (0, self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK)))
                self.assertConverted(old, self.data)
                st = os.stat(old)
                self.assertEqual((st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)), (65534, made_gid, "0o666"))
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])


class TargetRule(Case):
    def setUp(self):
        super().setUp()
        self.data = m.make_sample(self.dir / "IN.DIR")
        self.put("EXIST.DIR", b"an existing file")

    def check_fallback(self, target, cwd=None, infile="IN.DIR"):
        rc, out = self.run_dirdown(infile, target, keep=["IN.DIR", "EXIST.DIR"], cwd=cwd)
        self.assertEqual(out, self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK))
        self.assertEqual(rc, 0)
        self.assertConverted((cwd or self.dir) / m.FALLBACK, self.data)

    def test_existing_target(self):
        self.check_fallback("EXIST.DIR")
        self.assertEqual(listing(self.dir), sorted(["IN.DIR", "EXIST.DIR", m.FALLBACK]))

    def test_existing_target_with_a_directory_part(self):
        sub = self.dir / "sub"
        sub.mkdir()
        (sub / "OLD.DIR").write_bytes(b"old one")
        self.check_fallback("sub/OLD.DIR")
        self.assertEqual((sub / "OLD.DIR").read_bytes(), b"old one")
        self.assertFalse((sub / m.FALLBACK).exists(), "the fallback name has no directory")
        # Started elsewhere, with the input given with its path.
        cwd = sub / "run"
        cwd.mkdir()
        self.check_fallback(str(self.dir / "EXIST.DIR"), cwd=cwd, infile=str(self.dir / "IN.DIR"))
        self.assertEqual(listing(cwd), [m.FALLBACK])

    def test_existing_fallback_is_replaced_without_a_question(self):
        self.put(m.FALLBACK, b"\xee" * 40000)
        # stdin holds one key: a second question would find no key and fail.
        self.check_fallback("EXIST.DIR")

    def test_read_only_target(self):
        # It cannot be opened for writing, but it exists: the fallback applies.
        self.make_immutable(self.dir / "EXIST.DIR")
        self.check_fallback("EXIST.DIR")
        self.assertEqual(listing(self.dir), sorted(["IN.DIR", "EXIST.DIR", m.FALLBACK]))

    def test_target_that_cannot_be_read_or_is_no_file(self):
        # Refused before the prompt with the system's reason, nothing made:
        # no key is read, and a FIFO is looked at, not opened (that would
        # wake its writer). An unreadable file is no absent one.
        os.mkfifo(self.dir / "PIPE.DIR")
        secret = self.put("SECRET.DIR", b"private")
        secret.chmod(0)
        user = []
        if os.geteuid() == 0:
            self.dir.chmod(0o777)
            (self.dir / "IN.DIR").chmod(0o666)
            user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        for name, why in [("PIPE.DIR", "a FIFO or a pipe, not a regular file"),
                          ("SECRET.DIR", os.strerror(errno.EACCES))]:
            with self.subTest(name=name):
                before = listing(self.dir)
                r = subprocess.run([*user, str(PROGRAM), "IN.DIR", name], input=b"x", capture_output=True,
                                   cwd=self.dir, timeout=20)
                self.assertEqual((r.returncode, r.stdout), (255, self.BANNER + m.error_opening(name)))
                self.assertEqual(r.stderr.decode(), f"dirdown: {name}: {why}\n")
                self.assertEqual(listing(self.dir), before)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.dir / "PIPE.DIR").st_mode))

    def test_second_argument_equal_to_the_first(self):
        self.check_fallback("IN.DIR")
        self.assertEqual((self.dir / "IN.DIR").read_bytes(), self.data)


class MendedFaults(Case):
    def test_fallback_that_names_the_input_is_refused(self):
        data = m.make_sample(self.dir / m.FALLBACK)
        self.put("EXIST.DIR", b"old")
        os.link(self.dir / m.FALLBACK, self.dir / "HARD.DIR")
        os.symlink(m.FALLBACK, self.dir / "SYM.DIR")
        for name in [m.FALLBACK, "./" + m.FALLBACK, str(self.dir / m.FALLBACK), "HARD.DIR", "SYM.DIR"]:
            with self.subTest(input=name):
                before = listing(self.dir)
                rc, out = self.run_dirdown(name, "EXIST.DIR", keep=[m.FALLBACK, "EXIST.DIR"])
                self.assertEqual(out, self.BANNER + m.TARGET + m.same_file(m.FALLBACK))
                self.assertEqual(rc, 255)
                self.assertEqual(listing(self.dir), before)
                self.assertEqual((self.dir / m.FALLBACK).read_bytes(), data)

    def output_on_full_disk(self, fill):
        """Runs dirdown with its output on a tmpfs of 8 KiB in a private mount
        namespace; fill first fills the tmpfs. Returns the status, stdout and
        what the tmpfs held afterwards."""
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("full disk case needs root and unshare")
        mnt = Path(tempfile.mkdtemp(prefix="mnt", dir=self.dir))
        self.put("KEY.TXT", b"x")
        script = ('mount -t tmpfs -o size=8k tmpfs "$1" || exit 99\n'
                  '[ "$5" = 0 ] || head -c 65536 /dev/zero > "$1/FILL" 2>/dev/null\n'
                  '"$2" "$3" "$4" < "$6" > "$7"\n'
                  'rc=$?\n'
                  'ls -A "$1" > "$8"\n'
                  'exit $rc\n')
        keep = self.dir / "IN.DIR"
        data = keep.read_bytes()
        r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(mnt), str(PROGRAM),
                            "IN.DIR", str(mnt / "OUT.DIR"), str(int(fill)), "KEY.TXT",
                            "STDOUT.TXT", "LIST.TXT"], cwd=self.dir, timeout=20,
                           stderr=subprocess.PIPE)
        if r.returncode == 99:
            self.skipTest(f"no tmpfs in a private mount namespace: {r.stderr.decode().strip()}")
        self.assertEqual(keep.read_bytes(), data)
        listed = (self.dir / "LIST.TXT").read_text().split()
        return r.returncode, (self.dir / "STDOUT.TXT").read_bytes(), listed, str(mnt / "OUT.DIR")

    def test_full_disk(self):
        m.make_sample(self.dir / "IN.DIR")
        for fill, left in [(False, []), (True, ["FILL"])]:
            with self.subTest(already_full=fill):
                rc, out, files, out_name = self.output_on_full_disk(fill)
                self.assertEqual(out, self.BANNER + m.PROMPT + m.failed("writing", out_name))
                self.assertEqual(rc, 255)
                self.assertEqual(files, left, "the incomplete output is removed")

    def test_failed_read(self):
        # /proc/self/mem opens for reading and writing, but reading at byte 0
        # of the process's memory fails (nothing is mapped there). The input
        # is read before the prompt and before any file is made: an existing
        # target and CORVDR1.DIR stay as they were.
        name = "/proc/self/mem"
        if subprocess.run(["sh", "-c", f"exec 3<>{name}"]).returncode != 0:
            self.skipTest(f"{name} does not open for reading and writing here")
        self.put("EXISTS.DIR", b"the target")
        self.put(m.FALLBACK, b"\xee" * 40000)
        for target in ["OUT.DIR", "EXISTS.DIR"]:
            with self.subTest(target=target):
                rc, out = self.run_dirdown(name, target, keep=["EXISTS.DIR", m.FALLBACK])
                self.assertEqual(out, self.BANNER + m.read_failed(name))
                self.assertEqual(rc, 255)
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXISTS.DIR"])

    def test_failed_close_of_the_input(self):
        # The shim closes the input, then fails the close (EIO): a read that
        # the file system reports failed only then. Nothing is converted.
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.put("EXISTS.DIR", b"the target")
        self.put(m.FALLBACK, b"\xee" * 40000)
        for target in ["OUT.DIR", "EXISTS.DIR"]:
            with self.subTest(target=target):
                rc, out = self.run_dirdown("IN.DIR", target, keep=["IN.DIR", "EXISTS.DIR", m.FALLBACK],
                                           env=shim_env(CORVANE_CLOSE_FAIL="read"))
                self.assertEqual((rc, out), (255, self.BANNER + m.read_failed("IN.DIR")))
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXISTS.DIR", "IN.DIR"])

    def test_same_inode_number_on_another_file_system(self):
        # Two fresh tmpfs number their first files alike: the input on one
        # and CORVDR1.DIR on the other are two files all the same.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("two tmpfs mounts need root and unshare")
        data = m.make_sample(self.dir / "GEN.DIR")
        a, b = (Path(tempfile.mkdtemp(prefix=p, dir=self.dir)) for p in ("mnta", "mntb"))
        self.put("GEN.KEY", b"x")
        script = ('mount -t tmpfs tmpfs "$1" && mount -t tmpfs tmpfs "$2" || exit 99\n'
                  'cp "$3" "$1/IN.DIR" && cd "$2" && echo old > CORVDR1.DIR && echo old > EXIST.DIR || exit 98\n'
                  '[ "$(stat -c %i "$1/IN.DIR")" = "$(stat -c %i CORVDR1.DIR)" ] || exit 97\n'
                  '"$4" "$1/IN.DIR" EXIST.DIR < "$5" > "$6"\n'
                  'rc=$?\n'
                  'cat CORVDR1.DIR > "$7"; ls -A > "$8"\n'
                  'exit $rc\n')
        d = self.dir
        r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(a), str(b), str(d / "GEN.DIR"),
                            str(PROGRAM), str(d / "GEN.KEY"), str(d / "STDOUT.TXT"), str(d / "MADE.DIR"),
                            str(d / "LIST.TXT")], timeout=20, stderr=subprocess.PIPE)
        if r.returncode == 99:
            self.skipTest(f"no tmpfs in a private mount namespace: {r.stderr.decode().strip()}")
        if r.returncode == 97:
            self.skipTest("the two tmpfs gave their first files different inode numbers")
        self.assertNotEqual(r.returncode, 98, r.stderr)
        self.assertEqual(list(a.iterdir()) + list(b.iterdir()), [], "the mounts were private")
        self.assertEqual((d / "STDOUT.TXT").read_bytes(), self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK))
        self.assertEqual(r.returncode, 0)
        self.assertConverted(d / "MADE.DIR", data)
        self.assertEqual((d / "LIST.TXT").read_text().split(), ["CORVDR1.DIR", "EXIST.DIR"])


class NothingLost(Case):
    """The fallback CORVDR1.DIR is made under a temporary name beside it and
    put in place only when whole; the named target is made exclusively."""

    def setUp(self):
        super().setUp()
        self.data = m.make_sample(self.dir / "IN.DIR")
        self.put("EXIST.DIR", b"an existing target")

    def test_fallback_replaced_whole_keeping_its_mode(self):
        for mode in [0o640, 0o604, 0o777]:
            with self.subTest(mode=oct(mode)):
                old = self.put(m.FALLBACK, b"\xee" * 40000)
                os.chmod(old, mode)
                rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", keep=["IN.DIR", "EXIST.DIR"])
                self.assertEqual((rc, out), (0, self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK)))
                self.assertConverted(old, self.data)
                self.assertEqual(os.stat(old).st_mode & 0o7777, mode)
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])

    def test_new_files_take_the_umask(self):
        for target, made in [("OUT.DIR", "OUT.DIR"), ("EXIST.DIR", m.FALLBACK)]:
            with self.subTest(target=target):
                r = subprocess.run([str(PROGRAM), "IN.DIR", target], input=b"x", capture_output=True,
                                   cwd=self.dir, timeout=20, preexec_fn=lambda: os.umask(0o027))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(os.stat(self.dir / made).st_mode & 0o7777, 0o640)

    def test_target_made_during_the_prompt_is_left_alone(self):
        # Another program writes OUT.DIR while the key is awaited.
        p = subprocess.Popen([str(PROGRAM), "IN.DIR", "OUT.DIR"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        seen = b""
        while not seen.endswith(m.PROMPT):
            chunk = p.stdout.read1(4096)
            self.assertTrue(chunk, f"no prompt; stdout {seen!r}")
            seen += chunk
        self.put("OUT.DIR", b"written meanwhile")
        out, err = p.communicate(b"x", timeout=20)
        self.assertEqual(seen + out, self.BANNER + m.PROMPT + m.error_opening("OUT.DIR"))
        self.assertEqual((p.returncode, err), (255, b"dirdown: OUT.DIR: File exists\n"))
        self.assertEqual((self.dir / "OUT.DIR").read_bytes(), b"written meanwhile")
        self.assertEqual(listing(self.dir), ["EXIST.DIR", "IN.DIR", "OUT.DIR"])

    def test_signal_while_the_file_is_made(self):
        # A signal that arrives while the output is written waits until the
        # file is whole and in place: then it ends the run, and no temporary
        # file is left.
        # Every signal whose default action ends the program; not those that
        # cannot be caught, or that a fault of the program's own raises.
        ends = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGXCPU, signal.SIGSTKFLT,
                signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX]
        for sig in ends:
            for target, made, lines in [("OUT.DIR", "OUT.DIR", b""), ("EXIST.DIR", m.FALLBACK, m.TARGET)]:
                with self.subTest(signal=signal.Signals(sig).name if sig in signal.Signals.__members__.values()
                                  else f"SIGRTMIN+{sig - signal.SIGRTMIN}", target=target):
                    self.put(m.FALLBACK, b"\xee" * 40000)
                    # No core file of SIGQUIT's or SIGXCPU's in the folder.
                    r = subprocess.run([str(PROGRAM), "IN.DIR", target], input=b"x", capture_output=True,
                                       cwd=self.dir, timeout=20, env=shim_env(CORVANE_RAISE_IN_WRITE=str(int(sig))),
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
                    self.assertEqual((r.returncode, r.stdout), (-sig, self.BANNER + lines + m.PROMPT))
                    self.assertConverted(self.dir / made, self.data)
                    self.assertEqual(listing(self.dir), sorted({"CORVDR1.DIR", "EXIST.DIR", "IN.DIR", made}))
                    (self.dir / made).unlink()

    def test_replacement_is_private_and_on_disk_before_and_after_the_rename(self):
        # The new file is opened 0600 (the old file's mode comes once it is
        # written, so a private file's replacement is never readable by more);
        # it is synced before the rename (without that, a crash soon after can
        # leave an empty CORVDR1.DIR on some file systems), and its folder
        # after it, so that the name holds the old file or the new one. Through
        # a symbolic link, all of that happens in the folder of the file the
        # link points at.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        # LeakSanitizer cannot run under ptrace: off for this run of the sanitized build.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        (self.dir / "sub").mkdir()
        for link, target, folder in [(None, m.FALLBACK, "."), ("sub/REAL.DIR", "sub/REAL.DIR", "sub")]:
            with self.subTest(link=link):
                for name in {m.FALLBACK, target}:
                    (self.dir / name).unlink(missing_ok=True)
                self.put(target, b"\xee" * 40000)
                if link:
                    os.symlink(link, self.dir / m.FALLBACK)
                r = subprocess.run(["strace", "-qq", "-e", "trace=openat,fsync,renameat2,unlinkat", str(PROGRAM),
                                    "IN.DIR", "EXIST.DIR"], input=b"x", capture_output=True, cwd=self.dir, timeout=20,
                                   env=dict(os.environ, ASAN_OPTIONS=asan))
                self.assertEqual(r.returncode, 0, r.stderr)
                calls = r.stderr.decode().splitlines()
                base = Path(target).name
                opened = [c for c in calls if re.match(rf'openat\(\d+, "{re.escape(base)}\.', c)]
                self.assertEqual(len(opened), 1, calls)
                self.assertRegex(opened[0], r"O_CREAT\|O_EXCL.*, 0600\) = \d+$", "made private")
                temp = opened[0].split('"')[1]
                dir_fd = opened[0].split("(")[1].split(",")[0]
                # The folder the walk held is the one the file is made, renamed
                # and synced in, and the one whose name the link reached.
                held = [c for c in calls if re.match(rf'openat\(\d+, "{re.escape(folder)}",', c)]
                if folder != ".":
                    self.assertEqual(held[0].rsplit("=", 1)[1].strip(), dir_fd, calls)
                seen = []
                for c in calls[calls.index(opened[0]) + 1:]:
                    call, rest = c.split("(", 1)
                    args, result = rest.rsplit("=", 1)
                    seen.append((call, args.rsplit(")", 1)[0].replace('"', "").split(", "), result.strip()))
                self.assertEqual([call for call, _, _ in seen], ["fsync", "renameat2", "unlinkat", "openat", "fsync"],
                                 calls)
                fd, sync_fd = opened[0].rsplit("=", 1)[1].strip(), seen[3][2]
                self.assertEqual(seen, [("fsync", [fd], "0"),
                                        ("renameat2", [dir_fd, temp, dir_fd, base, "RENAME_EXCHANGE"], "0"),
                                        ("unlinkat", [dir_fd, temp, "0"], "0"),
                                        ("openat", [dir_fd, ".", "O_RDONLY|O_CLOEXEC|O_DIRECTORY"], sync_fd),
                                        ("fsync", [sync_fd], "0")], calls)
                self.assertConverted(self.dir / target, self.data)

    def test_fallback_that_is_a_symbolic_link(self):
        # The file the link points at is replaced, in its own folder, keeping
        # its mode; the link stays as it was. A relative link is read from
        # the folder it is in. A link to no file makes the file it names.
        (self.dir / "sub").mkdir()
        (self.dir / "other").mkdir()
        decoy = self.put("REAL.DIR", b"not the one")
        cases = [
            ("relative", {m.FALLBACK: "sub/REAL.DIR"}, "sub/REAL.DIR"),
            ("absolute", {m.FALLBACK: str(self.dir / "other" / "REAL.DIR")}, "other/REAL.DIR"),
            ("a chain", {m.FALLBACK: "sub/LINK.DIR", "sub/LINK.DIR": "REAL.DIR"}, "sub/REAL.DIR"),
            # An absolute link met after a relative one is not read from the folder.
            ("relative, then absolute",
             {m.FALLBACK: "sub/LINK.DIR", "sub/LINK.DIR": str(self.dir / "other" / "REAL.DIR")}, "other/REAL.DIR"),
            ("to no file", {m.FALLBACK: "sub/NEW.DIR"}, "sub/NEW.DIR"),
        ]
        for what, links, target in cases:
            with self.subTest(what):
                for name in {m.FALLBACK, "sub/LINK.DIR", "sub/REAL.DIR", "other/REAL.DIR", "sub/NEW.DIR"}:
                    (self.dir / name).unlink(missing_ok=True)
                if what != "to no file":
                    old = self.put(target, b"\xee" * 40000)
                    os.chmod(old, 0o640)
                for name, to in links.items():
                    os.symlink(to, self.dir / name)
                before = listing(self.dir)
                rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", keep=["IN.DIR", "EXIST.DIR", decoy])
                self.assertEqual((rc, out), (0, self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK)))
                self.assertConverted(self.dir / target, self.data)
                for name, to in links.items():
                    self.assertEqual(os.readlink(self.dir / name), to, f"{name} is the same link")
                self.assertEqual(listing(self.dir), sorted(set(before) | {target}), "no other file")
                if what != "to no file":
                    self.assertEqual(os.stat(self.dir / target).st_mode & 0o7777, 0o640)

    def test_hard_link_to_the_fallback_keeps_the_old_file(self):
        # As with any replace by rename: the name gets a new file, and the
        # other name of the old one still holds the old bytes.
        self.put(m.FALLBACK, b"\xee" * 40000)
        os.link(self.dir / m.FALLBACK, self.dir / "OTHER.DIR")
        rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", keep=["IN.DIR", "EXIST.DIR", "OTHER.DIR"])
        self.assertEqual(rc, 0, out)
        self.assertConverted(self.dir / m.FALLBACK, self.data)
        self.assertEqual(os.stat(self.dir / m.FALLBACK).st_nlink, 1)

    def test_owner_and_group_kept_set_id_and_sticky_bits_dropped(self):
        # Root replaces another user's file: it stays that user's, and a
        # set-user-ID, set-group-ID or sticky bit never reaches the new file.
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        for uid, gid, mode in [(65534, 65534, 0o640), (0, 65534, 0o4755), (65534, 0, 0o2750),
                               (0, 0, 0o1777), (100, 100, 0o7777)]:
            with self.subTest(uid=uid, gid=gid, mode=oct(mode)):
                old = self.put(m.FALLBACK, b"\xee" * 40000)
                os.chown(old, uid, gid)
                os.chmod(old, mode)
                rc, out = self.run_dirdown("IN.DIR", "EXIST.DIR", keep=["IN.DIR", "EXIST.DIR"])
                self.assertEqual((rc, out), (0, self.BANNER + m.TARGET + m.PROMPT + m.done(m.FALLBACK)))
                self.assertConverted(old, self.data)
                st = os.stat(old)
                self.assertEqual((st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)), (uid, gid, oct(mode & 0o777)))

    def test_file_size_limit(self):
        # Past `ulimit -f` a write raises SIGXFSZ, which by default ends the
        # process mid-file: the write must fail instead, so that the half
        # file is removed and the old CORVDR1.DIR stays.
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
        old = b"\xee" * 40000
        for target, made, lines in [("OUT.DIR", "OUT.DIR", b""), ("EXIST.DIR", m.FALLBACK, m.TARGET)]:
            with self.subTest(target=target):
                self.put(m.FALLBACK, old)
                r = subprocess.run([str(PROGRAM), "IN.DIR", target], input=b"x", capture_output=True,
                                   cwd=self.dir, timeout=20, preexec_fn=limit)
                self.assertEqual((r.returncode, r.stdout),
                                 (255, self.BANNER + lines + m.PROMPT + m.failed("writing", made)))
                self.assertEqual((self.dir / m.FALLBACK).read_bytes(), old)
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])

    def test_input_in_short_reads(self):
        # The shim caps every read: the loop must gather the whole input.
        probe = subprocess.run([sys.executable, "-c", "import os; print(len(os.read(os.open('IN.DIR', 0), 23050)))"],
                               cwd=self.dir, capture_output=True, env=shim_env(CORVANE_READ_MAX="4096"))
        self.assertEqual(probe.stdout, b"4096\n", "the shim caps reads")
        for cap in ["4096", "113", "1"]:
            with self.subTest(cap=cap):
                rc, out = self.run_dirdown("IN.DIR", f"OUT{cap}.DIR", keep=["IN.DIR"],
                                           env=shim_env(CORVANE_READ_MAX=cap))
                self.assertEqual((rc, out), (0, self.BANNER + m.PROMPT + m.done(f"OUT{cap}.DIR")))
                self.assertConverted(self.dir / f"OUT{cap}.DIR", self.data)

    def test_failed_close_of_the_new_file(self):
        # The shim closes the new file, then fails the close (EIO), as NFS
        # reports a write back that failed: no file is created, an old
        # CORVDR1.DIR stays.
        probe = subprocess.run([sys.executable, "-c", "import os\nfd = os.open('P', os.O_WRONLY | os.O_CREAT)\n"
                                "os.write(fd, b'x')\ntry: os.close(fd)\nexcept OSError as e: print(e.errno)"],
                               cwd=self.dir, capture_output=True, env=shim_env(CORVANE_CLOSE_FAIL="written"))
        self.assertEqual(probe.stdout, b"%d\n" % errno.EIO, "the shim fails the close")
        (self.dir / "P").unlink()
        old = b"\xee" * 40000
        for target, made, lines in [("OUT.DIR", "OUT.DIR", b""), ("EXIST.DIR", m.FALLBACK, m.TARGET)]:
            with self.subTest(target=target):
                self.put(m.FALLBACK, old)
                rc, out = self.run_dirdown("IN.DIR", target, keep=["IN.DIR", "EXIST.DIR", m.FALLBACK],
                                           env=shim_env(CORVANE_CLOSE_FAIL="written"))
                self.assertEqual((rc, out), (255, self.BANNER + lines + m.PROMPT + m.failed("writing", made)))
                self.assertEqual(listing(self.dir), ["CORVDR1.DIR", "EXIST.DIR", "IN.DIR"])

    def test_no_room_for_both(self):
        # CORVDR1.DIR on a full disk stays whole when its replacement does not fit.
        old = bytes(range(256)) * 12
        rc, out, files, kept = self.full_disk_run({"EXIST.DIR": b"old", m.FALLBACK: old}, "EXIST.DIR")
        self.assertEqual(out, self.BANNER + m.TARGET + m.PROMPT + m.failed("writing", m.FALLBACK))
        self.assertEqual(rc, 255)
        self.assertEqual(files, ["CORVDR1.DIR", "EXIST.DIR", "FILL"], "no temporary file is left")
        self.assertEqual(kept, old)

    def full_disk_run(self, files, target):
        """Runs dirdown in a tmpfs of 8 KiB (a private mount namespace) that
        holds files and is then filled; returns the status, stdout, the files
        left there and the bytes of CORVDR1.DIR after the run."""
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("full disk case needs root and unshare")
        mnt = Path(tempfile.mkdtemp(prefix="mnt", dir=self.dir))
        seed = Path(tempfile.mkdtemp(prefix="seed", dir=self.dir))
        for name, data in files.items():
            (seed / name).write_bytes(data)
        self.put("KEY.TXT", b"x")
        script = ('mount -t tmpfs -o size=8k tmpfs "$1" || exit 99\n'
                  'cp "$2"/* "$1"/ && cd "$1" || exit 98\n'
                  'head -c 65536 /dev/zero > FILL 2>/dev/null\n'
                  '"$3" "$4" "$5" < "$6" > "$7"\n'
                  'rc=$?\n'
                  'ls -A > "$8"; cat CORVDR1.DIR > "$9"\n'
                  'exit $rc\n')
        d = self.dir
        r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", str(mnt), str(seed), str(PROGRAM),
                            str(d / "IN.DIR"), target, str(d / "KEY.TXT"), str(d / "STDOUT.TXT"),
                            str(d / "LIST.TXT"), str(d / "KEPT.DIR")], timeout=20, stderr=subprocess.PIPE)
        if r.returncode == 99:
            self.skipTest(f"no tmpfs in a private mount namespace: {r.stderr.decode().strip()}")
        self.assertNotEqual(r.returncode, 98, r.stderr)
        self.assertEqual((d / "IN.DIR").read_bytes(), self.data)
        return (r.returncode, (d / "STDOUT.TXT").read_bytes(), (d / "LIST.TXT").read_text().split(),
                (d / "KEPT.DIR").read_bytes())


class OlderLayout(Case):
    def test_a_1_1b_input_is_refused_before_the_prompt(self):
        # dirdown's own output, given back to it.
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        self.assertEqual(self.run_dirdown("IN.DIR", "OLD.DIR")[0], 0)
        self.put("EXIST.DIR", b"old")
        self.put(m.FALLBACK, b"\xee" * 40000)
        for target in ["NEW.DIR", "EXIST.DIR"]:
            with self.subTest(target=target):
                before = listing(self.dir)
                rc, out = self.run_dirdown("OLD.DIR", target, keep=["OLD.DIR", "EXIST.DIR", m.FALLBACK])
                self.assertEqual((rc, out), (255, self.BANNER + m.older_layout("OLD.DIR")))
                self.assertEqual(listing(self.dir), before)

    def test_files_the_rule_does_not_refuse(self):
        # Only 15,050 bytes with a zero header (and a transfer's padding up
        # to 15,360) are a 1.1B file; a 2.0 file cut there, and other sizes
        # with a zero header, convert as before (zero slots warned of).
        sample = m.make_sample(self.dir / "S.DIR")
        for name, data in [("CUT.DIR", sample[:15050]), ("ZERO1.DIR", bytes(15361)),
                           ("ZERO2.DIR", bytes(15049)), ("EMPTY.DIR", b"")]:
            with self.subTest(name):
                self.put(name, data)
                rc, out = self.run_dirdown(name, "OUT" + name, keep=[name])
                self.assertEqual((rc, out), (0, self.BANNER + m.warning(data) + m.PROMPT
                                             + m.done("OUT" + name, m.convert_file(data)[1])))
                self.assertConverted(self.dir / ("OUT" + name), data)


class Inputs(Case):
    """The table of inputs (tests/inputs.py): each converted or refused as
    the layout rule says, the same on every surface."""

    def test_table(self):
        for i in inputs.INPUTS:
            with self.subTest(i.label):
                for p in self.dir.iterdir():
                    p.unlink()
                self.put(i.name, i.data)
                rc, out = self.run_dirdown(i.name, "OUT.DIR", keep=[i.name])
                if i.converts:
                    self.assertEqual((rc, out), (0, self.BANNER + m.warning(i.data) + m.PROMPT
                                                 + m.done("OUT.DIR", i.whole)))
                    self.assertConverted(self.dir / "OUT.DIR", i.data)
                else:
                    self.assertEqual((rc, out), (255, self.BANNER + m.older_layout(i.name)))
                    self.assertEqual(listing(self.dir), [i.name])


class Devices(Case):
    """A device is no input: refused before the prompt, before any read (a
    terminal would wait for ever), nothing made. A pipe is an input."""

    def check_refused(self, name):
        self.put("EXIST.DIR", b"old")
        before = listing(self.dir)
        rc, out = self.run_dirdown(name, "OUT.DIR", keep=["EXIST.DIR"])
        self.assertEqual((rc, out), (255, self.BANNER + m.device(name)))
        self.assertEqual(listing(self.dir), before)

    def test_character_devices(self):
        for dev in ("/dev/null", "/dev/zero"):
            with self.subTest(dev):
                self.check_refused(dev)

    def test_a_terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        self.check_refused(os.ttyname(slave))
        self.assertFalse(select.select([master], [], [], 0)[0], "nothing was written to the terminal")

    def test_a_block_device(self):
        # A node of the first loop device: an empty one reads as no bytes.
        node = self.dir / "BLOCK.DIR"
        try:
            os.mknod(node, 0o600 | stat.S_IFBLK, os.makedev(7, 0))
            os.close(os.open(node, os.O_RDWR))
        except OSError as e:
            self.skipTest(f"no block device to open here: {e}")
        self.check_refused("BLOCK.DIR")

    def test_a_pipe_is_an_input(self):
        data = m.make_sample(self.dir / "S.DIR")
        (self.dir / "S.DIR").unlink()
        r, w = os.pipe()
        p = subprocess.Popen([str(PROGRAM), f"/dev/fd/{r}", "OUT.DIR"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, pass_fds=[r])
        os.close(r)
        with os.fdopen(w, "wb") as pipe:
            pipe.write(data)
        out, err = p.communicate(b"x", timeout=20)
        self.assertEqual((p.returncode, out, err), (0, self.BANNER + m.PROMPT + m.done("OUT.DIR"), b""))
        self.assertConverted(self.dir / "OUT.DIR", data)

    def test_a_pipe_whose_writer_is_slow(self):
        # As `dirdown <(sleep 1; cat IN.DIR) OUT.DIR`: nothing is written
        # until the program sleeps in its read of the pipe, which must wait
        # (the open never waits, the reads do).
        data = m.make_sample(self.dir / "S.DIR")
        (self.dir / "S.DIR").unlink()
        key = self.put("KEY.TXT", b"x")  # stdin no pipe: a pipe read is the input's
        r, w = os.pipe()
        with open(key, "rb") as stdin:
            p = subprocess.Popen([str(PROGRAM), f"/dev/fd/{r}", "OUT.DIR"], stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=self.dir, pass_fds=[r])
        self.addCleanup(lambda: p.poll() is None and p.kill())
        os.close(r)
        end = time.monotonic() + 10
        while p.poll() is None and "pipe_read" not in wchan(p.pid):
            self.assertLess(time.monotonic(), end, "the program never waited in its read of the pipe")
            time.sleep(0.01)
        with os.fdopen(w, "wb") as pipe:
            if p.poll() is None:
                pipe.write(data)
        out, err = p.communicate(timeout=20)
        self.assertEqual((p.returncode, out, err), (0, self.BANNER + m.PROMPT + m.done("OUT.DIR"), b""))
        self.assertConverted(self.dir / "OUT.DIR", data)


class PipeInputs(Case):
    """A FIFO or a pipe is read for reading only, to its end: each input of
    the table of inputs converts or is refused through one as from a file
    (opened for writing too, the program would be a writer of its own pipe
    and wait for ever for its end)."""

    def test_table_through_a_fifo_and_a_pipe(self):
        fifo = self.dir / "FIFO.DIR"
        os.mkfifo(fifo)
        for how in ["fifo", "pipe"]:
            for i in inputs.INPUTS:
                with self.subTest(i.label, how=how):
                    (self.dir / "OUT.DIR").unlink(missing_ok=True)
                    if how == "fifo":
                        name, fds = "FIFO.DIR", ()
                        writer = threading.Thread(target=fifo.write_bytes, args=(i.data,), daemon=True)
                        writer.start()
                    else:
                        r, w = os.pipe()
                        name, fds = f"/dev/fd/{r}", (r,)
                    p = subprocess.Popen([str(PROGRAM), name, "OUT.DIR"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, pass_fds=fds)
                    self.addCleanup(lambda: p.poll() is None and p.kill())
                    if how == "pipe":
                        os.close(r)
                        with os.fdopen(w, "wb") as pipe:
                            pipe.write(i.data)
                    out, err = p.communicate(b"x", timeout=20)
                    self.assertEqual(err, b"")
                    if i.converts:
                        self.assertEqual((p.returncode, out), (0, self.BANNER + m.warning(i.data) + m.PROMPT
                                                               + m.done("OUT.DIR", i.whole)))
                        self.assertConverted(self.dir / "OUT.DIR", i.data)
                    else:
                        self.assertEqual((p.returncode, out), (255, self.BANNER + m.older_layout(name)))
                        self.assertFalse((self.dir / "OUT.DIR").exists())


def blocked_count(pid):
    """How many times the process has gone to sleep of its own accord."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    raise AssertionError(f"no voluntary_ctxt_switches for {pid}")


def wchan(pid):
    """Where in the kernel the process sleeps (a pipe's read: "pipe_read", or
    "anon_pipe_read" on newer kernels), or "" when gone."""
    try:
        return Path(f"/proc/{pid}/wchan").read_text()
    except OSError:
        return ""


def proc_state(pid):
    return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]


class Terminal(Case):
    """The key read on a pseudo-terminal: one key, no Enter; Ctrl-C ends the
    run by SIGINT; the terminal is left as it was."""

    def spawn(self, *args, lflag_off=0, command=None, controlling=True):
        """Runs the program (or command, which runs it) on a new terminal;
        lflag_off: local modes turned off before (ECHO: stty -echo);
        controlling False: in a session of its own with no controlling
        terminal, so that the new one is only its stdin and stdout."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        if lflag_off:
            attrs = termios.tcgetattr(slave)
            attrs[3] &= ~lflag_off
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.tty_before = termios.tcgetattr(slave)

        def controlling_tty():
            os.setsid()
            if controlling:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        p = subprocess.Popen([*(command or [str(PROGRAM)]), *args], stdin=slave, stdout=slave, stderr=slave,
                             cwd=self.dir, preexec_fn=controlling_tty)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        self.master, self.slave, self.proc = master, slave, p
        return p

    def read_until(self, marker, timeout=10):
        seen = b""
        end = time.monotonic() + timeout
        while marker not in seen:
            left = end - time.monotonic()
            self.assertGreater(left, 0, f"no {marker!r} on the terminal; seen {seen!r}")
            if select.select([self.master], [], [], left)[0]:
                try:
                    seen += os.read(self.master, 4096)
                except OSError:  # the program has ended and closed the terminal
                    break
        return seen

    def wait_until(self, cond, what, timeout=10):
        """Polls cond until it holds; fails with what after timeout seconds."""
        end = time.monotonic() + timeout
        while not cond():
            self.assertLess(time.monotonic(), end, what)
            time.sleep(0.01)

    def wait_non_canonical(self):
        self.wait_until(lambda: not termios.tcgetattr(self.slave)[3] & termios.ICANON,
                        "the terminal never left canonical mode", timeout=5)
        lflag = termios.tcgetattr(self.slave)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ISIG, "echo and Ctrl-C kept")

    def test_ctrl_c_at_the_prompt(self):
        self.put("IN.DIR", m.make_sample(self.dir / "IN.DIR"))
        data = (self.dir / "IN.DIR").read_bytes()
        p = self.spawn("IN.DIR", "OUT.DIR")
        self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        os.write(self.master, b"\x03")
        self.assertEqual(p.wait(timeout=10), -signal.SIGINT, "ended by SIGINT, not by exit")
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
        self.assertEqual(listing(self.dir), ["IN.DIR"])
        self.assertEqual((self.dir / "IN.DIR").read_bytes(), data)

    def test_any_ending_signal_at_the_prompt(self):
        # Not only the four a terminal sends: each signal whose default ends
        # the program puts the terminal back first. One the program was
        # started with ignored (nohup's SIGHUP) stays ignored.
        m.make_sample(self.dir / "IN.DIR")
        for sig in [signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN]:
            with self.subTest(signal=sig.name):
                p = self.spawn("IN.DIR", "OUT.DIR")
                self.read_until(b"any other key to begin...")
                self.wait_non_canonical()
                os.kill(p.pid, sig)
                self.assertEqual(p.wait(timeout=10), -sig)
                self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
                self.assertEqual(listing(self.dir), ["IN.DIR"])
        ignoring = "import os, signal, sys; signal.signal(signal.SIGHUP, signal.SIG_IGN); os.execv(sys.argv[1], sys.argv[1:])"
        p = self.spawn("IN.DIR", "OUT.DIR", command=[sys.executable, "-c", ignoring, str(PROGRAM)])
        self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        os.kill(p.pid, signal.SIGHUP)
        os.write(self.master, b"y")
        self.read_until(b"OUT.DIR created!")
        self.assertEqual(p.wait(timeout=10), 0, "SIGHUP stayed ignored")

    def test_one_key_without_enter(self):
        data = m.make_sample(self.dir / "IN.DIR")
        for key in [b"x", b" ", b"\r"]:
            with self.subTest(key=key):
                p = self.spawn("IN.DIR", "OUT.DIR")
                self.read_until(b"any other key to begin...")
                self.wait_non_canonical()
                os.write(self.master, key)  # no Enter after it
                seen = self.read_until(b"OUT.DIR created!")
                self.assertEqual(p.wait(timeout=10), 0)
                self.assertNotIn(b"Error", seen)
                self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
                self.assertConverted(self.dir / "OUT.DIR", data)
                self.assertEqual((self.dir / "IN.DIR").read_bytes(), data)
                (self.dir / "OUT.DIR").unlink()

    def test_a_terminal_that_is_not_the_controlling_one(self):
        # Such a terminal has no foreground (tcgetpgrp fails): its modes are
        # put back all the same.
        data = m.make_sample(self.dir / "IN.DIR")
        p = self.spawn("IN.DIR", "OUT.DIR", controlling=False)
        self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        tty_nr = Path(f"/proc/{p.pid}/stat").read_text().rsplit(")", 1)[1].split()[4]
        self.assertEqual(tty_nr, "0", "the program has a controlling terminal")
        os.write(self.master, b"y")
        self.read_until(b"OUT.DIR created!")
        self.assertEqual(p.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
        self.assertConverted(self.dir / "OUT.DIR", data)

    def test_ctrl_z_where_no_stop_can_come(self):
        # The program leads its own session here (as under ssh -t host
        # dirdown ...): its process group is orphaned, so the system drops
        # Ctrl-Z's stop and no SIGCONT follows. The key is read as before,
        # with no Enter, whenever it comes after the Ctrl-Z.
        data = m.make_sample(self.dir / "IN.DIR")
        p = self.spawn("IN.DIR", "OUT.DIR")
        self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        switches = blocked_count(p.pid)
        os.write(self.master, b"\x1a")
        # The handler has run once the program sleeps in its read again.
        self.wait_until(lambda: blocked_count(p.pid) != switches and proc_state(p.pid) == "S",
                        "the program never went back to its key read")
        os.write(self.master, b"y")
        self.read_until(b"OUT.DIR created!")
        self.assertEqual(p.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
        self.assertConverted(self.dir / "OUT.DIR", data)

    def test_echo_when_the_terminal_had_none(self):
        # stty -echo before the run: the key is echoed all the same, and the
        # terminal is without echo again after it.
        data = m.make_sample(self.dir / "IN.DIR")
        p = self.spawn("IN.DIR", "OUT.DIR", lflag_off=termios.ECHO)
        seen = self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        os.write(self.master, b"k")
        seen += self.read_until(b"OUT.DIR created!")
        self.assertEqual(p.wait(timeout=10), 0)
        # The line ends as the terminal gives them, \r\n through ONLCR.
        self.assertIn(b"any other key to begin...\r\r\nk\r\r\nOUT.DIR created!", seen, "the key is echoed")
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
        self.assertConverted(self.dir / "OUT.DIR", data)

    def test_stopped_under_a_parent_without_job_control(self):
        # Such a parent does not put the terminal back when its child stops:
        # the program does, and sets its own mode again when it goes on.
        data = m.make_sample(self.dir / "IN.DIR")
        parent = self.spawn("IN.DIR", "OUT.DIR", command=[sys.executable, "-c", NO_JOB_CONTROL, str(PROGRAM)])
        self.read_until(b"any other key to begin...")
        self.wait_non_canonical()
        [pid] = map(int, Path(f"/proc/{parent.pid}/task/{parent.pid}/children").read_text().split())
        os.kill(pid, signal.SIGTSTP)
        self.wait_until(lambda: proc_state(pid) == "T", "SIGTSTP did not stop the program")
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "the terminal as it was while stopped")
        os.kill(pid, signal.SIGCONT)
        self.wait_non_canonical()
        os.write(self.master, b"y")
        self.read_until(b"OUT.DIR created!")
        self.assertEqual(parent.wait(timeout=10), 0)
        self.assertEqual(termios.tcgetattr(self.slave), self.tty_before, "terminal restored")
        self.assertConverted(self.dir / "OUT.DIR", data)

    def test_rest_of_a_key_and_keys_typed_ahead_are_dropped(self):
        # The second byte of a UTF-8 letter, and a key typed after the one
        # the prompt takes, do not reach the shell.
        m.make_sample(self.dir / "IN.DIR")
        for keys in ["é".encode(), b"ab"]:
            with self.subTest(keys=keys):
                (self.dir / "OUT.DIR").unlink(missing_ok=True)
                p = self.spawn("IN.DIR", "OUT.DIR")
                self.read_until(b"any other key to begin...")
                self.wait_non_canonical()
                os.write(self.master, keys)  # one write: all of it there before the first byte is read
                self.read_until(b"OUT.DIR created!")
                self.assertEqual(p.wait(timeout=10), 0)
                self.assertEqual(self.left_for_the_shell(), b"\n")

    def left_for_the_shell(self):
        """What the next reader of the terminal gets: the bytes left in its
        input, up to a line end that the test types."""
        os.write(self.master, b"\n")
        self.assertTrue(select.select([self.slave], [], [], 5)[0], "the terminal gives no line")
        return os.read(self.slave, 4096)

    def test_lone_escape_then_more_within_a_tenth_of_a_second(self):
        # ESC, then "OP" 30 ms later, as a slow link brings F1: the rest of
        # the key is taken with it, and nothing is left for the shell.
        data = m.make_sample(self.dir / "IN.DIR")
        for attempt in range(3):
            p = self.spawn("IN.DIR", "OUT.DIR")
            self.read_until(b"any other key to begin...")
            self.wait_non_canonical()
            start = time.monotonic()
            os.write(self.master, b"\x1b")
            time.sleep(0.03)  # the gap under test, not a wait for the program
            os.write(self.master, b"OP")
            gap = time.monotonic() - start
            self.read_until(b"OUT.DIR created!")
            self.assertEqual(p.wait(timeout=10), 0)
            if gap < 0.09:
                break
            # The test's own two writes came too far apart to test the wait.
            print(f"note: the test wrote ESC and OP {gap * 1000:.0f} ms apart; running the case again")
            (self.dir / "OUT.DIR").unlink()
        else:
            self.skipTest("this machine never wrote the two parts of the key within 90 ms")
        self.assertEqual(self.left_for_the_shell(), b"\n", "the rest of the key reached the shell")
        self.assertConverted(self.dir / "OUT.DIR", data)


if __name__ == "__main__":
    testmain.run("dirdown native")
