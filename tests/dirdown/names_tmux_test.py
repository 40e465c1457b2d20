"""File names in the messages of dirdown and dirlist, typed at a bash prompt
in tmux in a UTF-8 and in the C locale. A name that holds ESC sequences (a
colour, a window title), a C1 control and bytes that are no character in
the locale must not drive the terminal: the pane keeps its colours and its
title, and each such byte shows as '?'. To a pipe the same messages carry
the name as typed."""
import os
import resource
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import testmain
from tmux import Pane, require_tmux

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
DIRDOWN = BUILD_DIR / "dirdown"
DIRLIST = BUILD_DIR / "dirlist"

# Red, then a title (OSC 0), a raw 82h (é in code page 437), a UTF-8 é and
# a C1 CSI (C2 9B) that asks for bold.
NAME = b"e\x1b[31mRED\x1b]0;TITLE\x07 caf\x82 \xc3\xa9 \xc2\x9b1m"
SHOWN = {
    "C.UTF-8": "e?[31mRED?]0;TITLE? caf? \u00e9 ??1m",
    "C": "e?[31mRED?]0;TITLE? caf? ?? ??1m",
}

# (program, arguments, what the message shows with N for the name): every
# message of the two programs that holds a name (but dirdown's "is the input
# file itself", whose name is always CORVDR1.DIR). The files: N.DIR a 2.0
# directory, N.11B a 1.1B one, N.BAD five bytes, N.DEV /dev/null, N.MEM /proc/self/mem (it
# opens for reading and writing, and reading at 0 fails); N.NONE and N.GONE/
# are absent. A name ending in .FULL is written under a file size limit of
# 8 KiB, which the 15,050 bytes pass.
CASES = [
    ("dirdown", [b"N.NONE", b"OUT.DIR"], "Error opening N.NONE"),
    ("dirdown", [b"N.MEM", b"OUT.DIR"], "Error reading N.MEM - nothing converted."),
    ("dirdown", [b"N.11B", b"OUT.DIR"], "N.11B is a 1.1B directory already"),
    ("dirdown", [b"N.DEV", b"OUT.DIR"], "N.DEV is a device: nothing converted."),
    ("dirdown", [b"N.DIR", b"N.NEW"], "N.NEW created!"),
    ("dirdown", [b"N.DIR", b"N.GONE/X.DIR"], "Error opening N.GONE/X.DIR"),
    ("dirdown", [b"N.DIR", b"N.FULL"], "Error writing N.FULL - nothing converted."),
    ("dirlist", [b"N.DIR"], "N.DIR: 2.0 dialing directory"),
    ("dirlist", [b"N.NONE"], "dirlist: N.NONE: No such file or directory"),
    ("dirlist", [b"N.BAD"], "dirlist: N.BAD: The input ended early: 0 of 200 entries were read whole."),
    ("dirlist", [b"N.DEV"], "dirlist: N.DEV: a device, not a file: nothing listed"),
    ("dirlist", [b"-N"], "dirlist: unknown option -N"),
]


def limited(args):
    return args[-1].endswith(b".FULL")


def quoted(arg):
    """A bash word for any bytes: $'...' with every other byte as \\xHH."""
    safe = lambda b: b < 0x80 and (chr(b).isalnum() or chr(b) in "./-")
    return "$'" + "".join(chr(b) if safe(b) else f"\\x{b:02x}" for b in arg) + "'"


class NamesOnATerminal(unittest.TestCase):
    def setUp(self):
        for p in (DIRDOWN, DIRLIST):
            if not p.exists():
                raise AssertionError(f"{p} was not built")
        self.dir = Path(tempfile.mkdtemp(prefix="names-tmux-", dir=BUILD_DIR))
        self.addCleanup(shutil.rmtree, self.dir)
        sample = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
        for ext, data in ((b".DIR", sample), (b".11B", bytes(15050)), (b".BAD", b"12345")):
            (self.dir / os.fsdecode(NAME + ext)).write_bytes(data)
        (self.dir / os.fsdecode(NAME + b".MEM")).symlink_to("/proc/self/mem")
        (self.dir / os.fsdecode(NAME + b".DEV")).symlink_to("/dev/null")
        (self.dir / "key").write_bytes(b" ")

    def argv(self, program, args):
        return [os.fsencode(BUILD_DIR / program)] + [a.replace(b"N", NAME, 1) for a in args]

    def test_messages_in_tmux(self):
        for locale, shown in SHOWN.items():
            with self.subTest(locale=locale):
                for p in self.dir.glob("*NEW"):
                    p.unlink()
                pane = Pane(self.dir, width=200, height=50, env={"LC_ALL": locale})
                self.addCleanup(pane.close)
                title = pane.tmux("display", "-p", "-t", "t", "#{pane_title}", capture=True)
                # The commands from a script, so that the shell's own echo of
                # the typed line holds no name.
                script = b"".join((b"(ulimit -f 8; " if limited(args) else b"(")
                                  + b" ".join(quoted(a).encode() for a in self.argv(program, args))
                                  + b" < key 2>&1); echo\n" for program, args, _ in CASES)
                (self.dir / "cases.sh").write_bytes(script + b"echo all-ran\n")
                pane.command("clear; . ./cases.sh")
                pane.wait_for(lambda t: "\nall-ran" in t, "the runs")
                # The whole history: the listing is taller than the pane.
                text = pane.tmux("capture-pane", "-p", "-S", "-", "-t", "t", capture=True)
                self.assertEqual(pane.tmux("display", "-p", "-t", "t", "#{pane_title}", capture=True), title)
                styled = pane.tmux("capture-pane", "-p", "-e", "-S", "-", "-t", "t", capture=True)
                self.assertNotIn("\x1b", styled, "a colour or style was set in the pane")
                for program, args, message in CASES:
                    self.assertIn(message.replace("N", shown, 1), text, (program, args))

    def test_names_as_typed_to_a_pipe(self):
        for program, args, message in CASES:
            with self.subTest(program=program, args=args):
                for p in self.dir.glob("*NEW"):
                    p.unlink()
                with open(self.dir / "key", "rb") as key:
                    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
                    r = subprocess.run(self.argv(program, args), stdin=key, capture_output=True, cwd=self.dir,
                                       env=dict(os.environ, LC_ALL="C.UTF-8"),
                                       preexec_fn=limit if limited(args) else None)
                self.assertIn(message.encode().replace(b"N", NAME, 1), r.stdout + r.stderr)

    def test_long_names_to_a_pipe_and_a_file(self):
        # Names longer than a message's buffer (256 bytes) go out whole: an
        # input whose one part is past NAME_MAX, and a target three folders down.
        deep = b"/".join([b"d" * 100, b"e" * 100, b"F" * 100 + b".OUT"])
        os.makedirs(self.dir / os.fsdecode(deep.rsplit(b"/", 1)[0]))
        long_in = b"L" * 300 + b".DIR"
        cases = [("input", [long_in, b"OUT.DIR"], 255, [b"Error opening " + long_in, b"dirdown: " + long_in + b": "]),
                 ("target", [NAME + b".DIR", deep], 0, [b"\r\n" + deep + b" created!\r\n"])]
        for what, args, status, says in cases:
            for to in ("pipe", "file"):
                with self.subTest(what, to=to):
                    (self.dir / os.fsdecode(deep)).unlink(missing_ok=True)
                    with open(self.dir / "key", "rb") as key, open(self.dir / "out", "w+b") as out:
                        r = subprocess.run(self.argv("dirdown", args), stdin=key, cwd=self.dir,
                                           stdout=subprocess.PIPE if to == "pipe" else out, stderr=subprocess.STDOUT)
                        out.seek(0)
                        said = r.stdout if to == "pipe" else out.read()
                    self.assertEqual(r.returncode, status, said[-300:])
                    for text in says:
                        self.assertIn(text, said)


if __name__ == "__main__":
    require_tmux()  # or end here, skipped
    testmain.run("names in tmux")
