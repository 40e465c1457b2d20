"""Set-user-ID and set-group-ID copies of the native programs, and runs
started with the real and effective ids apart: each refuses with one line
and status 254 before it opens anything (its input a FIFO no one writes,
which an open would wait on for ever; its memory image untouched); a copy
that is not set-ID runs as before."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import testmain

BUILD_DIR = Path(os.environ.get("BUILD_DIR", "build"))
NOBODY = 65534
REFUSED = "not run set-user-ID or set-group-ID: the real and effective user or group differ"
# The image as far as dotjoin and modeview read: an 80 x 25 colour screen.
IMAGE = bytearray(0xB8000 + 80 * 25 * 2)
IMAGE[0x449], IMAGE[0x44A], IMAGE[0x484] = 3, 80, 24

# program, its arguments, whether it reads the memory image
PROGRAMS = [
    ("dirdown", ["FIFO.DIR", "OUT.DIR"], False),
    ("dirlist", ["FIFO.DIR"], False),
    ("dotjoin", ["ZIP"], True),
    ("modeview", [], True),
]
# how the copy is made: owner, group, mode; and the ids it is started with:
# (real, effective, saved) user and group, None where they are this process's
COPIES = [
    ("set-user-ID", NOBODY, 0, 0o4755, None, None),
    ("set-group-ID", 0, NOBODY, 0o2755, None, None),
    ("both", NOBODY, NOBODY, 0o6755, None, None),
    # No bit, but the real user or group already other than the effective.
    ("real user other", 0, 0, 0o755, (NOBODY, 0, 0), None),
    ("real group other", 0, 0, 0o755, None, (NOBODY, 0, 0)),
]


class SetId(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("a copy owned by another user needs root")
        self.dir = Path(tempfile.mkdtemp(prefix="setid-", dir=BUILD_DIR))
        self.addCleanup(shutil.rmtree, self.dir)
        os.chmod(self.dir, 0o755)
        os.mkfifo(self.dir / "FIFO.DIR")
        (self.dir / "IMAGE").write_bytes(IMAGE)

    def run_copy(self, program, args, owner, group, mode, uids=None, gids=None):
        copy = self.dir / f"{program}-copy"
        shutil.copy(BUILD_DIR / program, copy)
        os.chown(copy, owner, group)
        os.chmod(copy, mode)

        def start_ids():
            # The group first: the effective user stays root for it either way.
            if gids:
                os.setresgid(*gids)
            if uids:
                os.setresuid(*uids)

        return subprocess.run([str(copy), *args], cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=10, env=dict(os.environ, PC_MEMORY=str(self.dir / "IMAGE")),
                              preexec_fn=start_ids)

    def test_refused(self):
        for program, args, _ in PROGRAMS:
            for label, owner, group, mode, uids, gids in COPIES:
                with self.subTest(program=program, copy=label):
                    before = sorted(p.name for p in self.dir.iterdir())
                    r = self.run_copy(program, args, owner, group, mode, uids, gids)
                    self.assertEqual((r.returncode, r.stdout, r.stderr), (254, "", f"{program}: {REFUSED}\n"))
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before + [f"{program}-copy"])
                    self.assertEqual((self.dir / "IMAGE").read_bytes(), IMAGE)
                    (self.dir / f"{program}-copy").unlink()

    def test_not_set_id_runs(self):
        # The same copy without the bits, owned by another user all the same.
        for program, args, image in PROGRAMS:
            if not image:
                continue
            with self.subTest(program=program):
                r = self.run_copy(program, args, NOBODY, NOBODY, 0o755)
                self.assertEqual((r.returncode, r.stderr), (0, ""))


if __name__ == "__main__":
    testmain.run("set-ID copies")
