"""The DOS page, build/web/dosbox.html, in headless Chromium from file://:
DOSBox at its prompt with the three programs and SAMPLE.DIR on C:, keys
typed on the screen after a click, files in through the file dialog and a
drop (under 8.3 names), files out through the name field and Save. What the
programs left is compared with the native programs on the same input:
DIRDOWN's output with dirdown's, MODEVIEW's report with modeview's on the
BIOS bytes of the page's screen, DOTJOIN's screen with dotjoin's on the
screen before it. And the page asks for nothing but itself.

dos_page_test.mjs drives the browser and writes down what came out; the
comparisons are here."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import browser_tools
import testmain
from dosbox import Screen, pc_memory

BUILD = Path(os.environ.get("BUILD_DIR", "build")).resolve()
SOURCE = Path(os.environ.get("SOURCE_DIR", ".")).resolve()
HERE = Path(__file__).resolve().parent
PAGE = BUILD / "web" / "dosbox.html"
SCRDUMP = BUILD / "dos" / "SCRDUMP.COM"
SCREENSHOT = BUILD / "web" / "dosbox-page.png"
PROGRAMS = ["DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM"]
MINE = ("My Dialing Directory.dir", "MYDIALIN.DIR")  # dropped, and the name it gets
CLASH = ("sample.dir", "SAMPLE~1.DIR")  # SAMPLE.DIR is taken


def native(program, args, tmp, screen=None, stdin=b""):
    env = dict(os.environ)
    if screen is not None:
        image = Path(tmp) / "mem.img"
        image.write_bytes(pc_memory(screen)[0])
        env["PC_MEMORY"] = str(image)
    r = subprocess.run([str(BUILD / program), *args], input=stdin, capture_output=True, env=env, cwd=tmp)
    assert r.returncode == 0, (program, r.returncode, r.stdout, r.stderr)
    return r.stdout, (Path(tmp) / "mem.img").read_bytes() if screen is not None else None


def lines(screen):
    return screen.text().split("\n")


class DosPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = Path(cls.tmp.name)
        cls.mine = tmp / "in" / MINE[0]
        cls.clash = tmp / "in" / CLASH[0]
        cls.mine.parent.mkdir()
        for path, seed, size in ((cls.mine, 41, 23050), (cls.clash, 43, 20000)):
            subprocess.run([sys.executable, str(SOURCE / "tools" / "make_sample.py"), str(path), "--seed", str(seed),
                            "--size", str(size)], check=True)
        downloads = tmp / "downloads"
        downloads.mkdir()
        SCREENSHOT.unlink(missing_ok=True)
        # MODEVIEW's report on DOSBox's 80 x 25 colour screen, for the wait
        # before the screenshot; the report itself is checked below.
        plain = Screen(bytes([3, 80, 24]) + bytes(80 * 25 * 2))
        report, _ = native("modeview", [], tmp, plain)
        plan = {
            "page": str(PAGE.resolve()),
            "chromium": CHROMIUM,
            "downloads": str(downloads),
            "screenshot": str(SCREENSHOT.resolve()),
            "results": str(tmp / "results.json"),
            "scrdump": str(SCRDUMP.resolve()),
            "mine": {"name": MINE[0], "path": str(cls.mine), "dosName": MINE[1]},
            "clash": str(cls.clash),
            "clashDosName": CLASH[1],
            "modeviewSize": len(report),
        }
        (tmp / "plan.json").write_text(json.dumps(plan))
        r = subprocess.run([NODE, str(HERE / "dos_page_test.mjs"), str(tmp / "plan.json")], capture_output=True,
                           text=True, timeout=240)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.results = json.loads((tmp / "results.json").read_text())
        cls.s = cls.results["session"]
        print(f"DOSBox ready {cls.s['readyMs']} ms after the page's script started", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def saved(self, what, name):
        """The bytes of a file saved through the page, checked as a download of that name."""
        d = self.s[what]["saved"]
        self.assertEqual((d["state"], d["name"]), ("completed", name))
        data = Path(d["path"]).read_bytes()
        self.assertEqual(self.s[what]["message"], f"Saved {name} ({len(data):,} bytes).")
        return data

    def screen(self, what, name):
        data = self.saved(what, name)
        self.assertEqual(data[:3], bytes([3, 80, 24]), "an 80 x 25 colour text screen")
        return Screen(data)

    def test_what_a_person_meets(self):
        s = self.s
        for text in ("DIR", "DOTJOIN COM", "MODEVIEW", "DIRDOWN SAMPLE.DIR NEW.DIR"):
            self.assertIn(text, s["tryLine"])
        self.assertEqual(s["stateBefore"], "Click or tap the screen to type in DOS.")
        self.assertTrue(s["stateFocused"].startswith("Typing goes to DOS"))
        listing = lines(self.screen("dirDump", "A.BIN"))
        # CLS, then DIR at the prompt below the empty first row: the keys
        # typed before the click (xyz) never reached DOS.
        self.assertEqual(listing[:2], ["", "C:\\>DIR"])
        self.assertNotIn("xyz", self.screen("dirDump", "A.BIN").text().lower())
        names = {line[:12] for line in listing}
        for name in ("DIRDOWN  COM", "DOTJOIN  COM", "MODEVIEW COM", "SAMPLE   DIR"):
            self.assertIn(name, names)
        self.assertNotIn("JSDOS", "\n".join(listing), "the package's folder is out of sight")
        sizes = {line[:12]: line[12:].split()[0].replace(",", "") for line in listing if line[12:].strip()}
        for program in PROGRAMS:
            base, ext = program.split(".")
            self.assertEqual(sizes[f"{base:<8} {ext}"], str((BUILD / "dos" / program).stat().st_size))
        self.assertEqual(sizes["SAMPLE   DIR"], str((SOURCE / "samples" / "CORVDR.DIR").stat().st_size))

    def test_files_brought_in_get_8_3_names(self):
        self.assertEqual(self.s["chosen"], f"SCRDUMP.COM is on drive C:; {CLASH[0]} is on drive C: as {CLASH[1]}.")
        self.assertEqual(self.s["dropped"], f"{MINE[0]} is on drive C: as {MINE[1]}.")
        listing = self.screen("dirDump", "A.BIN").text()
        for name in ("SCRDUMP  COM", "MYDIALIN DIR", "SAMPLE~1 DIR"):
            self.assertIn(name, listing)
        self.assertEqual(self.saved("clash", CLASH[1]), self.clash.read_bytes(), "in and out, byte for byte")

    def test_dotjoin_joins_the_listing_on_screen(self):
        before = self.screen("dirDump", "A.BIN")
        after = self.screen("joinDump", "B.BIN")
        _, image = native("dotjoin", ["COM"], self.tmp.name, before)
        expected = Screen(bytes([3, 80, 24]) + image[0xB8000:0xB8000 + len(before.cells)])
        # Up to the row of the command that dumped the screen before DOTJOIN;
        # the rows below are the commands typed after it.
        last = lines(before).index("C:\\>SCRDUMP A.BIN")
        width = 80 * 2 * (last + 1)
        self.assertNotEqual(expected.cells[:width], before.cells[:width], "the listing has rows to join")
        self.assertEqual(after.cells[:width], expected.cells[:width])
        self.assertEqual([x for x in lines(after)[last + 1:] if x], ["C:\\>DOTJOIN COM", "C:\\>SCRDUMP b.bin"])
        joined = after.text()
        for name in ("DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM", "SCRDUMP.COM"):
            self.assertIn(name, joined)
        self.assertIn("SAMPLE   DIR", joined)

    def test_modeview_report(self):
        screen = self.screen("modeDump", "C.BIN")
        report, _ = native("modeview", [], self.tmp.name, screen)
        self.assertEqual(self.saved("modeview", "MV.TXT"), report)

    def test_keys_arrive_as_typed(self):
        # One ! pressed and held for two repeats, Shift pressed by the page.
        self.assertEqual(self.saved("keys", "KEYS.TXT"), b"Mixed!!!\r\n")

    def test_dirdown_converts_the_sample(self):
        out = self.saved("out", "OUT.DIR")
        with tempfile.TemporaryDirectory() as t:
            native("dirdown", [str(SOURCE / "samples" / "CORVDR.DIR"), "OUT.DIR"], t, stdin=b"y")
            self.assertEqual(out, (Path(t) / "OUT.DIR").read_bytes())
        text = lines(self.screen("dirdownDump", "D.BIN"))
        prompt = text.index("Press Ctrl-C to abort, any other key to begin...")
        self.assertEqual([x for x in text[prompt + 1:] if x], ["y", "OUT.DIR created!", "C:\\>SCRDUMP D.BIN"])

    def test_dirdown_converts_a_file_brought_in(self):
        out = self.saved("mine", "MINE.DIR")
        with tempfile.TemporaryDirectory() as t:
            native("dirdown", [str(self.mine), "MINE.DIR"], t, stdin=b"y")
            self.assertEqual(out, (Path(t) / "MINE.DIR").read_bytes())
        self.assertIn("MINE.DIR created!", self.screen("mineDump", "F.BIN").text())

    def test_ctrl_c_at_the_prompt_leaves_no_file(self):
        c = self.s["ctrlc"]
        self.assertEqual((c["message"], c["downloadsBegun"]), ("There is no file CC.DIR on drive C:.", 0))
        text = lines(self.screen("ctrlcDump", "E.BIN"))
        prompt = text.index("Press Ctrl-C to abort, any other key to begin...")
        # The echo on its own line, then the shell's: nothing of the key left for it.
        self.assertEqual(text[prompt + 1:], ["^C", "", "C:\\>SCRDUMP E.BIN"] + [""] * (len(text) - prompt - 4))

    def test_a_name_dos_cannot_take_is_refused(self):
        n = self.s["notDos"]
        self.assertEqual(n["downloadsBegun"], 0)
        self.assertIn("is not a DOS file name", n["message"])

    def test_no_request_but_the_page(self):
        log = self.results["log"]
        self.assertEqual(log["loads"], 2)
        self.assertEqual(log["requests"], [PAGE.resolve().as_uri()] * log["loads"])
        self.assertEqual(log["errors"], [])
        self.assertTrue(SCREENSHOT.is_file() and SCREENSHOT.stat().st_size > 10000, "the screenshot")


if __name__ == "__main__":
    NODE, CHROMIUM = browser_tools.node_and_chromium(PAGE, "the DOS programs and web/emulator's npm package build it")
    browser_tools.require(f"{SCRDUMP} (the DOS build)", SCRDUMP.is_file())
    testmain.run("DOS page")
