"""DOSBox in a real window, as a person meets it: an X server of its own
(Xvfb), DOSBox drawing into it, keys typed with xdotool into the window.

The typed commands run at DOSBox's own prompt. A test learns what happened
only from signs: files that the commands write in the mounted folder (the
screen dumps of SCRDUMP.COM, the status files of RC.BAT), never from how
long it waited.
"""
import os
import shutil
import subprocess
import time

from dosbox import Dos, Screen, require_dosbox
from testmain import cannot_run

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "import": "imagemagick"}


def require_tools():
    """Ends the test when Xvfb, xdotool or ImageMagick is missing: skipped,
    or failed under CI."""
    require_dosbox()
    missing = [pkg for tool, pkg in TOOLS.items() if not shutil.which(tool)]
    if not missing:
        return
    cannot_run(f"{', '.join(missing)} not installed (apt-get install {' '.join(missing)})")


def wait_for(what, check, timeout):
    """Polls check() until it returns something true; fails with what."""
    end = time.monotonic() + timeout
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class XDos(Dos):
    """Drive C: on a host folder, with DOSBox at its prompt in a window."""

    def __init__(self, folder):
        require_tools()
        super().__init__(folder)
        self.procs = []
        self.display = None
        self.window = None

    def start(self, timeout=30):
        read_fd, write_fd = os.pipe()
        self.xlog = self.dir.parent / (self.dir.name + ".xvfb.log")
        with open(self.xlog, "wb") as xlog:
            # -noreset: an X server resets when its last client leaves, and a
            # client that connects during the reset is refused (seen as
            # DOSBox's "Couldn't open X11 display" on a busy machine).
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp"], pass_fds=[write_fd], stdout=xlog, stderr=subprocess.STDOUT)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()  # written once the server accepts clients
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = f":{number}"
        home = self.dir.parent / (self.dir.name + ".home")
        home.mkdir(exist_ok=True)
        env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy", HOME=str(home))
        env.pop("SDL_VIDEODRIVER", None)
        self.env = env
        (self.dir / "READY.TXT").unlink(missing_ok=True)
        self.log = self.dir.parent / (self.dir.name + ".dosbox.log")
        with open(self.log, "wb") as log:
            dosbox = subprocess.Popen([self.dosbox, "-c", f"mount c {self.dir}", "-c", "c:", "-c",
                                       "echo ready>READY.TXT"],
                                      env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(dosbox)

        def window():
            if dosbox.poll() is not None:
                raise AssertionError(f"DOSBox ended with status {dosbox.returncode} before its window showed:\n"
                                     + self.log.read_text(errors="replace")[-2000:]
                                     + f"\nXvfb on {self.display} (status {xvfb.poll()}):\n"
                                     + self.xlog.read_text(errors="replace")[-2000:])
            return self._find_window()

        self.window = wait_for("the DOSBox window", window, timeout)
        wait_for("DOSBox at its prompt", lambda: self.exists("READY.TXT"), timeout)

    def _find_window(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "dosbox"], env=self.env,
                           capture_output=True, text=True)
        ids = r.stdout.split()
        return ids[0] if ids else None

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.procs = []

    def xdotool(self, *args):
        # Through XTEST, as from a keyboard: DOSBox's is the only window on
        # the server, so it gets the keys without a focus call.
        subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def type(self, text):
        """Types text, a key at a time, as a person at the keyboard would."""
        self.xdotool("type", "--delay", "40", text)

    def key(self, *names):
        """Presses keys by X name: Return, space, F1, Up, ctrl+c."""
        self.xdotool("key", "--delay", "40", *names)

    def command(self, line):
        self.type(line)
        self.key("Return")

    def status(self, name, timeout=30):
        """Types RC.BAT for the last command's status and waits for it."""
        self.command(f"RC.BAT {name}.RC")
        wait_for(f"{name}.RC", lambda: self._complete(f"{name}.RC", lambda d: d.endswith(b"\r\n")), timeout)
        return self.rc(name)

    def screen(self, name, timeout=30):
        """Types SCRDUMP NAME.BIN and returns the screen once the dump is whole."""
        self.command(f"SCRDUMP {name}.BIN")
        data = wait_for(f"the screen dump {name}.BIN",
                        lambda: self._complete(f"{name}.BIN",
                                               lambda d: len(d) == Screen.SIZE),
                        timeout)
        return Screen(data)

    def _complete(self, name, whole):
        try:
            data = self.read(name)
        except FileNotFoundError:
            return None
        return data if whole(data) else None

    def shot(self, path):
        """A PNG of the DOSBox window."""
        subprocess.run(["import", "-window", self.window, str(path)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
