"""`cmake --install` into a temporary prefix: the tree holds the programs,
the .COM files and the manual pages, and nothing else."""
import os
import re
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
    "dirlist": (["--help"], 0, "Usage: dirlist [--all] [--csv[=OUT.csv] | --xlsx OUT.xlsx] FILE"),
    "dotjoin": ([], 3, "PC_MEMORY"),
    "modeview": ([], 3, "PC_MEMORY"),
}

SOURCE = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
VERSION = re.search(r"project\(corvane-utils VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text())[1]
SHARE = "/usr/share/corvane-utils"


def examples(page):
    """The EXAMPLES of a manual page's source: (commands, lines shown).
    A command is a "$ " line with the indented lines after it; every other
    line but "..." is what the commands show."""
    text = page.split(".SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0]
    commands, shown = [], []
    for block in re.findall(r"(?ms)^\.nf\n(.*?)^\.fi$", text):
        for line in block.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").split("\n"):
            if line.startswith("$ "):
                commands.append(line[2:])
            elif line.startswith(" ") and commands and commands[-1].endswith("|"):
                commands[-1] += "\n" + line
            elif line and line != "...":
                shown.append(line.rstrip())
    return commands, shown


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

    def test_help_and_version(self):
        # In the form help2man reads: --help from "Usage:", and --version's
        # first line "name (package) version".
        for p in PROGRAMS:
            with self.subTest(p):
                path = str(self.prefix / "bin" / p)
                r = subprocess.run([path, "--help"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertRegex(r.stdout, rf"^Usage: {p}\b")
                self.assertRegex(r.stdout, r"(?m)^ +--help +\S")
                self.assertRegex(r.stdout, r"(?m)^ +--version +\S")
                self.assertIn(f"man {p}", r.stdout)
                r = subprocess.run([path, "--version"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout.split("\n")[0], f"{p} (corvane-utils) {VERSION}")
                self.assertIn("0BSD", r.stdout)

    def test_near_misses_are_other_arguments(self):
        # An argument that only starts or nearly spells --help or --version
        # is run as any other argument would be.
        env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
        run = lambda path, arg: subprocess.run([path, arg], capture_output=True, env=env, stdin=subprocess.DEVNULL)
        for p in PROGRAMS:
            path = str(self.prefix / "bin" / p)
            other = run(path, "--zz")
            for arg in ("--helpx", "--hel", "-help", "--help=", "--versionx", "--versio"):
                with self.subTest(p, arg=arg):
                    r = run(path, arg)
                    self.assertEqual((r.returncode, r.stdout, r.stderr),
                                     (other.returncode, other.stdout.replace(b"--zz", arg.encode()),
                                      other.stderr.replace(b"--zz", arg.encode())))

    def test_help_and_version_that_cannot_be_written(self):
        # Standard output on a full disk: status 1, as a failed write.
        for p in PROGRAMS:
            for arg in ("--help", "--version"):
                with self.subTest(p, arg=arg), open("/dev/full", "wb") as full:
                    r = subprocess.run([str(self.prefix / "bin" / p), arg], stdout=full, stderr=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL)
                    self.assertEqual(r.returncode, 1, r.stderr)

    def test_no_memory_image(self):
        # One line: the variable, and the manual page that tells how to make one.
        env = {k: v for k, v in os.environ.items() if k != "PC_MEMORY"}
        for p in ("dotjoin", "modeview"):
            if p in PROGRAMS:
                with self.subTest(p):
                    r = subprocess.run([str(self.prefix / "bin" / p)], capture_output=True, text=True, env=env,
                                       stdin=subprocess.DEVNULL)
                    self.assertEqual((r.returncode, r.stdout), (3, ""))
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                    self.assertIn("set it to a file", r.stderr)
                    self.assertIn(f"see {p}(1)", r.stderr)

    def test_man_examples_as_an_ordinary_user(self):
        # Typed as the pages show them, against the installed files, by
        # nobody (root writes any file, and so hides a read-only one).
        if not (self.prefix / DOS_DIR / "SAMPLE.DIR").exists():
            self.skipTest("no SAMPLE.DIR installed (the DOS files were not built)")
        user = []
        if os.geteuid() == 0:
            user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        os.chmod(self.tmp.name, 0o755)
        for page in MAN_PAGES:
            with self.subTest(page), tempfile.TemporaryDirectory() as work:
                os.chmod(work, 0o777)
                commands, shown = examples((self.prefix / "share/man/man1" / f"{page}.1").read_text())
                self.assertTrue(commands)
                script = "set -e -o pipefail\n" + "\n".join(commands).replace(SHARE, str(self.prefix / SHARE[5:]))
                env = dict(os.environ, PATH=f"{self.prefix / 'bin'}:{os.environ['PATH']}", LC_ALL="C.UTF-8")
                env.pop("PC_MEMORY", None)
                r = subprocess.run([*user, "bash", "-c", script], cwd=work, capture_output=True, text=True,
                                   env=env, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
                got = [line.rstrip("\r").rstrip() for line in r.stdout.split("\n")]
                missing = [line for line in shown if line not in got]
                self.assertEqual(missing, [], r.stdout[-2000:])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *REST], verbosity=2)
