"""What an install of this build must hold, shared by the install and package tests."""
import argparse
import os
import re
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
    files |= {f"{DOS_DIR}/{n}" for n in dos_files(coms) + dos_packages(coms)}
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


# The DOS distribution (cmake/dosdist.cmake): the loose files, in the order the
# floppy images hold them, and the packages made of them.
DOS_PROGRAMS = ["DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM"]
DOS_DOCS = ["README.TXT", "DIRDOWN.TXT", "DOTJOIN.TXT", "MODEVIEW.TXT", "SAMPLE.DIR"]
DOS_PACKAGES = ["CORVUTIL.ZIP", "CORV360.IMG", "CORV1440.IMG"]


def cache_value(name):
    """A variable of the build's CMakeCache.txt, or None."""
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        key, _, value = line.partition("=")
        if key.split(":")[0] == name:
            return value
    return None


def dosdist_on():
    return cache_value("CORVANE_DOSDIST") in ("ON", "TRUE", "1", "YES")


def dos_files(coms):
    """The loose DOS files this build makes: without the distribution's
    tools only the programs and the read-me."""
    docs = DOS_DOCS if dosdist_on() else ["README.TXT"]
    return [c for c in DOS_PROGRAMS if c in coms] + docs


def dos_packages(coms):
    """The package and the images, made when all three programs are."""
    return DOS_PACKAGES if dosdist_on() and sorted(coms) == sorted(DOS_PROGRAMS) else []


def release_date():
    """The date of this version in CHANGELOG.md (YYYY-MM-DD): the timestamp
    of every file of the DOS distribution."""
    version = re.escape(cache_value("CMAKE_PROJECT_VERSION"))
    text = (SOURCE / "CHANGELOG.md").read_text()
    return re.search(rf"(?m)^## {version} - (\d{{4}}-\d\d-\d\d)(?: \d\d:\d\d)?$", text).group(1)
