"""dirlist in a terminal, as a person reads it: the code page 437 names of
tests/dosnames.py listed at a bash prompt in tmux, in a UTF-8 locale and in
the C locale, the screen read back. Each row's Number, Speed and Code73
start in the terminal column where the header's do, whatever the name."""
import os
import shutil
import tempfile
import unittest
from pathlib import Path

import dosnames
import testmain
from tmux import Pane, require_tmux

BUILD = Path(os.environ.get("BUILD_DIR", "build")).resolve()
DIRLIST = BUILD / "dirlist"


class DirlistInATerminal(unittest.TestCase):
    def setUp(self):
        if not DIRLIST.exists():
            raise AssertionError(f"{DIRLIST} was not built")
        self.dir = Path(tempfile.mkdtemp(prefix="dirlist-tmux-", dir=BUILD))
        self.addCleanup(shutil.rmtree, self.dir)
        (self.dir / "EUROPE.DIR").write_bytes(dosnames.file20())

    def test_columns_on_the_screen(self):
        for locale, show in (("C.UTF-8", lambda t: t), ("C", dosnames.ascii)):
            with self.subTest(locale=locale):
                pane = Pane(self.dir, width=100, height=20, env={"LC_ALL": locale})
                self.addCleanup(pane.close)
                pane.command(f"{DIRLIST} EUROPE.DIR; echo listed")
                text = pane.wait_for(lambda t: "\nlisted\n" in t, "the listing")
                rows = text.split("\n")
                head = next(r for r in rows if r.startswith("Slot"))
                starts = [head.index(c) for c in ("Number", "Speed", "Code73")]
                shown = {}
                for row in rows[rows.index(head) + 1:rows.index("listed")]:
                    slot = int(row[:4])
                    # The name ends where Number begins, the number (20 at most) before Speed.
                    name, number = row[6:starts[0]].rstrip(), row[starts[0]:starts[0] + 20].rstrip()
                    self.assertEqual(row[starts[0] + 20:starts[1]].strip(), "", row)
                    self.assertEqual(row[starts[0] - 2:starts[0]], "  ", row)
                    self.assertEqual(len(row), len(head), f"{row!r}: Speed and Code73 not under theirs")
                    shown[slot] = (name, number)
                want = {k: v[:2] for k, v in dosnames.expected(show).items()}
                self.assertEqual(shown, want)


if __name__ == "__main__":
    require_tmux()  # or end here, skipped
    testmain.run("dirlist in tmux")
