"""The .deb of the build tree as Debian's own tools see it: lintian finds no
error, warning or unexplained note; the compressed files carry no name or
time; the changelog and the copyright say what CHANGELOG.md and LICENSE say;
every time in the package is the newest release's; and dirdown unpacked from
the package converts the sample as build/dirdown does."""
import calendar
import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

import testmain
from common import BUILD, MAN_PAGES, SOURCE, WEB_DIR, WEB_PAGES, expected_from_args

PROGRAMS, COMS, REST = expected_from_args()
DOC = "usr/share/doc/corvane-utils"


def require(*tools):
    """Ends the script when a tool is missing: a skip, or a failure under CI."""
    missing = [t for t in tools if not shutil.which(t)]
    if not missing:
        return
    testmain.cannot_run(f"{', '.join(missing)} not installed (tools/setup.sh installs them)")


def releases():
    """(version, epoch) of each CHANGELOG.md heading, newest first; midnight UTC
    when the heading gives no time."""
    import calendar
    out = []
    for m in re.finditer(r"(?m)^## (\S+) - (\d{4})-(\d\d)-(\d\d)(?: (\d\d):(\d\d))?$",
                         (SOURCE / "CHANGELOG.md").read_text()):
        y, mo, d, hh, mm = (int(g or 0) for g in m.groups()[1:])
        out.append((m.group(1), calendar.timegm((y, mo, d, hh, mm, 0))))
    return out


def bullets():
    """The bullets of CHANGELOG.md, each as one line without Markdown's backquotes."""
    text = (SOURCE / "CHANGELOG.md").read_text()
    found = re.findall(r"(?m)^- (.*(?:\n[ \t]+\S.*)*)", text)
    return [" ".join(b.replace("`", "").split()) for b in found]


def assert_gzip_9n(test, name, data):
    """gzip -9n: deflate, no flags (so no stored name), no time, best compression."""
    test.assertEqual(data[:3], b"\x1f\x8b\x08", f"{name}: not gzip")
    test.assertEqual(data[3], 0, f"{name}: header flags (a stored name?)")
    test.assertEqual(data[4:8], b"\0\0\0\0", f"{name}: a time in the header")
    test.assertEqual(data[8], 2, f"{name}: not compressed with -9")


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = Path(cls.tmp.name)
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        r = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(tmp)],
                           cwd=BUILD, capture_output=True, text=True, env=env)
        assert r.returncode == 0, r.stdout + r.stderr
        debs = list(tmp.glob("*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = tmp / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_lintian_is_clean(self):
        # Errors, warnings and notes fail; a note may stay only as an override
        # (an override that matches nothing is a note or a warning itself).
        r = subprocess.run(["lintian", "--fail-on", "error,warning,info", "--display-info", "--pedantic",
                            str(self.deb)], capture_output=True, text=True)
        tags = [line for line in r.stdout.splitlines() if re.match(r"[EWIP]: ", line)]
        self.assertEqual(tags, [], r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_override_gives_its_reason(self):
        text = (self.root / "usr/share/lintian/overrides/corvane-utils").read_text()
        # The source's overrides.
        self.assertEqual(text, (SOURCE / "packaging/debian/lintian-overrides").read_text())
        overrides = 0
        for block in text.strip().split("\n\n"):
            lines = block.splitlines()
            reason = [line for line in lines if line.startswith("#")]
            tags = [line for line in lines if not line.startswith("#")]
            with self.subTest(tags=tags):
                self.assertTrue(reason and lines[: len(reason)] == reason, "no reason above the overrides")
                for t in tags:
                    self.assertRegex(t, r"^corvane-utils: [a-z0-9-]+( \[\S+\])?$")
            overrides += len(tags)
        self.assertGreater(overrides, 0)

    def test_compressed_pages_are_the_pages(self):
        man = self.root / "usr/share/man/man1"
        self.assertEqual(sorted(p.name for p in man.iterdir()), sorted(f"{p}.1.gz" for p in MAN_PAGES))
        for page in MAN_PAGES:
            with self.subTest(page):
                data = (man / f"{page}.1.gz").read_bytes()
                assert_gzip_9n(self, page, data)
                self.assertEqual(gzip.decompress(data), (SOURCE / "man" / f"{page}.1").read_bytes())

    def test_changelog_follows_changelog_md(self):
        data = (self.root / DOC / "changelog.gz").read_bytes()
        assert_gzip_9n(self, "changelog.gz", data)
        text = gzip.decompress(data).decode()
        path = Path(self.tmp.name) / "changelog"
        path.write_text(text)
        r = subprocess.run(["dpkg-parsechangelog", "-l", str(path), "--all", "-S", "Changes"],
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""), "dpkg-parsechangelog")

        entries = re.findall(r"(?m)^corvane-utils \((\S+)\) unstable; urgency=medium$", text)
        self.assertEqual(entries, [v for v, _ in releases()])
        version = subprocess.run(["dpkg-deb", "-f", str(self.deb), "Version"], capture_output=True,
                                 text=True, check=True).stdout.strip()
        self.assertEqual(entries[0], version)
        for b in bullets():
            self.assertIn(b, " ".join(text.split()))
        for line in text.splitlines():
            if line.startswith("  "):
                self.assertLessEqual(len(line), 80, line)

    def test_copyright_holds_the_licence(self):
        text = (self.root / DOC / "copyright").read_text()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        holder, body = (SOURCE / "LICENSE").read_text().split("\n", 1)
        m = re.fullmatch(r"Copyright \(C\) (\d+) by (.+)", holder)
        self.assertIsNotNone(m, holder)
        self.assertIn(f"\nFiles: *\nCopyright: {m[1]} {m[2]}\nLicense: 0BSD\n", text)
        stanza = text.split("\n\nLicense: 0BSD\n", 1)[1]
        unindented = "\n".join("" if line == " ." else line[1:] for line in stanza.rstrip("\n").split("\n"))
        self.assertEqual(unindented, body.strip("\n"))

    def test_copyright_names_what_the_dos_page_carries(self):
        # DOSBox and the npm package emulators are in the .deb inside
        # dosbox.html: their licence and where their source is, only then.
        text = (self.root / DOC / "copyright").read_text()
        page = self.root / "usr" / WEB_DIR / "dosbox.html"
        self.assertEqual(page.exists(), "dosbox.html" in WEB_PAGES)
        if not page.exists():
            self.assertNotIn("GPL", text)
            return
        self.assertEqual(page.read_bytes(), (BUILD / "web" / "dosbox.html").read_bytes())
        files = text.split("\nFiles: web/emulator/node_modules/emulators/*\n", 1)[1].split("\n\n", 1)[0]
        self.assertIn("\nLicense: GPL-2\n", "\n" + files + "\n")
        pinned = json.loads((SOURCE / "web/emulator/package.json").read_text())["dependencies"]["emulators"]
        for words in ("The DOSBox Team", f"npm package emulators {pinned}", "(licence GPL-2.0)",
                      "https://github.com/js-dos/emulators", "https://sourceforge.net/projects/dosbox/"):
            self.assertIn(words, " ".join(files.split()))
        self.assertIn("\n\nLicense: GPL-2\n", text)
        self.assertIn("/usr/share/common-licenses/GPL-2.", text)

    def test_copyright_names_what_the_converter_page_carries(self):
        # client-zip is in the .deb inside dirdown.html, which makes the
        # page's workbooks with it: its licence and where its source is.
        text = (self.root / DOC / "copyright").read_text()
        page = self.root / "usr" / WEB_DIR / "dirdown.html"
        self.assertEqual(page.exists(), "dirdown.html" in WEB_PAGES)
        if not page.exists():
            self.assertNotIn("client-zip", text)
            return
        files = text.split("\nFiles: web/zip/node_modules/client-zip/*\n", 1)[1].split("\n\n", 1)[0]
        self.assertIn("\nLicense: Expat\n", "\n" + files + "\n")
        pinned = json.loads((SOURCE / "web/zip/package.json").read_text())["dependencies"]["client-zip"]
        for words in (f"npm package client-zip {pinned}", "(licence MIT)", "https://github.com/Touffy/client-zip"):
            self.assertIn(words, " ".join(files.split()))
        self.assertIn("\n\nLicense: Expat\n", text)
        self.assertIn(b"const clientZip = ", page.read_bytes())

    def test_every_time_is_the_newest_release(self):
        newest = releases()[0][1]
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(self.deb)], capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as t:
            members = t.getmembers()
        self.assertTrue(members)
        for m in members:
            self.assertEqual(m.mtime, newest, m.name)
            self.assertEqual((m.uid, m.gid), (0, 0), m.name)
            self.assertEqual(m.mode, 0o755 if m.isdir() or m.name.startswith("./usr/bin/") else 0o644, m.name)

    def test_dirdown_from_the_package_converts_the_sample(self):
        self.assertIn("dirdown", PROGRAMS)
        sample = SOURCE / "samples" / "CORVDR.DIR"
        runs = {}
        for label, exe in (("package", self.root / "usr/bin/dirdown"), ("build", BUILD / "dirdown")):
            work = Path(self.tmp.name) / f"run-{label}"
            work.mkdir()
            shutil.copy(sample, work / "CORVDR.DIR")
            r = subprocess.run([str(exe), "CORVDR.DIR", "CORV11.DIR"], cwd=work, input=b"y",
                               capture_output=True)
            runs[label] = (r.returncode, r.stdout, r.stderr, (work / "CORV11.DIR").read_bytes())
        status, stdout, _, out = runs["package"]
        self.assertEqual(status, 0, stdout)
        self.assertIn(b"CORV11.DIR created!\r\n", stdout)
        self.assertEqual(len(out), 15050)
        self.assertEqual(runs["package"], runs["build"])


if __name__ == "__main__":
    require("cpack", "dpkg-deb", "dpkg-parsechangelog", "lintian")
    sys.argv[1:] = REST
    testmain.run("deb")
