"""The native modeview over memory images: the report, the image faults
(status 3), and failing standard output (status and nothing written after)."""
import errno
import fcntl
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

PROGRAM = Path(os.environ.get("BUILD_DIR", "build")) / "modeview"
STATE_END = 0x485  # the rows-minus-one byte at 0040:0084 is the last one read

from report_model import HEAD, MODE3, report


class Images:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()

    def make(self, mode, cols, rows_m1, size=STATE_END):
        mem = bytearray(size)
        for off, v in ((0x449, mode), (0x44A, cols), (0x484, rows_m1)):
            if off < size:
                mem[off] = v
        path = Path(self.dir.name) / f"mem-{mode}-{cols}-{rows_m1}-{size}.bin"
        path.write_bytes(mem)
        return str(path)


def env_with(image):
    env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
    if image is not None:
        env["PC_MEMORY"] = image
    return env


def run(image, args=(), **kw):
    return subprocess.run([str(PROGRAM), *args], env=env_with(image), capture_output=True,
                          timeout=10, **kw)


def read_only_copy(test, data, prefix):
    """data as a file that nobody may open for writing, root included
    (chattr +i, on the build tree's file system); skips without it."""
    folder = Path(tempfile.mkdtemp(prefix=prefix, dir=PROGRAM.parent))
    path = folder / "PC.MEM"
    path.write_bytes(data)
    flag = lambda f: subprocess.run(["chattr", f, str(path)], capture_output=True).returncode == 0
    test.addCleanup(lambda: (flag("-i"), path.unlink(), folder.rmdir()))
    if not flag("+i"):
        test.skipTest("chattr +i fails here (needs root and a file system that keeps it)")
    with test.assertRaises(PermissionError):
        open(path, "r+b")
    return path


class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Images()

    def test_reports_the_image_bytes(self):
        # the images end with the last byte read, 0040:0084
        cases = [
            ((3, 80, 24), MODE3),
            ((7, 80, 24), report(7, 80, 25, "$B000")),
            ((19, 40, 24), report(19, 40, 25, "$B800")),
            ((255, 132, 255), report(255, 132, 0, "$B800")),
            ((0, 0, 0), report(0, 0, 1, "$B800")),
        ]
        for state, expected in cases:
            with self.subTest(state=state):
                r = run(self.images.make(*state))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected, b""))

    def test_read_only_image(self):
        # Only read: an image that cannot be written is reported all the same.
        mem = bytearray(STATE_END)
        mem[0x449], mem[0x44A], mem[0x484] = 3, 80, 24
        path = read_only_copy(self, bytes(mem), "modeview-ro-")
        r = run(str(path))
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, MODE3, b""))

    def test_arguments_change_nothing(self):
        image = self.images.make(7, 80, 24)
        plain = run(image)
        self.assertEqual(plain.returncode, 0)
        for args in (["x"], ["/?", "ZIP", "12"], [""], ["a"] * 40):
            with self.subTest(args=args[:3]):
                r = run(image, args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, plain.stdout, b""))


class NoScreenState(unittest.TestCase):
    """Status 3 and one line on standard error, nothing on standard output."""

    @classmethod
    def setUpClass(cls):
        cls.images = Images()

    # What is missing, and where making one is told.
    NO_IMAGE = (b"PC_MEMORY names no memory image file; set it to a file that stands for the PC's first "
                b"megabyte (see modeview(1), ENVIRONMENT and EXAMPLES)")

    def check(self, image, reason):
        r = run(image)
        self.assertEqual(r.returncode, 3)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"modeview: cannot read the screen state: " + reason + b"\r\n")

    def test_faults(self):
        missing = str(Path(self.images.dir.name) / "absent.bin")
        cases = [
            ("unset", None, self.NO_IMAGE),
            ("empty name", "", self.NO_IMAGE),
            ("no such file", missing, os.strerror(errno.ENOENT).encode()),
            ("one byte short", self.images.make(3, 80, 24, size=STATE_END - 1),
             b"the PC_MEMORY file is too short"),
            ("empty file", self.images.make(3, 80, 24, size=0), b"the PC_MEMORY file is too short"),
        ]
        for name, image, reason in cases:
            with self.subTest(name):
                self.check(image, reason)


class FailingOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.images = Images()
        cls.image = cls.images.make(3, 80, 24)

    def test_stdout_closed(self):
        r = subprocess.run(["sh", "-c", 'exec "$0" >&-', str(PROGRAM)], env=env_with(self.image),
                           capture_output=True, timeout=10)
        self.assertEqual((r.returncode, r.stderr), (errno.EBADF, b""))

    def test_dev_full(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([str(PROGRAM)], env=env_with(self.image), stdout=full,
                               stderr=subprocess.PIPE, timeout=10)
        self.assertEqual((r.returncode, r.stderr), (errno.ENOSPC, b""))

    def test_pipe_closed_by_a_reader_that_ended(self):
        rd, wr = os.pipe()
        subprocess.run(["true"], stdin=rd, timeout=10, check=True)
        os.close(rd)  # no reader is left
        try:
            r = subprocess.run([str(PROGRAM)], env=env_with(self.image), stdout=wr,
                               stderr=subprocess.PIPE, timeout=10)
        finally:
            os.close(wr)
        self.assertEqual((r.returncode, r.stderr), (errno.EPIPE, b""))

    def test_file_size_limit_cuts_the_report(self):
        """A file that takes part of a statement is a short write (101); one
        that takes none of it refuses it (EFBIG). Either way the file ends
        where the failing statement did."""
        label8 = MODE3.index(b"    Screen Base: ")
        cases = [
            (0, errno.EFBIG),
            (len(HEAD) - 2, errno.EFBIG),      # the empty line is refused
            (50, 101),                         # inside line 3
            (label8 + 5, 101),                 # inside the label alone
            (len(MODE3) - 7, errno.EFBIG),     # the screen base text is refused
            (len(MODE3) - 1, 101),             # all but the LF
        ]
        for limit, status in cases:
            with self.subTest(limit=limit), tempfile.TemporaryFile() as out:
                def limited(limit=limit):
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                r = subprocess.run([str(PROGRAM)], env=env_with(self.image), stdout=out,
                                   stderr=subprocess.PIPE, preexec_fn=limited, timeout=10)
                out.seek(0)
                self.assertEqual((r.returncode, out.read(), r.stderr), (status, MODE3[:limit], b""))

    def test_ctrl_c_while_writing_ends_with_255(self):
        """Blocked on a full pipe, SIGINT ends the program with 255 at once."""
        rd, wr = os.pipe()
        try:
            fcntl.fcntl(wr, 1031, 4096)  # F_SETPIPE_SZ: a small pipe fills fast
            flags = fcntl.fcntl(wr, fcntl.F_GETFL)
            fcntl.fcntl(wr, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            filler = 0
            try:
                while True:
                    filler += os.write(wr, b"f" * 512)
            except BlockingIOError:
                pass
            fcntl.fcntl(wr, fcntl.F_SETFL, flags)  # the program must block, not fail
            p = subprocess.Popen([str(PROGRAM)], env=env_with(self.image), stdout=wr,
                                 stderr=subprocess.PIPE)
            os.close(wr)
            wr = None
            deadline = time.monotonic() + 5
            while Path(f"/proc/{p.pid}/stat").read_text().split(") ")[1][0] != "S":
                self.assertLess(time.monotonic(), deadline, "the program did not block on the pipe")
                time.sleep(0.01)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=10)
            self.assertEqual((p.returncode, err), (255, b""))
            left = b""
            while chunk := os.read(rd, 65536):
                left += chunk
            self.assertEqual(left, b"f" * filler)
        finally:
            os.close(rd)
            if wr is not None:
                os.close(wr)


if __name__ == "__main__":
    if not PROGRAM.exists():
        print(f"{PROGRAM} is not built", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
