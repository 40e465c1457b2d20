"""The native dirdown in a terminal, as a person meets it: typed at a bash
prompt in tmux, one key at the prompt, then the next command. The key's
echo stays on its own line, no byte of a key sequence reaches the shell,
Ctrl-C leaves every file as it was, and the terminal settings (stty -g) are
the same after the run as before it, however it ends: a key, Ctrl-C,
SIGTERM, SIGHUP, or stopped by Ctrl-Z. After Ctrl-Z (or kill -STOP) and fg
the prompt takes one key again; after Ctrl-Z and kill the run ends by the
signal."""
import os
import re
import shutil
import signal
import tempfile
import unittest
from pathlib import Path

import dirmodel as m
import testmain
from tmux import Pane, require_tmux

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
PROGRAM = BUILD_DIR / "dirdown"
PROMPT = "Press Ctrl-C to abort, any other key to begin..."
OLD_FALLBACK = bytes(range(256)) * 60

# name, tmux key, the echo on the line below the prompt
KEYS = [
    ("f1", "F1", "^[OP"),     # ESC O P: "OP" typed at the shell was the fault
    ("up", "Up", "^[[A"),     # ESC [ A
    ("esc", "Escape", "^["),  # a lone ESC: nothing follows, the run goes on
    ("ctrlc", "C-c", "^C"),
]
# The terminal as the key wait sets it: one key, echoed. (The shell's line
# editor reads with -icanon too, but without echo.)
KEY_WAIT = {"-icanon", "echo"}


def ended(pid):
    """The process has ended: gone, or a zombie its shell has not yet reaped."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def pending(pid):
    """Whether a signal waits to be taken by the process."""
    status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines())
    return int(status["SigPnd"], 16) | int(status["ShdPnd"], 16) != 0


def tty_size(pane):
    """The pane terminal's rows and columns as the kernel has them."""
    fd = os.open(pane.tmux("display", "-p", "-t", "t", "#{pane_tty}", capture=True).strip(),
                 os.O_RDONLY | os.O_NOCTTY)
    try:
        size = os.get_terminal_size(fd)
    finally:
        os.close(fd)
    return size.lines, size.columns


def sleep_of(pid):
    """The process's state ("S" asleep, "T" stopped), where in the kernel it
    sleeps, and how many times it has gone to sleep of its own accord."""
    state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines())
    switches = int(status["voluntary_ctxt_switches"])
    return state, Path(f"/proc/{pid}/wchan").read_text(), switches


class DirdownTmux(unittest.TestCase):
    def setUp(self):
        if not PROGRAM.exists():
            raise AssertionError(f"{PROGRAM} was not built")
        self.dir = Path(tempfile.mkdtemp(prefix="dirdown-tmux-", dir=BUILD_DIR))
        self.addCleanup(shutil.rmtree, self.dir)
        self.sample = (SOURCE_DIR / "samples" / "CORVDR.DIR").read_bytes()
        (self.dir / "IN.DIR").write_bytes(self.sample)
        (self.dir / "EXIST.DIR").write_bytes(b"an existing target")
        self.pane = Pane(self.dir)
        self.addCleanup(self.pane.close)

    def end_if_left(self, pid):
        """Ends the program of a failed case, if that pid is still it."""
        try:
            if not ended(pid) and Path(f"/proc/{pid}/cmdline").read_bytes().startswith(bytes(PROGRAM)):
                os.kill(pid, signal.SIGKILL)
        except FileNotFoundError:
            pass

    def wait_file(self, name):
        p = self.dir / name
        self.pane.wait_for(lambda _: p.exists() and p.read_bytes().endswith(b"\n"), name)
        return p.read_text()

    def start(self, name):
        """Types the run at the shell, after saving the terminal's settings,
        and waits until it waits for the key."""
        self.pane.command(f"stty -g > {name}.before; {PROGRAM} IN.DIR EXIST.DIR")
        self.pane.wait_for(lambda t: t.rstrip().endswith(PROMPT), "the key prompt")
        self.wait_key_wait()

    def wait_key_wait(self):
        self.pane.wait_for(lambda _: KEY_WAIT <= self.pane.tty_modes(), "the terminal in the key wait's mode")

    def wait_shell(self):
        self.pane.wait_for(lambda t: t.endswith("\n$"), "the shell prompt")

    def finish(self, name, status):
        """The status and stty -g at the shell after the run, against before."""
        self.pane.command(f'echo "{name}=$?"; stty -g > {name}.after')
        self.assertEqual(self.wait_file(f"{name}.after"), self.wait_file(f"{name}.before"),
                         "stty -g the same before and after")
        self.pane.wait_text(f"\n{name}={status}\n")

    def test_ended_by_a_signal(self):
        for name, sig, status in (("term", signal.SIGTERM, 143), ("hup", signal.SIGHUP, 129)):
            with self.subTest(name):
                (self.dir / m.FALLBACK).write_bytes(OLD_FALLBACK)
                self.start(name)
                [pid] = self.pane.running()
                os.kill(pid, sig)
                self.wait_shell()
                self.finish(name, status)
                self.assertEqual((self.dir / m.FALLBACK).read_bytes(), OLD_FALLBACK)

    def test_stopped_and_resumed(self):
        (self.dir / m.FALLBACK).write_bytes(OLD_FALLBACK)
        self.start("stop")
        self.pane.keys("C-z")
        self.pane.wait_for(lambda t: "Stopped" in t and t.endswith("\n$"), "the stopped job and the shell")
        self.pane.command("stty -g > stop.stopped")
        self.assertEqual(self.wait_file("stop.stopped"), self.wait_file("stop.before"),
                         "the terminal given back as it was while the run is stopped")
        self.pane.command("fg")
        # The fault: after fg the terminal stayed in line mode, so the key
        # waited for Enter.
        self.wait_key_wait()
        self.pane.keys("y")
        text = self.pane.wait_text(f"{m.FALLBACK} created!\n$")
        rows = text.split("\n")
        at = rows.index("$ fg")
        self.assertEqual(rows[at + 1:], [f"{PROGRAM} IN.DIR EXIST.DIR", "y", f"{m.FALLBACK} created!", "$"])
        self.finish("stop", 0)
        self.assertEqual((self.dir / m.FALLBACK).read_bytes(), m.convert_file(self.sample)[0])

    def test_stopped_by_sigstop_and_resumed(self):
        # kill -STOP, which no handler sees, then fg: bash has put its own
        # settings back meanwhile, and the program sets the key wait's mode
        # again as it goes on, before its read.
        self.start("sigstop")
        [pid] = self.pane.running()
        self.addCleanup(self.end_if_left, pid)
        self.pane.wait_for(lambda _: sleep_of(pid)[0] == "S", "the program asleep in its key read")
        _, in_read, _ = sleep_of(pid)
        os.kill(pid, signal.SIGSTOP)
        self.pane.wait_for(lambda t: "Stopped" in t and t.endswith("\n$"), "the stopped job and the shell")
        state, _, stopped = sleep_of(pid)
        self.assertEqual(state, "T")
        self.pane.command("fg")
        # Its handler has run once it sleeps in the same read again.
        self.pane.wait_for(lambda _: sleep_of(pid)[:2] == ("S", in_read) and sleep_of(pid)[2] != stopped,
                           "the program back in its key read")
        self.assertTrue(KEY_WAIT <= self.pane.tty_modes(), "the key wait's mode set again: the key needs no Enter")
        self.pane.keys("y")
        self.pane.wait_text(f"{m.FALLBACK} created!\n$")
        self.finish("sigstop", 0)
        self.assertEqual((self.dir / m.FALLBACK).read_bytes(), m.convert_file(self.sample)[0])

    def test_resized_at_the_prompt(self):
        # A window resized while the prompt waits (SIGWINCH, which ends
        # nothing): the key wait keeps its mode, one key without Enter.
        self.start("winch")
        [pid] = self.pane.running()
        self.addCleanup(self.end_if_left, pid)
        self.pane.tmux("resize-window", "-t", "t", "-x", "90", "-y", "30")
        self.pane.wait_for(lambda _: tty_size(self.pane) == (30, 90) and not pending(pid)
                           and sleep_of(pid)[0] == "S", "the new size, taken, the program asleep")
        self.assertTrue(KEY_WAIT <= self.pane.tty_modes(), "the key wait's mode kept")
        self.pane.keys("y")
        self.pane.wait_text(f"{m.FALLBACK} created!\n$")
        self.finish("winch", 0)
        self.assertEqual((self.dir / m.FALLBACK).read_bytes(), m.convert_file(self.sample)[0])

    def test_stopped_then_ended_by_a_signal(self):
        # Ctrl-Z, then kill (which bash follows with SIGCONT): the program
        # ends at once by the signal, in the background, where setting the
        # terminal would stop it again (SIGTTOU), and makes no file.
        # bash's report names the signal the job ended by: "Terminated" is
        # the status 143 of a wait, "Hangup" 129. (A wait typed after the kill
        # races bash's own notice of the SIGCONT: it can return a stop's 148.)
        for name, kill, report in (("term", "kill %1", "Terminated"), ("hup", "kill -HUP %1", "Hangup")):
            with self.subTest(name):
                (self.dir / m.FALLBACK).write_bytes(OLD_FALLBACK)
                self.start(name)
                [pid] = self.pane.running()
                self.addCleanup(self.end_if_left, pid)
                self.pane.keys("C-z")
                self.pane.wait_for(lambda t: "Stopped" in t and t.endswith("\n$"), "the stopped job and the shell")
                self.pane.command(kill)
                self.pane.wait_for(lambda _: ended(pid), "the program's end")
                # The report comes at the prompt after the kill, or after the next command.
                self.pane.command(f"jobs; stty -g > {name}.after")
                self.assertEqual(self.wait_file(f"{name}.after"), self.wait_file(f"{name}.before"),
                                 "stty -g the same before and after")
                text = self.pane.wait_for(lambda t: t.endswith("\n$") and report in t.split(f"$ {kill}")[-1],
                                          "the report and the shell")
                rows = text.split("\n")
                reports = [r for r in rows[rows.index(f"$ {kill}"):] if r.startswith("[1]")]
                # bash may report the job stopped once more first, as it does for cat.
                job = f"{PROGRAM} IN.DIR EXIST.DIR"
                self.assertEqual(reports[-1], f"[1]+  {report:24}{job}", text)
                self.assertEqual(set(reports[:-1]) - {f"[1]+  {'Stopped':24}{job}"}, set(), text)
                self.assertEqual((self.dir / m.FALLBACK).read_bytes(), OLD_FALLBACK)
                self.assertEqual(list(self.dir.glob(m.FALLBACK + ".*")), [], "no temporary file")
                self.pane.command("clear")
                self.pane.wait_for(lambda t: t.strip() == "$", "a clear screen")

    def test_keys_at_the_prompt(self):
        for name, key, echo in KEYS:
            with self.subTest(name):
                (self.dir / m.FALLBACK).write_bytes(OLD_FALLBACK)
                self.pane.command(f"stty -g > {name}.before; {PROGRAM} IN.DIR EXIST.DIR")
                self.pane.wait_for(lambda t: t.rstrip().endswith(PROMPT), "the key prompt")
                # The prompt is written before the key wait's handlers and
                # terminal mode are in place: a key typed earlier meets neither.
                self.wait_key_wait()
                self.pane.keys(key)
                # The next command is typed once the shell is back, as a person would.
                self.pane.wait_for(lambda t: t.split(PROMPT)[-1].endswith("\n$"), "the shell after the run")
                self.pane.command(f'echo "{name}=$?"; stty -g > {name}.after')
                self.wait_file(f"{name}.after")
                # stty writes its file before bash draws the next prompt: wait
                # for that prompt too, which the rows below must end with
                # (a capture taken between the two failed under load).
                status_then_prompt = re.compile(rf"\n{name}=\d+\n\$$")
                text = self.pane.wait_for(lambda t: status_then_prompt.search(t), "the status and the prompt")
                rows = text.split("\n")
                at = len(rows) - 1 - rows[::-1].index(PROMPT)
                shell = f'$ echo "{name}=$?"; stty -g > {name}.after'
                if key == "C-c":
                    expect = [echo, shell, f"{name}=130", "$"]
                else:
                    expect = [echo, f"{m.FALLBACK} created!", shell, f"{name}=0", "$"]
                self.assertEqual(rows[at + 1:], expect, text)
                self.assertEqual(self.wait_file(f"{name}.after"), self.wait_file(f"{name}.before"),
                                 "stty -g the same before and after")
                fallback = (self.dir / m.FALLBACK).read_bytes()
                if key == "C-c":
                    self.assertEqual(fallback, OLD_FALLBACK, "CORVDR1.DIR survives Ctrl-C byte for byte")
                else:
                    self.assertEqual(fallback, m.convert_file(self.sample)[0])
                self.assertEqual((self.dir / "IN.DIR").read_bytes(), self.sample)
                self.assertEqual((self.dir / "EXIST.DIR").read_bytes(), b"an existing target")
                self.pane.command("clear")
                self.pane.wait_for(lambda t: t.strip() == "$", "a clear screen")

    def test_warning_then_ctrl_c(self):
        # A file that is no dialing directory: the warning stands on the row
        # above the prompt, where a person reads it and presses Ctrl-C;
        # nothing is made.
        text_file = b"Night Owl BBS, 1-555-0100, call after midnight.\n" * 500
        (self.dir / "NOTES.DIR").write_bytes(text_file)
        warning = m.warning(text_file).decode().rstrip("\r\n")
        self.assertEqual(warning, "Warning: 200 of 200 entries do not look like 2.0 entries.")
        self.pane.command(f"stty -g > w.before; {PROGRAM} NOTES.DIR NEW.DIR")
        self.pane.wait_for(lambda t: t.rstrip().endswith(PROMPT), "the key prompt")
        self.wait_key_wait()
        rows = self.pane.wait_for(lambda t: t.rstrip().endswith(PROMPT), "the key prompt").rstrip().split("\n")
        self.assertEqual(rows[-2:], [warning, PROMPT])
        self.pane.keys("C-c")
        self.wait_shell()
        self.finish("w", 130)
        self.assertFalse((self.dir / "NEW.DIR").exists(), "Ctrl-C after the warning makes nothing")
        self.assertEqual((self.dir / "NOTES.DIR").read_bytes(), text_file)

    def test_failed_open_ends_its_line(self):
        # The DOS message has no line end (COMMAND.COM starts a new line for
        # its prompt); on a terminal the native program ends it, so that
        # bash's prompt starts a line of its own, and says why on stderr.
        (self.dir / "OUTD").mkdir()
        for args, name, where in ((["NONE.DIR", "OUT.DIR"], "NONE.DIR", "input"),
                                  (["IN.DIR", "OUTD/"], "OUTD/", "output")):
            with self.subTest(where):
                self.pane.command("clear; " + " ".join([str(PROGRAM), *args]) + " < IN.DIR")
                text = self.pane.wait_for(lambda t: t.endswith("\n$"), "the shell after the run")
                rows = text.split("\n")
                at = rows.index(f"Error opening {name}")
                self.assertRegex(rows[at + 1], rf"^dirdown: {re.escape(name)}: [A-Z]")
                self.assertEqual(rows[at + 2:], ["$"], text)


if __name__ == "__main__":
    require_tmux()  # or end here, skipped
    testmain.run("dirdown in tmux")
