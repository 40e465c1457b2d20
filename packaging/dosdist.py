#!/usr/bin/env python3
"""Makes the files of the DOS distribution (called by cmake/dosdist.cmake).

  dosdist.py manual --groff GROFF PAGE.1 OUT.TXT
      a manual page as DOS text: groff -Tascii, overstrikes removed, CR LF
  dosdist.py package --name NAME --lsm LSM --date DATE --source-dir DIR
                     --source-list LIST [--depfile D] OUT.ZIP FILE...
      a FreeDOS package: APPINFO/NAME.LSM, programs in BIN/, the other files
      in DOC/NAME/, the sources zipped in SOURCE/NAME/SOURCES.ZIP
  dosdist.py floppy --size 360|1440 --label LABEL --date DATE
                    [--mformat P] [--mcopy P] OUT.IMG FILE...
      a FAT12 floppy image holding the files in its root directory

Each FILE is named on DOS by its own base name. Every output is the same
byte for byte from one run to the next: all timestamps are DATE (the
release's date, midnight UTC), entries are in a fixed order and the volume
serial number is derived from the label, the date and the size.
"""
import argparse
import datetime
import io
import os
import re
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

PROGRAM_EXTS = {".COM", ".EXE", ".BAT"}
TEXT_EXTS = {".TXT", ".LSM", ".BAT"}
MAX_COLUMNS = 80


def fail(message):
    print(f"dosdist: {message}", file=sys.stderr)
    sys.exit(1)


def is_dos_name(name):
    """8.3, upper case, no blank or character DOS refuses."""
    return re.fullmatch(r'[A-Z0-9_$~!#%&\'(){}^@`-]{1,8}(\.[A-Z0-9_$~!#%&\'(){}^@`-]{1,3})?', name) is not None


def dos_text_problem(data):
    """Why data is not DOS text (ASCII, CR LF, at most 80 columns), or None."""
    if not data.endswith(b"\r\n"):
        return "does not end in CR LF"
    for n, line in enumerate(data[:-2].split(b"\r\n"), 1):
        if b"\r" in line or b"\n" in line:
            return f"line {n}: a line end that is not CR LF"
        if any(b >= 0x80 or b < 0x20 for b in line):
            return f"line {n}: not printable ASCII"
        if len(line) > MAX_COLUMNS:
            return f"line {n}: {len(line)} columns"
    return None


def release_time(date):
    """DATE (YYYY-MM-DD) at midnight UTC, as a datetime."""
    return datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)


def write_file(path, data):
    """Written whole or not at all: a failed run leaves no half file."""
    path = Path(path)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_bytes(data)
    os.replace(tmp, path)


# Manuals.

def render_manual(groff, page):
    # -P-c: old-style overstrikes instead of SGR escapes; they are then taken out.
    r = subprocess.run([groff, "-man", "-Tascii", "-P-c", "-ww", str(page)], capture_output=True)
    if r.returncode != 0 or r.stderr:
        fail(f"groff on {page}: {r.stderr.decode(errors='replace')}")
    text = r.stdout.decode("ascii")
    # Bold is "X\bX", underline "_\bX": keep the last character of each.
    text = re.sub(r".\x08", "", text)
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def cmd_manual(a):
    data = render_manual(a.groff, a.page)
    problem = dos_text_problem(data)
    if problem:
        fail(f"{a.page} renders to no DOS text: {problem}")
    write_file(a.out, data)


# The FreeDOS package.

def zip_entry(name, when, is_dir=False):
    info = zipfile.ZipInfo(name + ("/" if is_dir else ""), date_time=when.timetuple()[:6])
    info.create_system = 0  # MS-DOS, as zip -k makes them
    info.external_attr = 0x10 if is_dir else 0x20  # directory, or archive bit
    info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
    return info


def make_zip(entries, when):
    """A zip of entries {path: bytes, or None for a directory}, in sorted
    order, with the directories above each file."""
    everything = dict(entries)
    for path in entries:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            everything.setdefault("/".join(parts[:i]), None)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for path in sorted(everything):
            data = everything[path]
            if data is None:
                z.writestr(zip_entry(path, when, is_dir=True), b"")
            else:
                z.writestr(zip_entry(path, when), data, compresslevel=9)
    return out.getvalue()


def sources_zip(source_dir, source_list, when, depfile=None, target=None):
    """The listed sources that are there (one deleted but still tracked is
    left out); depfile, for the build tool, names every one of them."""
    names = [n for n in Path(source_list).read_text().splitlines() if n]
    entries = {}
    for n in names:
        p = Path(source_dir) / n
        if p.is_file():
            entries[n] = p.read_bytes()
    if not entries:
        fail(f"no source file listed in {source_list}")
    if depfile:
        paths = [str(Path(source_dir) / n).replace(" ", "\\ ") for n in sorted(entries)]
        write_file(depfile, (f"{target}: " + " \\\n  ".join(paths) + "\n").encode())
    return make_zip(entries, when)


def cmd_package(a):
    name = a.name
    when = release_time(a.date)
    entries = {}
    lsm = Path(a.lsm).read_bytes()
    entries[f"APPINFO/{name}.LSM"] = lsm
    for f in a.files:
        f = Path(f)
        folder = "BIN" if f.suffix.upper() in PROGRAM_EXTS else f"DOC/{name}"
        entries[f"{folder}/{f.name}"] = f.read_bytes()
    entries[f"SOURCE/{name}/SOURCES.ZIP"] = sources_zip(a.source_dir, a.source_list, when, a.depfile, a.out)
    for path, data in entries.items():
        for part in path.split("/"):
            if not is_dos_name(part):
                fail(f"{path}: {part} is no DOS name")
        if Path(path).suffix in TEXT_EXTS:
            problem = dos_text_problem(data)
            if problem:
                fail(f"{path} is no DOS text: {problem}")
    write_file(a.out, make_zip(entries, when))


# Floppy images.

FLOPPY_BYTES = {360: 368640, 1440: 1474560}


def serial_number(label, date, size):
    return zlib.crc32(f"{label} {date} {size}K".encode()) & 0xFFFFFFFF


def cmd_floppy(a):
    when = release_time(a.date)
    env = dict(os.environ, TZ="UTC", SOURCE_DATE_EPOCH=str(int(when.timestamp())),
               MTOOLS_NO_VFAT="1")  # 8.3 entries only, no long names beside them
    for f in a.files:
        if not is_dos_name(Path(f).name):
            fail(f"{f}: {Path(f).name} is no DOS name")
    out = Path(a.out)
    with tempfile.TemporaryDirectory(dir=out.parent) as tmp:
        img = Path(tmp) / "FLOPPY.IMG"

        def mtools(*args):
            r = subprocess.run(list(args), env=env, capture_output=True, stdin=subprocess.DEVNULL)
            if r.returncode != 0:
                fail(f"{' '.join(map(str, args))}: {(r.stdout + r.stderr).decode(errors='replace')}")

        serial = serial_number(a.label, a.date, a.size)
        mtools(a.mformat, "-C", "-f", str(a.size), "-v", a.label, "-N", f"{serial:08X}", "-i", str(img), "::")
        for f in a.files:
            mtools(a.mcopy, "-i", str(img), str(f), "::" + Path(f).name)
        data = img.read_bytes()
        if len(data) != FLOPPY_BYTES[a.size]:
            fail(f"mformat made {len(data)} bytes for a {a.size}K floppy")
        write_file(out, data)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)

    m = sub.add_parser("manual")
    m.add_argument("--groff", default="groff")
    m.add_argument("page")
    m.add_argument("out")
    m.set_defaults(run=cmd_manual)

    k = sub.add_parser("package")
    k.add_argument("--name", required=True)
    k.add_argument("--lsm", required=True)
    k.add_argument("--date", required=True)
    k.add_argument("--source-dir", required=True)
    k.add_argument("--source-list", required=True)
    k.add_argument("--depfile", help="write the sources read, as a make-style dependency file")
    k.add_argument("out")
    k.add_argument("files", nargs="+")
    k.set_defaults(run=cmd_package)

    f = sub.add_parser("floppy")
    f.add_argument("--size", type=int, choices=sorted(FLOPPY_BYTES), required=True)
    f.add_argument("--label", required=True)
    f.add_argument("--date", required=True)
    f.add_argument("--mformat", default="mformat")
    f.add_argument("--mcopy", default="mcopy")
    f.add_argument("out")
    f.add_argument("files", nargs="+")
    f.set_defaults(run=cmd_floppy)

    a = p.parse_args()
    a.run(a)


if __name__ == "__main__":
    main()
