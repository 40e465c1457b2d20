"""What an install of this build must hold, shared by the install and package tests."""
import argparse
import os
from pathlib import Path

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
SOURCE = Path(os.environ.get("SOURCE_DIR", "."))
MAN_PAGES = ["dirdown", "dotjoin", "modeview", "dirlist"]
DOS_DIR = "share/corvane-utils/dos"
WEB_DIR = "share/corvane-utils/web"
WEB_PAGES = []  # the browser pages this build makes (--web), set by expected_from_args


def expected_from_args():
    """(native programs, .COM names) that CMake says this build makes."""
    p = argparse.ArgumentParser()
    p.add_argument("--programs", default="")
    p.add_argument("--coms", default="")
    p.add_argument("--web", default="")
    a, rest = p.parse_known_args()
    WEB_PAGES[:] = [x for x in a.web.split(",") if x]
    return [x for x in a.programs.split(",") if x], [x for x in a.coms.split(",") if x], rest


def expected_tree(programs, coms):
    """Every file a plain install puts under its prefix, and nothing else."""
    files = {f"bin/{p}" for p in programs}
    files |= {f"share/man/man1/{p}.1" for p in MAN_PAGES}
    files |= {f"{DOS_DIR}/{c}" for c in coms}
    files.add(f"{DOS_DIR}/README.TXT")
    files |= {f"{WEB_DIR}/{w}" for w in WEB_PAGES}
    return files


def check_dos_readme(test, data):
    """Plain ASCII, CR LF at every line end, short lines: readable by DOS's TYPE and EDIT."""
    test.assertTrue(data, "README.TXT is empty")
    test.assertTrue(all(b < 0x80 for b in data), "README.TXT is not plain ASCII")
    test.assertTrue(data.endswith(b"\r\n"))
    lines = data.split(b"\r\n")[:-1]
    test.assertGreater(len(lines), 10)
    for line in lines:
        test.assertNotIn(b"\n", line, "a line end without CR")
        test.assertNotIn(b"\r", line, "a CR without LF")
        test.assertLessEqual(len(line), 79, line)
    text = data.decode("ascii")
    for name in ("DIRDOWN", "DOTJOIN", "MODEVIEW", "ERRORLEVEL"):
        test.assertIn(name, text)
    test.assertNotIn("@", text, "a configure variable left unreplaced")
