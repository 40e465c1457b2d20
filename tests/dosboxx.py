"""Runs DOS sessions under DOSBox-X (the npm package emulators, WebAssembly,
in node), each in a child process of its own, several at once.

A session is drive C: (files), a batch (lines) and keys to type once the
stdout stream shows a sign; dosboxx_session.js runs it and answers with the
stream and every file of the drive. The stream holds what programs write to
standard output also when it goes to NUL, so commands write there: the
screen keeps what they show, and DOSBox-X's wasm build can die at a
program's exit with its output redirected to a file.

The emulator itself dies now and then (a wasm RuntimeError). Such a session
is run again, at most DEATH_RETRIES times, and each death is printed with its
reason; it is no result. A session that ran is never run again.
"""
import base64
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from testmain import cannot_run

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[1])).resolve()
RUNNER = Path(__file__).resolve().parent / "dosboxx_session.js"
PACKAGE = SOURCE_DIR / "web" / "emulator" / "node_modules" / "emulators"
DEATH_RETRIES = 3
DIED = 3  # the runner's status when the emulator died

# Batch lines that put a command's exit status into the stream: "#R NAME N".
RC_BAT = "\r\n".join(["@echo off"] + [f"if errorlevel {n} goto s{n}" for n in range(255, -1, -1)]
                     + [x for n in range(255, -1, -1) for x in (f":s{n}", f"echo #R %1 {n}> NUL", "goto end")]
                     + [":end"]) + "\r\n"

_print_lock = threading.Lock()


@functools.cache
def require_dosboxx():
    """Returns node's path, or ends the script: skipped, or failed under CI."""
    node = shutil.which("node")
    if not node:
        cannot_run("node is not installed (apt-get install nodejs)")
    if not (PACKAGE / "dist" / "wdosbox-x.wasm").exists():
        cannot_run(f"the npm package emulators is not installed in {PACKAGE.parent} (tools/setup.sh)")
    version = json.loads((PACKAGE / "package.json").read_text())["version"]
    print(f"emulator: DOSBox-X of npm emulators {version}, node {subprocess.run([node, '--version'], capture_output=True, text=True).stdout.strip()}", file=sys.stderr)
    return node


class Died(Exception):
    """The emulator died in every attempt: no result."""


class Failed(Exception):
    """The session did not reach the end of its batch."""


class Result:
    def __init__(self, answer, attempts):
        self.stream = answer["stdout"]
        # DOSBox-X keeps the DOS attributes of a file of drive C: that has
        # any set in a host file beside it, .DBLOCALFILE_ATR_NAME: no file of
        # the drive.
        self.files = {k: base64.b64decode(v) for k, v in answer["files"].items()
                      if k != "RC.BAT" and not k.split("/")[-1].startswith(".DBLOCALFILE_ATR_")}
        self.ms = answer["ms"]
        self.attempts = attempts
        # After the shell has started the batch.
        self.batch_out = self.stream[self.stream.find("RUN.BAT\r\n") + 9:]

    def status(self, name):
        m = re.search(rf"#R {re.escape(name)} (\d+)\r\n", self.batch_out)
        if not m:
            raise AssertionError(f"no status of {name} in the stream:\n{self.batch_out}")
        return int(m.group(1))

    def out(self, name):
        """What the command wrote to standard output."""
        m = re.search(rf"#S {re.escape(name)}\r\n(.*?)#R {re.escape(name)} \d+\r\n", self.batch_out, re.S)
        if not m:
            raise AssertionError(f"no output of {name} in the stream:\n{self.batch_out}")
        return m.group(1).encode("latin-1")


def step(name, command, redirect=True):
    """Batch lines that run command with its output marked in the stream, to
    NUL or (redirect False) on the screen too, and its exit status."""
    return [f"echo #S {name}> NUL", command + (" > NUL" if redirect else ""), f"call C:\\RC.BAT {name}"]


def session(files, lines, conf=None, keys=(), timeout=40):
    """A session as the runner takes it. keys: (sign, count, [key names])."""
    files = dict(files)
    files["RC.BAT"] = RC_BAT.encode()
    return {"conf": conf or {}, "lines": list(lines), "timeout": timeout,
            "files": {k: base64.b64encode(v).decode() for k, v in files.items()},
            "keys": [{"sign": s, "count": n, "keys": list(k)} for s, n, k in keys]}


def _say(text):
    with _print_lock:
        print(text, flush=True)


def run_one(node, s, label=""):
    data = json.dumps(s).encode()
    for attempt in range(1, DEATH_RETRIES + 2):
        started = time.monotonic()
        p = subprocess.run([node, str(RUNNER)], input=data, capture_output=True,
                           timeout=s["timeout"] + 60, env=dict(os.environ, EMULATORS_DIR=str(PACKAGE)))
        err = p.stderr.decode(errors="replace")
        if p.returncode == DIED or (p.returncode != 0 and "RuntimeError" in err and p.returncode not in (4, 5)):
            reason = next((ln for ln in err.splitlines() if "RuntimeError" in ln or "died" in ln), err[-300:])
            _say(f"DOSBox-X died in session {label} (attempt {attempt}, after "
                 f"{time.monotonic() - started:.1f} s), not a test result: {reason.strip()}")
            continue
        if p.returncode == 4:
            answer = json.loads(p.stdout)
            stream = answer["stdout"]
            raise Failed(f"session {label}: {answer['error']}; the batch's stream:\n"
                         f"{stream[stream.find('RUN.BAT'):][-3000:]}")
        if p.returncode != 0:
            raise Failed(f"session {label}: the runner ended with {p.returncode}:\n{err[-2000:]}")
        return Result(json.loads(p.stdout), attempt)
    raise Died(f"session {label}: DOSBox-X died in all {DEATH_RETRIES + 1} attempts")


def jobs():
    """Sessions at once: one a core this process may use, 2 to 6."""
    return int(os.environ.get("DOSBOXX_JOBS") or max(2, min(len(os.sched_getaffinity(0)), 6)))


def run_all(sessions):
    """Runs {label: session} several at once; returns {label: Result or the
    exception that stopped it}."""
    node = require_dosboxx()

    def one(item):
        label, s = item
        try:
            return label, run_one(node, s, label)
        except (Died, Failed, subprocess.TimeoutExpired) as e:
            return label, e

    with ThreadPoolExecutor(jobs()) as pool:
        return dict(pool.map(one, sessions.items()))


if __name__ == "__main__":
    # A session from the command line, for a look at what DOSBox-X does:
    #   python3 tests/dosboxx.py [cputype] [machine] < batch-lines
    conf = {"cputype": sys.argv[1] if len(sys.argv) > 1 else "386"}
    if len(sys.argv) > 2:
        conf["machine"] = sys.argv[2]
    r = run_one(require_dosboxx(), session({}, sys.stdin.read().splitlines(), conf))
    print(r.batch_out)
