"""The DOS half of the demo: a listing on DOSBox's screen before and after
DOTJOIN, and MODEVIEW's report. Usage: dos_demo.py DOS_BUILD_DIR WORK_DIR"""
import sys
from pathlib import Path

from dosbox import Dos, Screen

build, work = Path(sys.argv[1]), Path(sys.argv[2])
dos = Dos(work / "c")
for name in ("DOTJOIN.COM", "MODEVIEW.COM", "SCRDUMP.COM"):
    dos.copy_in(build / name)
files = dos.dir / "FILES"
files.mkdir()
for name, size in (("TERMINAL.ZIP", 48213), ("DIALDIR.ZIP", 2250), ("A.ZIP", 91),
                   ("README.TXT", 1830), ("SETUP.EXE", 30112), ("MODEMS.ZIP", 777)):
    (files / name).write_bytes(b"x" * size)

dos.run(["cls", "dir files", "SCRDUMP BEFORE.BIN", "DOTJOIN", "SCRDUMP AFTER.BIN",
         "MODEVIEW > MODEVIEW.TXT"])

def show(title, dump):
    rows = Screen(dump).text().rstrip("\n").split("\n")
    while rows and not rows[-1].strip():
        rows.pop()
    print(f"-- {title}")
    for r in rows:
        print("   |" + r)

show("the screen after DIR", dos.read("BEFORE.BIN"))
show("the same screen after DOTJOIN", dos.read("AFTER.BIN"))
print("-- MODEVIEW > MODEVIEW.TXT")
for line in dos.read("MODEVIEW.TXT").decode("ascii").split("\r\n"):
    print("   |" + line)
