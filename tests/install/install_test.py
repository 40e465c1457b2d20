"""`cmake --install` into a temporary prefix: the tree holds the programs,
the .COM files and the manual pages, and nothing else."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from common import (BUILD, DOS_DIR, MAN_PAGES, WEB_DIR, WEB_PAGES, check_dos_readme, dos_files, dos_packages,
                    expected_from_args, expected_tree)

PROGRAMS, COMS, REST = expected_from_args()

# A run that shows each installed program is the real one, with no memory
# image where one is needed: (arguments, status, text on stdout or stderr).
RUNS = {
    "dirdown": ([], 1, "Usage: DIRDOWN input-file  output-file"),
    "dirlist": (["--help"], 0, "Usage: dirlist [--all] [--csv] FILE"),
    "dotjoin": ([], 3, "PC_MEMORY"),
    "modeview": ([], 3, "PC_MEMORY"),
}

# Sections each page must have; the two screen programs document PC_MEMORY.
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"]


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = Path(cls.tmp.name) / "prefix"
        r = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_tree_holds_exactly_the_expected_files(self):
        got = {str(p.relative_to(self.prefix)) for p in self.prefix.rglob("*") if not p.is_dir()}
        self.assertEqual(got, expected_tree(PROGRAMS, COMS))

    def test_programs_are_executable_and_run(self):
        self.assertTrue(PROGRAMS, "no native program was built")
        env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
        for p in PROGRAMS:
            with self.subTest(p):
                path = self.prefix / "bin" / p
                self.assertTrue(os.access(path, os.X_OK), f"{path} is not executable")
                args, status, text = RUNS[p]
                r = subprocess.run([str(path), *args], capture_output=True, text=True, env=env,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(text, r.stdout + r.stderr)

    def test_com_files_are_the_built_ones(self):
        for c in COMS:
            with self.subTest(c):
                self.assertEqual((self.prefix / DOS_DIR / c).read_bytes(), (BUILD / "dos" / c).read_bytes())
        check_dos_readme(self, (self.prefix / DOS_DIR / "README.TXT").read_bytes())
        for n in dos_files(COMS) + dos_packages(COMS):
            if n not in COMS:
                with self.subTest(n):
                    self.assertEqual((self.prefix / DOS_DIR / n).read_bytes(), (BUILD / "dosdist" / n).read_bytes())

    def test_web_page_is_the_built_one(self):
        if not WEB_PAGES:
            self.skipTest("no browser page in this build (clang or wasm-ld missing)")
        for w in WEB_PAGES:
            with self.subTest(w):
                self.assertEqual((self.prefix / WEB_DIR / w).read_bytes(), (BUILD / "web" / w).read_bytes())

    def test_man_pages_render(self):
        man = shutil.which("man")
        self.assertIsNotNone(man, "man is missing: apt-get install man-db (tools/setup.sh does)")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        for page in MAN_PAGES:
            with self.subTest(page):
                path = self.prefix / "share/man/man1" / f"{page}.1"
                r = subprocess.run([man, "--warnings", "-l", str(path)], capture_output=True, text=True,
                                   env=env, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "", "groff warnings")
                text = r.stdout
                self.assertRegex(text, rf"(?m)^NAME\n\s+{page}\s+\S+\s+\w", "NAME names the program")
                for section in SECTIONS:
                    self.assertRegex(text, rf"(?m)^{section}$")
                if page in ("dotjoin", "modeview"):
                    self.assertIn("PC_MEMORY", text)
                    self.assertRegex(text, r"(?s)status\s+3")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *REST], verbosity=2)
