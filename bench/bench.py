#!/usr/bin/env python3
"""The figures of bench/run.sh: dirdown's whole run against cp and against a
program that does nothing, convert_entry beside a plain copy (information),
and the size of each .COM and of the web page, each with its goal.

Run through bench/run.sh, which builds the programs first.
"""
import argparse
import gzip
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

COM_GOALS = [("DIRDOWN.COM", 4096), ("DOTJOIN.COM", 2048), ("MODEVIEW.COM", 1536)]
# The browser page, the WebAssembly inlined, and the WebAssembly alone.
WEB_GOALS = [("dirdown.html", 24576), ("dirdown.wasm", 4096)]
ENTRIES = 200


def machine():
    model = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {
        "cpu": model,
        "cores": os.cpu_count(),
        "kernel": f"{platform.system()} {platform.release()}",
        "compiler": first_line(["c++", "--version"]),
        "cp": first_line(["cp", "--version"]),
    }


def first_line(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


class Work:
    """A scratch folder with the 2.0 sample, the key file, and fresh output paths."""

    def __init__(self, root: Path):
        self.dir = Path(tempfile.mkdtemp(prefix="corvane-bench-"))
        self.input = self.dir / "CORVDR.DIR"
        shutil.copyfile(root / "samples" / "CORVDR.DIR", self.input)
        self.key = self.dir / "key"
        self.key.write_bytes(b"k")

    def fresh(self, name):
        """An output path that does not exist, so dirdown takes no fallback name."""
        p = self.dir / name
        if p.exists():
            p.unlink()
        fallback = self.dir / "CORVDR1.DIR"
        if fallback.exists():
            fallback.unlink()
        return p

    def run(self, argv, **kw):
        with open(self.key, "rb") as key:
            return subprocess.run(argv, stdin=key, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  cwd=self.dir, **kw)


def callgrind(work, argv):
    out = work.dir / "callgrind.out"
    p = work.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv, text=True)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if p.returncode != 0 or not m:
        sys.exit(f"bench: callgrind run failed: {' '.join(argv)}\n{p.stderr}")
    return int(m.group(1))


def wall_medians(work, commands, runs):
    """Median wall time of each command, the runs alternated so that both
    see the same state of the machine."""
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, make_argv in commands.items():
            argv = make_argv()
            with open(work.key, "rb") as key:
                t0 = time.perf_counter_ns()
                rc = subprocess.run(argv, stdin=key, stdout=subprocess.DEVNULL, cwd=work.dir).returncode
                t1 = time.perf_counter_ns()
            if rc != 0:
                sys.exit(f"bench: {' '.join(argv)} failed with status {rc}")
            times[name].append(t1 - t0)
    return {name: statistics.median(v) for name, v in times.items()}


SYSCALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
COPIES = {"copy_file_range", "sendfile", "splice"}


def io_calls(work, argv, files):
    """Read and write calls on the descriptors that name the given files."""
    log = work.dir / "strace.log"
    traced = ["open", "openat", "creat", "close", "dup", "dup2", "dup3"] + sorted(READS | WRITES | COPIES)
    p = work.run(["strace", "-f", "-qq", "-e", "trace=" + ",".join(traced), "-o", str(log)] + argv, text=True)
    if p.returncode != 0:
        sys.exit(f"bench: strace run failed: {' '.join(argv)}\n{p.stderr}")
    wanted = {str(Path(f).resolve()) for f in files}
    fds = {}  # descriptor -> file it names
    count = {"reads": 0, "writes": 0, "copies": 0}
    for line in log.read_text().splitlines():
        m = SYSCALL.match(line)
        if not m:
            continue
        call, args, ret = m.groups()
        first = args.split(",")[0].strip()
        if call in ("open", "openat", "creat") and ret not in ("?",) and int(ret) >= 0:
            path = re.search(r'"((?:[^"\\]|\\.)*)"', args).group(1)
            fds[int(ret)] = str((work.dir / path).resolve())
        elif call == "close" and first.isdigit():
            fds.pop(int(first), None)
        elif call in ("dup", "dup2", "dup3") and first.isdigit() and ret != "?" and int(ret) >= 0:
            if int(first) in fds:
                fds[int(ret)] = fds[int(first)]
        elif first.isdigit() and fds.get(int(first)) in wanted:
            if call in READS:
                count["reads"] += 1
            elif call in WRITES:
                count["writes"] += 1
            elif call in COPIES:
                count["copies"] += 1  # one call that moves data between the two files
    return count


def convert_bench(exe):
    """Per-entry time of convert_entry and of the plain copy (median of
    repetitions), in nanoseconds."""
    p = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=9",
                        "--benchmark_min_time=0.2"], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"bench: {exe} failed\n{p.stderr}")
    result = {}
    for b in json.loads(p.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            result[b["run_name"]] = b["real_time"] * scale / ENTRIES
    return result["BM_ConvertEntry"], result["BM_Copy74"]


def verdict(ok):
    return "met" if ok else "MISSED"


DOS_PAGE_SIZE_GOAL = 800_000  # bytes
DOS_PAGE_TEXT_GOAL = 250  # microseconds a frame for the screen's text, well under 1 ms
DOS_PAGE_READY_GOAL = 350  # ms after the load begins
DOS_PAGE_KEPT_GOAL = 500  # the same with a kept C: of 1 MiB


def dos_page_figures(root, rows, notes, before=None, loads=9):
    """The DOS page: its size, raw (goal) and gzipped, and how long after its
    script starts, and after its load begins (goal), DOSBox runs with the
    files on C:, the median of a few loads in headless Chromium. With
    before (the page of an earlier build), that page's figures beside each,
    its loads alternated with this one's."""
    page = root / "build" / "web" / "dosbox.html"
    if not page.exists():
        notes.append(f"dosbox.html: not in {page.parent} (not built), skipped.")
        return
    pages = [page] + ([before] if before else [])
    sizes = [len(p.read_bytes()) for p in pages]
    packed = [len(gzip.compress(p.read_bytes(), 9)) for p in pages]

    def beside(values, unit, fmt="{:,}"):
        if not before:
            return "", ""
        return f"before {fmt.format(values[1])} {unit}", f"{values[0] / values[1]:.2f} x"

    rows.append(("size of dosbox.html (DOSBox inside)", f"{sizes[0]:,} bytes", *beside(sizes, "bytes"),
                 f"<= {DOS_PAGE_SIZE_GOAL:,}", verdict(sizes[0] <= DOS_PAGE_SIZE_GOAL)))
    rows.append(("size of dosbox.html through gzip -9", f"{packed[0]:,} bytes", *beside(packed, "bytes"), "none",
                 "information"))
    node, chromium = shutil.which("node"), shutil.which("chromium")
    script = root / "tests" / "web" / "dos_page_ready.mjs"
    if not (node and chromium and (root / "tests" / "web" / "node_modules").is_dir()):
        notes.append("dosbox.html ready time: not measured (needs node, chromium and tests/web/node_modules).")
        return
    r = subprocess.run([node, str(script), chromium, str(loads), *map(str, pages)], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"bench: the DOS page did not start\n{r.stdout}{r.stderr}")
    out = json.loads(r.stdout)
    got = out["pages"]
    for label, key, goal in (("after its script starts", "times", None),
                             ("after its load begins, nothing kept", "fromLoad", DOS_PAGE_READY_GOAL)):
        medians = [statistics.median(g[key]) for g in got]
        ranges = [f"{min(g[key])}-{max(g[key])}" for g in got]
        against, ratio = beside(medians, f"ms (range {ranges[-1]})", "{:.0f}")
        rows.append((f"dosbox.html: DOSBox running {label}, median of {loads} loads",
                     f"{medians[0]:.0f} ms (range {ranges[0]})", against, ratio,
                     f"<= {goal} ms" if goal else "none", verdict(medians[0] <= goal) if goal else "information"))
    kept = out["kept"]["fromLoad"]
    rows.append((f"dosbox.html: DOSBox running after its load begins, a kept C: of "
                 f"{out['kept']['bytes'] / 1048576:.0f} MiB, median of {loads} loads",
                 f"{statistics.median(kept):.0f} ms (range {min(kept)}-{max(kept)})", "", "",
                 f"<= {DOS_PAGE_KEPT_GOAL} ms", verdict(statistics.median(kept) <= DOS_PAGE_KEPT_GOAL)))
    # The screen's text (the pages that read it; an earlier one may not).
    for label, key, goal in (("one reading of the screen's text", "readUs", None),
                             ("the screen's text, its share of each frame", "frameUs", DOS_PAGE_TEXT_GOAL)):
        if not got[0][key]:
            notes.append("dosbox.html reads no screen text: no figure for it.")
            break
        # Each load's figure is the time of 1,000 in a row, in ms: so many µs each.
        median = statistics.median(got[0][key])
        rows.append((f"dosbox.html: {label}, median of {loads} loads", f"{median:.0f} µs "
                     f"(range {min(got[0][key])}-{max(got[0][key])})", "", "",
                     f"<= {goal} µs" if goal else "none", verdict(median <= goal) if goal else "information"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", type=Path, required=True)
    ap.add_argument("--root", type=Path, required=True)
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--dos-page-before", type=Path,
                    help="the DOS page of an earlier build, measured beside build/web/dosbox.html")
    a = ap.parse_args()
    dirdown = a.tree / "dirdown"
    static = a.tree / "bench" / "dirdown_static"
    empty = a.tree / "bench" / "empty_main"
    bench = a.tree / "bench" / "convert_bench"
    cp = shutil.which("cp")

    work = Work(a.root)
    rows = []  # figure, dirdown, against, ratio, goal, result
    notes = []
    try:
        def dd_argv(exe=dirdown):
            return [str(exe), str(work.input), str(work.fresh("out-dirdown.dir"))]

        def cp_argv():
            return [cp, str(work.input), str(work.fresh("out-cp.dir"))]

        # The same conversion from every build, byte for byte.
        if work.run(dd_argv()).returncode != 0:
            sys.exit("bench: dirdown did not convert the sample")
        size = (work.dir / "out-dirdown.dir").stat().st_size
        if size != 15050:
            sys.exit(f"bench: dirdown wrote {size} bytes, not 15,050")

        ir_dd = callgrind(work, dd_argv())
        ir_cp = callgrind(work, cp_argv())
        rows.append(("instructions, whole process (callgrind Ir)", f"{ir_dd:,}", f"cp {ir_cp:,}",
                     f"{ir_dd / ir_cp:.2f} x", "<= 0.3 x", verdict(ir_dd <= 0.3 * ir_cp)))
        if empty.exists():
            ir_empty = callgrind(work, [str(empty)])
            rows.append(("instructions against start-up alone", f"{ir_dd:,}", f"empty program {ir_empty:,}",
                         f"{ir_dd / ir_empty:.2f} x", "<= 1.6 x", verdict(ir_dd <= 1.6 * ir_empty)))
        else:
            notes.append("empty_main was not built: no figure against start-up alone.")
        if static.exists():
            ir_st = callgrind(work, dd_argv(static))
            notes.append(f"dirdown linked with -static (built for comparison only, not shipped): "
                         f"{ir_st:,} instructions, {ir_st / ir_cp:.2f} x cp.")

        walls = wall_medians(work, {"dirdown": dd_argv, "cp": cp_argv}, a.runs)
        w_dd, w_cp = walls["dirdown"], walls["cp"]
        rows.append((f"median wall time, {a.runs} alternated runs each", f"{w_dd / 1e6:.3f} ms",
                     f"cp {w_cp / 1e6:.3f} ms", f"{w_dd / w_cp:.2f} x", "<= 1.0 x", verdict(w_dd <= w_cp)))

        out_dd = work.dir / "out-dirdown.dir"
        io_dd = io_calls(work, dd_argv(), [work.input, out_dd])
        out_cp = work.dir / "out-cp.dir"
        io_cp = io_calls(work, cp_argv(), [work.input, out_cp])
        cp_text = f"cp {io_cp['reads']} reads, {io_cp['writes']} writes"
        if io_cp["copies"]:
            cp_text += f", {io_cp['copies']} copy_file_range/sendfile"
        rows.append(("read calls on the two files (strace)", str(io_dd["reads"]), cp_text, "",
                     "1", verdict(io_dd["reads"] == 1)))
        rows.append(("write calls on the two files (strace)", str(io_dd["writes"]), "", "",
                     "1", verdict(io_dd["writes"] == 1)))
        if io_dd["copies"]:
            notes.append(f"dirdown also made {io_dd['copies']} copy calls on the files.")

        if bench.exists():
            conv, copy = convert_bench(bench)
            rows.append(("convert_entry per entry (Google Benchmark)", f"{conv:.2f} ns",
                         f"74-byte copy {copy:.2f} ns", f"{conv / copy:.2f} x", "none",
                         "information"))
        else:
            notes.append("convert_entry: not measured, Google Benchmark was not found at configure time.")

        for sub, goals in (("dos", COM_GOALS), ("web", WEB_GOALS)):
            folder = a.root / "build" / sub
            for name, goal in goals:
                f = folder / name
                if f.exists():
                    n = f.stat().st_size
                    rows.append((f"size of {name}", f"{n:,} bytes", "", "", f"<= {goal:,}", verdict(n <= goal)))
                else:
                    notes.append(f"{name}: not in {folder} (not built yet), skipped.")
        dos_page_figures(a.root, rows, notes, a.dos_page_before)
    finally:
        shutil.rmtree(work.dir, ignore_errors=True)

    m = machine()
    print(f"Machine: {m['cpu']}, {m['cores']} cores, {m['kernel']}")
    print(f"Tools: {m['compiler']}; {m['cp']}")
    print()
    head = ("figure", "dirdown", "against", "ratio", "goal", "result")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(r) + " |")
    for n in notes:
        print(f"\nNote: {n}")


if __name__ == "__main__":
    main()
