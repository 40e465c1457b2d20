"""Runs DOS commands under DOSBox, headless, and reads back what they left.

A test writes its commands into one batch (a DOSBox start costs most of a
second, so many cases share one batch), runs it, then reads the files the
commands wrote in the mounted folder. Exit statuses are recovered by RC.BAT,
a descending `if errorlevel` chain that writes the status into NAME.RC.
"""
import functools
import os
import shutil
import subprocess
import sys
from pathlib import Path

from testmain import cannot_run



def dosbox_path():
    return os.environ.get("DOSBOX") or shutil.which("dosbox")


@functools.cache
def require_dosbox():
    """Returns DOSBox's path, or ends the test: skipped, or failed under CI."""
    path = dosbox_path()
    if not path:
        cannot_run("DOSBox is not installed (apt-get install dosbox)")
    # What was driven, for the test's output: Debian's dosbox moves.
    r = subprocess.run([path, "-version"], capture_output=True, text=True, timeout=30)
    version = next((line.split(",")[0] for line in r.stdout.splitlines() if line.startswith("DOSBox")), r.stdout.strip())
    print(f"emulator: {version} ({path})", file=sys.stderr)
    return path


def _rc_bat():
    lines = ["@echo off"]
    lines += [f"if errorlevel {n} goto s{n}" for n in range(255, -1, -1)]
    for n in range(255, -1, -1):
        lines += [f":s{n}", f"echo {n}>%1", "goto end"]
    lines.append(":end")
    return "\r\n".join(lines) + "\r\n"


class Dos:
    """One DOS drive C: on a host folder, and batches run on it."""

    def __init__(self, folder, machine=None, mounts=()):
        self.dir = Path(folder)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.machine = machine
        self.mounts = list(mounts)  # extra DOSBox commands before the batch, e.g. imgmount
        self.dosbox = require_dosbox()
        (self.dir / "RC.BAT").write_bytes(_rc_bat().encode())

    def put(self, name, data):
        (self.dir / name).write_bytes(data)

    def copy_in(self, src, name=None):
        shutil.copyfile(src, self.dir / (name or Path(src).name))

    def read(self, name):
        return (self.dir / name).read_bytes()

    def exists(self, name):
        return (self.dir / name).exists()

    @staticmethod
    def status(command, name):
        """Batch lines that run command and keep its exit status as NAME.RC."""
        return [command, f"call RC.BAT {name}.RC"]

    def rc(self, name):
        return int(self.read(f"{name}.RC").strip())

    def run(self, lines, timeout=120):
        batch = ["@echo off"] + list(lines) + ["exit"]
        (self.dir / "RUN.BAT").write_bytes(("\r\n".join(batch) + "\r\n").encode())
        cmd = [self.dosbox]
        if self.machine:
            cmd += ["-machine", self.machine]
        cmd += ["-c", "config -set cpu cycles=max", "-c", f"mount c {self.dir}"]
        for m in self.mounts:
            cmd += ["-c", m]
        cmd += ["-c", "c:", "-c", "RUN.BAT"]
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        home = self.dir.parent / (self.dir.name + ".home")
        home.mkdir(exist_ok=True)
        env["HOME"] = str(home)  # DOSBox writes its default config there
        subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=False)


def pc_memory(screen, rows_m1=None):
    """A PC_MEMORY image (1 MiB) of a screen dump, for the native dotjoin and
    modeview: its BIOS bytes (rows_m1 in place of its own, if given) and its
    cells in the text buffer of its mode. Returns the image and the buffer's
    address in it."""
    mem = bytearray(1 << 20)
    mem[0x449], mem[0x44A] = screen.mode, screen.cols
    mem[0x484] = screen.rows_m1 if rows_m1 is None else rows_m1
    base = 0xB0000 if screen.mode == 7 else 0xB8000
    mem[base:base + len(screen.cells)] = screen.cells
    return mem, base


class Screen:
    """A dump written by SCRDUMP.COM: the BIOS's video mode, columns and
    rows-minus-one bytes, what INT 10h AH=12h BL=10h left in BL, then the
    cells (character, attribute) of 80 x 50 from the mode's text buffer."""

    SIZE = 4 + 8000

    def __init__(self, data):
        self.data = data
        self.mode, self.cols, self.rows_m1, self.ega_bl = data[:4]
        self.cells = data[4:]

    @property
    def ega_bios(self):
        """An EGA or later BIOS answered (an older one leaves BL at 10h)."""
        return self.ega_bl != 0x10

    @property
    def screen_rows(self):
        """The rows on the screen: the BIOS's byte, or 25 where no EGA BIOS
        keeps one (CGA, MDA, Hercules)."""
        return self.rows_m1 + 1 if self.ega_bios else 25

    def chars(self):
        return bytes(self.cells[0::2])

    def attrs(self):
        return bytes(self.cells[1::2])

    def row(self, r):
        return self.chars()[r * self.cols:(r + 1) * self.cols]

    def rows(self, n=None):
        return [self.row(r) for r in range(n or self.screen_rows)]

    def text(self, n=None):
        return "\n".join(r.decode("cp437").rstrip() for r in self.rows(n))
