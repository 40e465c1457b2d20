"""The DOS distribution in build/dosdist/: the FreeDOS package CORVUTIL.ZIP
(file list, LSM, line ends, contents, sources), the text manuals, and the
two floppy images (boot sector, mdir, contents, fsck); and that making them
again, later and in another time zone, gives the same bytes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import testmain
from common import (BUILD, DOS_DOCS, DOS_PACKAGES, DOS_PROGRAMS, SOURCE, cache_value, dos_packages,
                    expected_from_args, release_date)

PROGRAMS, COMS, REST = expected_from_args()
DIST = BUILD / "dosdist"
SCRIPT = SOURCE / "packaging" / "dosdist.py"
VERSION = cache_value("CMAKE_PROJECT_VERSION")
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author", "Maintained-by",
              "Primary-site", "Platforms", "Copying-policy"]
# size in KiB: (total sectors, media byte, bytes of the image)
FLOPPIES = {360: (720, 0xFD, 368640), 1440: (2880, 0xF0, 1474560)}
MANUALS = ["DIRDOWN", "DOTJOIN", "MODEVIEW"]


def loose(name):
    """Where the build keeps one loose DOS file."""
    return BUILD / "dos" / name if name in DOS_PROGRAMS else DIST / name


def is_dos_name(part):
    return re.fullmatch(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?", part) is not None


def dos_text_problems(data):
    """What keeps data from being DOS text: ASCII, CR LF, 80 columns."""
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append("no CR LF at the end")
    for n, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if b"\n" in line or b"\r" in line:
            problems.append(f"line {n}: a lone LF or CR")
        if len(line) > 80:
            problems.append(f"line {n}: {len(line)} columns")
        if any(b >= 0x80 or b < 0x20 for b in line):
            problems.append(f"line {n}: a byte that is not printable ASCII")
    return problems


def mtools(*args):
    return subprocess.run(list(args), check=True, capture_output=True, env=dict(os.environ, TZ="UTC")).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(DIST / "CORVUTIL.ZIP")
        cls.date = release_date()

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def test_file_list(self):
        files = ["APPINFO/CORVUTIL.LSM", *(f"BIN/{c}" for c in DOS_PROGRAMS),
                 *(f"DOC/CORVUTIL/{d}" for d in DOS_DOCS), "SOURCE/CORVUTIL/SOURCES.ZIP"]
        dirs = ["APPINFO/", "BIN/", "DOC/", "DOC/CORVUTIL/", "SOURCE/", "SOURCE/CORVUTIL/"]
        names = self.zip.namelist()
        self.assertEqual(names, sorted(files + dirs), "the entries, in sorted order")
        for n in names:
            for part in n.rstrip("/").split("/"):
                self.assertTrue(is_dos_name(part), f"{n}: {part} is no upper case 8.3 name")

    def test_entries_are_fixed_and_dos_made(self):
        when = tuple(int(x) for x in self.date.split("-")) + (0, 0, 0)
        for info in self.zip.infolist():
            with self.subTest(info.filename):
                self.assertEqual(info.date_time, when)
                self.assertEqual(info.create_system, 0, "made by MS-DOS")
                self.assertEqual(info.external_attr, 0x10 if info.is_dir() else 0x20)
                if not info.is_dir():
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED, "DOS unzippers take Deflate")

    def test_lsm(self):
        data = self.zip.read("APPINFO/CORVUTIL.LSM")
        self.assertEqual(dos_text_problems(data), [])
        lines = data.decode("ascii").split("\r\n")[:-1]
        self.assertEqual((lines[0], lines[-1]), ("Begin3", "End"))
        fields = {}
        for line in lines[1:-1]:
            m = re.fullmatch(r"([A-Za-z-]+):\s+(\S.*)", line)
            self.assertIsNotNone(m, f"not a field: {line!r}")
            fields[m.group(1)] = m.group(2)
        self.assertEqual(list(fields), LSM_FIELDS)
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Entered-date"], self.date)
        self.assertRegex(fields["Maintained-by"], r"<\S+@\S+>")
        self.assertRegex(fields["Primary-site"], r"^(https?|ftp)://\S+$")
        self.assertNotIn("@", data.decode().replace(fields["Author"], "").replace(fields["Maintained-by"], ""),
                         "a configure variable left unreplaced")

    def test_text_files_are_dos_text(self):
        texts = [n for n in self.zip.namelist() if n.endswith((".TXT", ".LSM"))]
        self.assertEqual(len(texts), 1 + len(MANUALS) + 1)
        for n in texts:
            with self.subTest(n):
                self.assertEqual(dos_text_problems(self.zip.read(n)), [])

    def test_files_are_the_built_ones(self):
        for n in DOS_PROGRAMS:
            self.assertEqual(self.zip.read(f"BIN/{n}"), loose(n).read_bytes(), n)
        for n in DOS_DOCS:
            self.assertEqual(self.zip.read(f"DOC/CORVUTIL/{n}"), loose(n).read_bytes(), n)
        self.assertEqual(self.zip.read("DOC/CORVUTIL/SAMPLE.DIR"), (SOURCE / "samples/CORVDR.DIR").read_bytes())

    def test_sources_are_the_tracked_files(self):
        r = subprocess.run(["git", "ls-files"], cwd=SOURCE, capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest("not a git checkout")
        tracked = sorted(r.stdout.split())
        with tempfile.TemporaryDirectory() as tmp:
            inner = Path(tmp) / "SOURCES.ZIP"
            inner.write_bytes(self.zip.read("SOURCE/CORVUTIL/SOURCES.ZIP"))
            with zipfile.ZipFile(inner) as z:
                files = [n for n in z.namelist() if not n.endswith("/")]
                self.assertEqual(files, tracked)
                for n in ["CMakeLists.txt", "cmake/dosdist.cmake", "man/dirdown.1", "dirdown/convert.cpp"]:
                    self.assertEqual(z.read(n), (SOURCE / n).read_bytes(), n)

    def test_info_zip_reads_both_zips(self):
        if not shutil.which("unzip"):
            self.skipTest("unzip is missing (apt-get install unzip)")
        with tempfile.TemporaryDirectory() as tmp:
            inner = Path(tmp) / "SOURCES.ZIP"
            inner.write_bytes(self.zip.read("SOURCE/CORVUTIL/SOURCES.ZIP"))
            for z in (DIST / "CORVUTIL.ZIP", inner):
                r = subprocess.run(["unzip", "-t", str(z)], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("No errors detected", r.stdout)


class Manuals(unittest.TestCase):
    def test_each_is_its_manual_page_as_dos_text(self):
        for name in MANUALS:
            with self.subTest(name):
                data = (DIST / f"{name}.TXT").read_bytes()
                self.assertEqual(dos_text_problems(data), [])
                self.assertNotIn(b"\x08", data, "an overstrike left")
                text = data.decode("ascii")
                self.assertTrue(text.startswith(f"{name}(1) "), text[:80])
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"):
                    self.assertRegex(text, rf"(?m)^{section}\r$")
                # The same page through col, the usual way to take overstrikes out.
                page = SOURCE / "man" / f"{name.lower()}.1"
                groff = subprocess.run(["groff", "-man", "-Tascii", "-P-c", str(page)], capture_output=True,
                                       check=True).stdout
                col = subprocess.run(["col", "-b", "-x"], input=groff, capture_output=True, check=True).stdout
                want = [line.rstrip() for line in col.decode("ascii").split("\n")]
                got = text.split("\r\n")[:-1]
                self.assertEqual(got, "\n".join(want).strip("\n").split("\n"))


class Floppies(unittest.TestCase):
    def image(self, size):
        return DIST / f"CORV{size}.IMG"

    def test_boot_sector_is_fat12_of_the_size(self):
        for size, (sectors, media, length) in FLOPPIES.items():
            with self.subTest(size):
                data = self.image(size).read_bytes()
                self.assertEqual(len(data), length)
                boot = data[:512]
                self.assertEqual(int.from_bytes(boot[11:13], "little"), 512, "bytes per sector")
                self.assertEqual(int.from_bytes(boot[19:21], "little"), sectors, "total sectors")
                self.assertEqual(boot[21], media, "media byte")
                self.assertEqual(boot[43:54], b"CORVANE    ", "volume label in the boot sector")
                self.assertEqual(boot[54:62], b"FAT12   ")
                self.assertEqual(boot[510:512], b"\x55\xaa")

    def test_mdir_lists_label_and_files(self):
        date = release_date()
        for size in FLOPPIES:
            with self.subTest(size):
                out = mtools("mdir", "-i", str(self.image(size)), "::").decode()
                self.assertRegex(out, r"Volume in drive : is CORVANE\s*\n")
                rows = re.findall(r"(?m)^(\S+)\s+(\S{0,3})\s+(\d+) (\d{4}-\d\d-\d\d)\s+(\d+:\d\d)\s*$", out)
                names = [f"{b}.{e}" if e else b for b, e, *_ in rows]
                self.assertEqual(names, DOS_PROGRAMS + DOS_DOCS, out)
                for (b, e, length, day, time), name in zip(rows, names):
                    self.assertEqual(int(length), loose(name).stat().st_size, name)
                    self.assertEqual((day, time), (date, "0:00"), name)
                self.assertNotIn("<DIR>", out)

    def test_files_read_back_and_fsck_is_clean(self):
        for size in FLOPPIES:
            with self.subTest(size):
                img = str(self.image(size))
                for name in DOS_PROGRAMS + DOS_DOCS:
                    self.assertEqual(mtools("mtype", "-i", img, "::" + name), loose(name).read_bytes(), name)
                if shutil.which("fsck.fat"):
                    r = subprocess.run(["fsck.fat", "-n", img], capture_output=True, text=True)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    self.assertRegex(r.stdout, rf"{len(DOS_PROGRAMS + DOS_DOCS) + 1} files")


class Reproducible(unittest.TestCase):
    """The build's outputs made once more, now and in a time zone far from
    UTC: the same bytes."""

    def remake(self, *args):
        env = dict(os.environ, TZ="Pacific/Kiritimati")
        r = subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], env=env, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_package_and_images(self):
        files = [loose(n) for n in DOS_PROGRAMS + DOS_DOCS]
        date = release_date()
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp)
            self.remake("package", "--name", "CORVUTIL", "--lsm", DIST / "CORVUTIL.LSM", "--date", date,
                        "--source-dir", SOURCE, "--source-list", DIST / "sources.txt", out / "CORVUTIL.ZIP", *files)
            for size in FLOPPIES:
                self.remake("floppy", "--size", size, "--label", "CORVANE", "--date", date,
                            out / f"CORV{size}.IMG", *files)
            for name in DOS_PACKAGES:
                self.assertEqual((out / name).read_bytes(), (DIST / name).read_bytes(), name)


if __name__ == "__main__":
    if not dos_packages(COMS):
        testmain.cannot_run("the DOS distribution is not built (CORVANE_DOSDIST off, or the DOS programs missing)")
    sys.argv[1:] = REST
    testmain.run("DOS distribution")
