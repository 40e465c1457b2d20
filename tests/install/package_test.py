"""cpack on the build tree: the .deb holds a plain install's files under /usr
with its control fields, and the DOS zip holds the loose DOS files (the .COM
programs, the DOS read-me, the manuals, the sample) at its root."""
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

from common import BUILD, MAN_PAGES, check_dos_readme, dos_files, expected_from_args, expected_tree

PROGRAMS, COMS, REST = expected_from_args()


def expected_deb_tree(programs, coms):
    """A plain install's files with the manual pages compressed, and Debian's own."""
    files = {f for f in expected_tree(programs, coms) if not f.startswith("share/man/")}
    files |= {f"share/man/man1/{p}.1.gz" for p in MAN_PAGES}
    files |= {"share/doc/corvane-utils/changelog.gz", "share/doc/corvane-utils/copyright",
              "share/lintian/overrides/corvane-utils"}
    return files


def is_8_3(name):
    base, _, ext = name.partition(".")
    return 1 <= len(base) <= 8 and len(ext) <= 3 and name == name.upper() and "." not in ext


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = Path(cls.tmp.name)
        r = subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(cls.out)],
                           cwd=BUILD, capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.debs = list(cls.out.glob("*.deb"))
        cls.zips = list(cls.out.glob("*.zip"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_one_of_each(self):
        self.assertEqual(len(self.debs), 1, self.debs)
        self.assertEqual(len(self.zips), 1, self.zips)
        self.assertEqual(self.zips[0].name, "corvane-utils-1.2.0-dos.zip")

    def test_deb(self):
        if not shutil.which("dpkg-deb"):
            self.skipTest("dpkg-deb is missing")
        deb = str(self.debs[0])
        fields = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True, check=True).stdout
        self.assertRegex(fields, r"(?m)^Package: corvane-utils$")
        self.assertRegex(fields, r"(?m)^Section: utils$")
        self.assertRegex(fields, r"(?m)^Maintainer: \S.*<\S+@\S+>$")
        self.assertRegex(fields, r"(?m)^Description: \S.+\n \S")
        self.assertRegex(fields, r"(?m)^Depends: .*libc6")
        self.assertRegex(fields, r"(?m)^Depends: .*libxlsxwriter\d", "dirlist --xlsx needs it")
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        files = {}
        for line in listing.splitlines():
            mode, *_, path = line.split()
            if not mode.startswith("d"):
                files[path.removeprefix("./usr/")] = mode
        self.assertEqual(set(files), expected_deb_tree(PROGRAMS, COMS))
        for p in PROGRAMS:
            self.assertEqual(files[f"bin/{p}"], "-rwxr-xr-x")

    def test_dos_zip(self):
        with zipfile.ZipFile(self.zips[0]) as z:
            names = z.namelist()
            self.assertEqual(sorted(names), sorted(dos_files(COMS)))
            for n in names:
                self.assertTrue(is_8_3(n), f"{n} is no DOS name")
            for c in COMS:
                self.assertEqual(z.read(c), (BUILD / "dos" / c).read_bytes())
            check_dos_readme(self, z.read("README.TXT"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *REST], verbosity=2)
