"""A native program in a terminal, as a person meets it: a bash at a plain
"$ " prompt in a tmux pane of its own server, keys sent with send-keys, the
screen read back with capture-pane. Tests wait on the pane's text or on
files that the typed commands write, never on bare sleeps.
"""
import os
import shutil
import subprocess
import time
import uuid
from pathlib import Path

from testmain import cannot_run



def require_tmux():
    if shutil.which("tmux"):
        return
    cannot_run("tmux is not installed (apt-get install tmux)")


class Pane:
    """One tmux server and session, running bash in folder."""

    def __init__(self, folder, width=100, height=40, env=None):
        """env: more variables for the server and the shell (a locale)."""
        self.socket = f"corvane-{uuid.uuid4().hex[:12]}"
        env = dict(os.environ, PS1="$ ", TERM="xterm", **(env or {}))
        env.pop("TMUX", None)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "t",
                        "-x", str(width), "-y", str(height), "-c", str(folder),
                        "env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"],
                       env=env, check=True)
        self.wait_for(lambda text: text.rstrip().endswith("$"), "the shell prompt")

    def tmux(self, *args, capture=False):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=capture,
                              text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def text(self):
        """The visible screen, one line per row, trailing blanks cut."""
        return "\n".join(line.rstrip() for line in self.tmux("capture-pane", "-p", "-t", "t",
                                                            capture=True).split("\n")).rstrip("\n")

    def keys(self, *names):
        """tmux key names: F1, Up, C-c, Enter; a longer word is sent as text."""
        self.tmux("send-keys", "-t", "t", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def command(self, line):
        self.type(line)
        self.keys("Enter")

    def wait_for(self, check, what, timeout=20):
        """Polls the pane until check(text) holds; returns the text."""
        end = time.monotonic() + timeout
        while True:
            text = self.text()
            if check(text):
                return text
            if time.monotonic() > end:
                raise AssertionError(f"timed out waiting for {what}; the pane shows:\n{text}")
            time.sleep(0.05)

    def wait_text(self, needle, timeout=20):
        return self.wait_for(lambda text: needle in text, repr(needle), timeout)

    def tty_modes(self):
        """The pane terminal's modes as stty -a names them ("-icanon", "echo"...),
        read from outside, whatever runs in the pane."""
        tty = self.tmux("display", "-p", "-t", "t", "#{pane_tty}", capture=True).strip()
        out = subprocess.run(["stty", "-F", tty, "-a"], check=True, capture_output=True, text=True).stdout
        return set(out.replace(";", " ").split())

    def running(self):
        """The process ids of the commands the pane's shell is running."""
        bash = self.tmux("display", "-p", "-t", "t", "#{pane_pid}", capture=True).strip()
        return [int(p) for p in Path(f"/proc/{bash}/task/{bash}/children").read_text().split()]
