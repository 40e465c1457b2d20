"""cmake/debian-changelog.cmake on small changelogs: the entries it writes,
and the changelogs it refuses (so that a release cannot reach the .deb with
its entries out of order or under the wrong version)."""
import calendar
import email.utils
import gzip
import subprocess
import sys
import tempfile
import textwrap
import unittest
from datetime import datetime, timezone
from pathlib import Path

import testmain
from common import SOURCE

SCRIPT = SOURCE / "cmake" / "debian-changelog.cmake"
MAINTAINER = "Some One <some.one@example.org>"

GOOD = """# Changelog

Words before the first release are not part of any entry.

## 2.0.1 - 2024-02-29 13:05

- Semicolons; [brackets] and `code` survive; the backquotes go.
- A long bullet that goes on and on over more than one line of the Markdown
  file, continued with an indented line, and long enough to need wrapping
  in the Debian changelog too.

## 2.0.0 - 2024-02-29

- First.
"""


TMP = tempfile.TemporaryDirectory()


def run(text, version="2.0.1"):
    tmp = Path(tempfile.mkdtemp(dir=TMP.name))
    (tmp / "CHANGELOG.md").write_text(text)
    r = subprocess.run(["cmake", f"-DCHANGELOG={tmp / 'CHANGELOG.md'}", f"-DOUTPUT_DIR={tmp / 'out'}",
                        "-DPACKAGE=pkg", f"-DVERSION={version}", f"-DMAINTAINER={MAINTAINER}",
                        "-DGZIP=gzip", "-P", str(SCRIPT)], capture_output=True, text=True)
    return r, tmp / "out"


class Changelog(unittest.TestCase):
    def test_entries(self):
        r, out = run(GOOD)
        self.assertEqual(r.returncode, 0, r.stderr)
        text = (out / "changelog").read_text()
        self.assertEqual(gzip.decompress((out / "changelog.gz").read_bytes()).decode(), text)
        newest = calendar.timegm((2024, 2, 29, 13, 5, 0))
        self.assertEqual((out / "source-date-epoch").read_text(), f"{newest}\n")

        def trailer(epoch):
            when = email.utils.format_datetime(datetime.fromtimestamp(epoch, timezone.utc))
            return f" -- {MAINTAINER}  {when.replace('-0000', '+0000')}\n"

        self.assertEqual(text, (
            "pkg (2.0.1) unstable; urgency=medium\n\n"
            "  * Semicolons; [brackets] and code survive; the backquotes go.\n"
            + textwrap.fill("A long bullet that goes on and on over more than one line of the Markdown "
                            "file, continued with an indented line, and long enough to need wrapping in "
                            "the Debian changelog too.", width=78, initial_indent="  * ",
                            subsequent_indent="    ") + "\n\n"
            + trailer(newest) + "\n"
            "pkg (2.0.0) unstable; urgency=medium\n\n"
            "  * First.\n\n"
            + trailer(calendar.timegm((2024, 2, 29, 0, 0, 0)))))
        self.assertIn("Thu, 29 Feb 2024 13:05:00 +0000", text)

    def test_refused(self):
        same_day = GOOD.replace("2024-02-29 13:05", "2024-02-29")
        cases = {
            "same day, no time": (same_day, "2.0.1", "give the newer release a time of day"),
            "older than the one before": (GOOD.replace("2024-02-29 13:05", "2023-12-31"), "2.0.1",
                                          "2.0.1 is not later than 2.0.0"),
            "wrong version": (GOOD, "2.0.2", "the newest release is 2.0.1, the package is 2.0.2"),
            "no such date": (GOOD.replace("2024-02-29 13:05", "2023-02-29 13:05"), "2.0.1", "not a date"),
            "heading without a date": (GOOD.replace("## 2.0.0 - 2024-02-29", "## 2.0.0"), "2.0.1",
                                       "not \"## VERSION - YYYY-MM-DD [HH:MM]\""),
            "stray text in an entry": (GOOD.replace("- First.", "First."), "2.0.1", "neither a bullet"),
            "no release at all": ("# Changelog\n\nNothing yet.\n", "2.0.1", "no release heading"),
        }
        for name, (text, version, message) in cases.items():
            with self.subTest(name):
                r, out = run(text, version)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, " ".join(r.stderr.split()))
                self.assertFalse((out / "changelog.gz").exists())


if __name__ == "__main__":
    try:
        testmain.run("debian changelog")
    finally:
        TMP.cleanup()
