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
import base64
import os
import re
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
VMODE = BUILD / "dos" / "VMODE.COM"
SCREENSHOT = BUILD / "web" / "dosbox-page.png"
PROGRAMS = ["DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM"]
MINE = ("My Dialing Directory.dir", "MYDIAL~1.DIR")  # dropped, and the name it gets
CLASH = ("sample.dir", "SAMPLE~1.DIR")  # SAMPLE.DIR is taken
LARGER_SHOT = BUILD / "web" / "dosbox-larger-1400x1000.png"
# A line of 200 characters to paste, with one that code page 437 lacks.
PASTED_TEXT = ("Paste: 0123456789 the quick brown fox jumps over the lazy dog; ~!@#$^&*()_+-=[]{}',./?` "
               "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG: \u20ac 9876543210 all typed; each key once, "
               "none lost!!")
PASTED = f"echo {PASTED_TEXT} > PASTE.TXT"
PHONE_SHOTS = {view: BUILD / "web" / f"dosbox-{view}.png" for view in ("upright", "large", "landscape")}
# Files named as DOS's devices and names that are none in this DOSBox,
# brought in together (folder, name, the DOS name it gets, the device): each
# device's name is changed as a name that clashes is; the second CON.DIR
# clashes with the first one's new name too, the second directory of an
# 8-letter base with the first one's name. Each name's stem is tried on
# DIRDOWN in the page's DOSBox, which refuses a device as such.
DEVICES = [
    ("a", "con.dir", "CON~1.DIR", "CON"),
    ("b", "CON.DIR", "CON~2.DIR", "CON"),
    ("a", "nul", "NUL~1", "NUL"),
    ("a", "Prn.txt", "PRN~1.TXT", "PRN"),
    ("a", "aux.dir", "AUX~1.DIR", "AUX"),
    ("a", "com1", "COM1~1", "COM1"),
    ("a", "com2.x", "COM2~1.X", "COM2"),
    ("a", "lpt1.dir", "LPT1~1.DIR", "LPT1"),
    ("a", "emmxxxx0.dir", "EMMXXX~1.DIR", "EMMXXXX0"),
    ("a", "mscd001.txt", "MSCD00~1.TXT", "MSCD001"),
    ("a", "com3.txt", "COM3.TXT", None),
    ("a", "com9.x", "COM9.X", None),
    ("a", "LPT2", "LPT2", None),
    ("a", "lpt9.dir", "LPT9.DIR", None),
    ("a", "clock$.txt", "CLOCK$.TXT", None),
    ("a", "xmsxxxx0.sys", "XMSXXXX0.SYS", None),
    ("a", "config$", "CONFIG$", None),
    ("a", "com10.txt", "COM10.TXT", None),
    ("a", "console.dir", "CONSOLE.DIR", None),
    ("c", MINE[0], "MYDIAL~2.DIR", None),
]
# Names brought in, one after another, and the short names they get: as
# Windows makes them when DOS cannot hold a name as it is (spaces and what
# DOS refuses dropped, capitals, the first six characters and ~N, the
# extension's first three), as they are when it can, ~N too when taken.
NAMES = [
    ("CORVDR (1).DIR", "CORVDR~1.DIR"),
    ("CORVDR (2).DIR", "CORVDR~2.DIR"),
    ("CORVDR.DIR", "CORVDR.DIR"),
    ("corvdr.dir", "CORVDR~3.DIR"),
    ("My Dialing Directory.dir", "MYDIAL~1.DIR"),
    ("notes.text", "NOTES~1.TEX"),
    ("r\u00e9sum\u00e9.txt", "RESUME~1.TXT"),
    ("a.b.c", "AB~1.C"),
    ("x+y=z;[1].dat", "XYZ1~1.DAT"),
    ("readme", "README"),
    (".profile", "PROFIL~1"),
    ("sample.dir", "SAMPLE~1.DIR"),
    ("aux (1).txt", "AUX(1)~1.TXT"),
]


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
        cls.devices = []
        for folder, name, dos_name, device in DEVICES:
            path = tmp / "devices" / folder / name
            path.parent.mkdir(parents=True, exist_ok=True)
            if name == "con.dir":
                subprocess.run([sys.executable, str(SOURCE / "tools" / "make_sample.py"), str(path), "--seed", "47",
                                "--size", "23050"], check=True)
            else:
                path.write_bytes(name.encode())
            probe = None if folder == "c" else name.partition(".")[0].upper()
            cls.devices.append({"path": str(path), "name": name, "dosName": dos_name, "device": device,
                                "probe": probe})
        cls.names = []
        for i, (name, dos_name) in enumerate(NAMES):
            path = tmp / "names" / str(i) / name
            path.parent.mkdir(parents=True)
            path.write_bytes(name.encode())
            cls.names.append({"path": str(path), "name": name, "dosName": dos_name})
        with tempfile.TemporaryDirectory() as t:
            native("dirdown", [str(SOURCE / "samples" / "CORVDR.DIR"), "OUT.DIR"], t, stdin=b"y")
            cls.out = (Path(t) / "OUT.DIR").read_bytes()
        downloads = tmp / "downloads"
        downloads.mkdir()
        for shot in (SCREENSHOT, LARGER_SHOT, *PHONE_SHOTS.values()):
            shot.unlink(missing_ok=True)
        # MODEVIEW's report on DOSBox's 80 x 25 colour screen, for the wait
        # before the screenshot; the report itself is checked below.
        plain = Screen(bytes([3, 80, 24, 3]) + bytes(8000))
        report, _ = native("modeview", [], tmp, plain)
        plan = {
            "page": str(PAGE.resolve()),
            "chromium": CHROMIUM,
            "downloads": str(downloads),
            "screenshot": str(SCREENSHOT.resolve()),
            "results": str(tmp / "results.json"),
            "scrdump": str(SCRDUMP.resolve()),
            "vmode": str(VMODE.resolve()),
            "dosmark": str((BUILD / "web" / "DOSMARK.COM").resolve()),
            "pasted": PASTED,
            "mine": {"name": MINE[0], "path": str(cls.mine), "dosName": MINE[1]},
            "clash": str(cls.clash),
            "clashDosName": CLASH[1],
            "modeviewSize": len(report),
            "devices": cls.devices,
            "names": cls.names,
            "outSize": len(cls.out),
            "phoneShots": {view: str(path) for view, path in PHONE_SHOTS.items()},
            "largerShot": str(LARGER_SHOT),
            "converter": str(BUILD / "web" / "dirdown.html"),
        }
        cls.results = browser_tools.run_plan(NODE, "dos_page_test.mjs", plan, tmp, timeout=280)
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

    def screen(self, what, name, rows=25):
        data = self.saved(what, name)
        self.assertEqual(data[:3], bytes([3, 80, rows - 1]), f"an 80 x {rows} colour text screen")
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
        for name in ("SCRDUMP  COM", "MYDIAL~1 DIR", "SAMPLE~1 DIR"):
            self.assertIn(name, listing)
        self.assertEqual(self.saved("clash", CLASH[1]), self.clash.read_bytes(), "in and out, byte for byte")

    def test_dotjoin_joins_the_listing_on_screen(self):
        before = self.screen("dirDump", "A.BIN")
        after = self.screen("joinDump", "B.BIN")
        _, image = native("dotjoin", ["COM"], self.tmp.name, before)
        expected = Screen(before.data[:4] + image[0xB8000:0xB8000 + len(before.cells)])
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

    def test_a_path_dos_cannot_take_is_refused(self):
        # The first six are no DOS path (the fifth names C:'s current folder,
        # which the page does not know; the sixth is 65 characters); the last
        # three are, of files that are not there (the last of 64 characters).
        self.assertEqual([len(n["name"]) for n in self.s["notDos"][5::3]], [65, 64])
        for i, n in enumerate(self.s["notDos"]):
            with self.subTest(n["name"]):
                self.assertEqual(n["downloadsBegun"], 0)
                self.assertEqual(n["message"], f'"{n["name"]}" is not a DOS path on C: (NAME.EXT: up to 8 and 3 '
                                 "letters, folders before it with \\ or /, 64 characters in all)." if i < 6 else
                                 f"There is no file {n['name'].upper().replace('/', chr(92))} on drive C:.")

    def test_the_list_of_files_on_c(self):
        out = self.saved("listSave", "LIST.DIR")
        self.assertEqual(out, self.out, "saved by the row's own button")
        for what, made, first in (("listAfterDirdown", "LIST.DIR", ["LIST.DIR"]),
                                  ("listAfterEcho", "ONE.TXT", ["ONE.TXT", "LIST.DIR"])):
            with self.subTest(what):
                rows = self.s[what]["rows"]
                self.assertEqual(sorted(r["name"] for r in rows), sorted(n.upper() for n in self.s[what]["names"]),
                                 "every file on C:, by its DOS name")
                self.assertEqual([r["name"] for r in rows[:len(first)]], first, "newest first")
                self.assertEqual([r["name"] for r in rows if r["made"]], [made], "the last command's file marked")
                self.assertEqual([r["button"] for r in rows], [f"Save {r['name']}" for r in rows])
                sizes = {r["name"]: r["size"] for r in rows}
                self.assertEqual(sizes["LIST.DIR"], f"{len(self.out):,}")
                self.assertEqual(sizes["SAMPLE.DIR"], "23,050")
        self.assertEqual(self.s["listAfterEcho"]["rows"][0]["size"], "3")
        self.assertEqual(self.s["nameField"], "TAB.TXT", "the name field keeps the name typed in it")

    def download(self, d, name, said):
        """The bytes of a download d of that name, and what the page said of it."""
        self.assertEqual((d["saved"]["state"], d["saved"]["name"]), ("completed", name))
        data = Path(d["saved"]["path"]).read_bytes()
        self.assertEqual(d["message"], f"Saved {said} ({len(data):,} bytes).")
        return data

    def test_a_file_in_a_subfolder(self):
        m = self.results["made"]["1366x768"]
        rows = {r["name"]: r for r in m["list"]}
        self.assertEqual(rows["AUSGABE\\NEU.DIR"], {"name": "AUSGABE\\NEU.DIR", "shown": "AUSGABE\\NEU.DIR",
                                                   "size": f"{len(self.out):,}", "time": rows["AUSGABE\\NEU.DIR"]["time"],
                                                   "made": True, "button": "Save AUSGABE\\NEU.DIR"})
        self.assertEqual({k: rows["AUSGABE"][k] for k in ("shown", "size", "button")},
                         {"shown": "AUSGABE\\", "size": "folder", "button": None}, "a folder, shown as one")
        self.assertEqual(sorted(rows), sorted(["AUSGABE", "AUSGABE\\NEU.DIR", "DIRDOWN.COM", "DOTJOIN.COM",
                                               "MODEVIEW.COM", "SAMPLE.DIR"]))
        self.assertEqual([r["time"] for r in m["list"]], sorted((r["time"] for r in m["list"]), reverse=True))
        # By the line's Save, by the row's, by the path typed with / and
        # from C:\: each the native dirdown's file.
        for d in (m["byLine"], m["byRow"], *m["byPath"]):
            with self.subTest(d.get("typed", "button")):
                self.assertEqual(self.download(d, "NEU.DIR", "AUSGABE\\NEU.DIR"), self.out)

    def test_the_line_when_a_command_ends(self):
        said = f"AUSGABE\\NEU.DIR made, {len(self.out):,} bytes"
        for label, m in self.results["made"].items():
            with self.subTest(label):
                self.assertEqual(m["before"]["count"], 0, "MD makes no file to save")
                self.assertEqual({k: m["line"][k] for k in ("shown", "text", "button")},
                                 {"shown": True, "text": f"{said} - Save", "button": "Save AUSGABE\\NEU.DIR"})
                at, view = m["line"]["at"], m["viewport"]
                self.assertTrue(0 <= at["left"] and at["right"] <= view["width"] and 0 <= at["top"]
                                and at["bottom"] <= view["height"], (at, view))
                self.assertEqual(m["said"], {"text": f"{said}.", "count": 1}, "said once")
                # Over none of the screen where the screen is in the view whole.
                screen = m["screen"]
                if screen["bottom"] <= view["height"]:
                    self.assertTrue(at["left"] >= screen["right"] or at["top"] >= screen["bottom"], (at, screen))
        m = self.results["made"]["1366x768"]
        self.assertEqual(m["afterDir"], {"shown": False, "said": {"text": f"{said}.", "count": 1}},
                         "a command that makes nothing: the line goes, nothing more said")
        c = m["copied"]
        copied = ["DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM", "SAMPLE.DIR", "X.TXT"]
        self.assertEqual((c["saves"], c["said"]["count"]), (4, 3), "X.TXT's line, then COPY's")
        self.assertTrue(c["text"].endswith(" - Saveand 1 more in the list"), c["text"])
        self.assertTrue(c["said"]["text"].endswith("; and 1 more in the list."), c["said"])
        self.assertEqual(sorted(c["marked"]), sorted(["AUSGABE"] + [f"AUSGABE\\{n}" for n in copied]),
                         "what COPY made, and the folder it changed")
        # Tab, Tab, Enter from the screen: the line's Save, the link to the
        # files, the newest file's Save; Shift+Tab, Enter: back on the screen.
        self.assertEqual(m["keys"], ["Save AUSGABE\\NEU.DIR", "to-files", "Save AUSGABE\\NEU.DIR", "to-screen",
                                     "screen"])

    def test_c_outlives_reloads(self):
        r = self.results["reloads"]
        self.assertEqual(r["line"], "Drive C: is kept in this browser: your files are still here after a reload.")
        programs = {"DIRDOWN.COM", "DOTJOIN.COM", "MODEVIEW.COM"}
        for i, c in enumerate(r["cycles"], 1):
            with self.subTest(cycle=i):
                # All but the marks of the last command's files, which a reload
                # clears, and the .. that DIR shows in C:\ (the time of the
                # host's folder above the drive's, written at each start).
                unmarked = lambda d: {**d, "list": [{**f, "made": None} for f in d["list"]],  # noqa: E731
                                      "dir": [[x for x in d["dir"][0] if not x.startswith("..")], d["dir"][1]]}
                self.assertEqual(unmarked(c["after"]), unmarked(c["before"]),
                                 "what DOS listed and every file, byte for byte and time")
                # Made, changed, deleted (SAMPLE.DIR the first time), a folder
                # made and the one before it removed; EMPTY kept empty.
                self.assertEqual({f["name"] for f in c["after"]["list"]},
                                 programs | {"KEEP.TXT", "EMPTY", f"M{i}.TXT", f"D{i}", f"D{i}\\F{i}.TXT"})
                read = {k: base64.b64decode(v) for k, v in c["after"]["bytes"].items()}
                self.assertEqual(read["KEEP.TXT"], b"base\r\n" + b"".join(b"%d\r\n" % j for j in range(1, i + 1)))
                self.assertEqual((read[f"M{i}.TXT"], read[f"D{i}\\F{i}.TXT"]),
                                 (b"made %d\r\n" % i, b"in %d\r\n" % i))
                root, folder = c["after"]["dir"]
                for base, ext, kind in ((f"M{i}", "TXT", ""), ("EMPTY", "", "<DIR>"), (f"D{i}", "", "<DIR>")):
                    self.assertTrue(any(x.startswith(f"{base:<8} {ext:<3}") and kind in x for x in root), (base, root))
                self.assertTrue(any(x.startswith(f"F{i}       TXT") for x in folder), folder)
        bad = r["bad"]
        self.assertEqual(bad["said"], "Not put back on C: as kept: KEEP.TXT\\BAD.TXT.")
        self.assertEqual(bad["list"], r["cycles"][-1]["after"]["list"], "the rest as it was")
        # Times as they were: a folder made before the first reload.
        time = lambda c, n: next(f["time"] for f in c["list"] if f["name"] == n)  # noqa: E731
        self.assertEqual(time(r["cycles"][-1]["after"], "EMPTY"), time(r["cycles"][0]["before"], "EMPTY"))
        msg = ("Start again from the bundled drive C:? Every file made, changed or deleted on C: here is lost; "
               "save what you need first.")
        self.assertEqual(r["fresh"]["asked"], [["confirm", msg]] * 2)
        self.assertEqual(r["keptOnNo"], [f["name"] for f in r["cycles"][-1]["after"]["list"]], "no: C: as it was")
        self.assertEqual(sorted(r["fresh"]["list"]), sorted(programs | {"SAMPLE.DIR"}), "yes: the bundled C:")

    def test_two_tabs_keep_each_other_s_files(self):
        t = self.results["tabs"]
        self.assertIn("SHARED.TXT", t["twoSees"], "the second tab starts on the kept C:")
        self.assertEqual(t["twoSaid"], "SHARED.TXT was changed in another tab too: the newer is SHARED.TXT, "
                         "the other SHARED~1.TXT.")
        self.assertIn("SHARED~1.TXT", t["twoList"])
        names = {"DIRDOWN.COM", "MODEVIEW.COM", "SAMPLE.DIR", "SHARED.TXT", "SHARED~1.TXT", "ONE.TXT", "TWO.TXT"}
        self.assertEqual(sorted(t["after"]["list"]), sorted(names), "DOTJOIN.COM deleted by the first tab stays so")
        read = {k: base64.b64decode(v) for k, v in t["after"]["bytes"].items()}
        self.assertEqual({k: read[k] for k in ("SHARED.TXT", "SHARED~1.TXT", "ONE.TXT", "TWO.TXT")},
                         {"SHARED.TXT": b"two\r\n", "SHARED~1.TXT": b"one\r\n", "ONE.TXT": b"one\r\n",
                          "TWO.TXT": b"two\r\n"})

    def test_without_storage(self):
        for label, why in (("no IndexedDB", "NotSupportedError"), ("refused", "SecurityError"),
                           ("full", "QuotaExceededError")):
            with self.subTest(label):
                r = self.results["noStorage"][label]
                self.assertEqual(r["line"], f"Drive C: will not be kept: this browser gives the page no storage ({why}). "
                                 "Save your files before you leave: at the next load C: is the bundled one again.")
                self.assertEqual((r["asked"], r["stayed"]), (["beforeunload"], True),
                                 "asked before leaving with LOST.TXT not saved, and not once it was")
                self.assertEqual((r["saved"]["state"], r["saved"]["name"]), ("completed", "LOST.TXT"))
                self.assertEqual(Path(r["saved"]["path"]).read_bytes(), b"lost\r\n")

    def test_names_brought_in(self):
        said = [f"{n['dosName']} is on drive C:" if n["dosName"] == n["name"]
                else f"{n['name']} is on drive C: as {n['dosName']}" for n in self.names]
        for how in ("dialog", "drop"):
            with self.subTest(how):
                got = self.results["names"][how]
                self.assertEqual(got["said"], [f"{x}." for x in said])
                self.assertTrue({n["dosName"] for n in self.names} <= set(got["list"]))

    def test_a_device_name_is_never_a_file_s(self):
        said = "; ".join(f"{d['dosName']} is on drive C:" if d["name"] == d["dosName"] else
                         f"{d['name']} is on drive C: as {d['dosName']}"
                         + (f" ({d['device']} is a DOS device's name)" if d["device"] else "") for d in self.devices)
        self.assertEqual(self.s["devices"], said + ".")
        listing = self.saved("deviceDir", "DEVICES.TXT").decode("ascii")
        for d in self.devices:
            base, _, ext = d["dosName"].partition(".")
            size = Path(d["path"]).stat().st_size
            self.assertRegex(listing, rf"(?m)^{re.escape(f'{base:<8} {ext:<3}')} +{size:,} ")
        # The page's devices are this DOSBox's: DIRDOWN refuses each as a
        # device, and no other name.
        for d in self.devices:
            if d["probe"] is None:
                continue
            with self.subTest(d["probe"]):
                said = base64.b64decode(self.s["probes"][d["probe"]] or "").decode("ascii")
                name = f"{d['probe']}.ZZZ"
                self.assertIn(f"{name} is a device: nothing converted." if d["device"] else f"Error opening {name}",
                              said)
        # CON~1.DIR is the file brought in, not the keyboard: DIRDOWN reads it.
        with tempfile.TemporaryDirectory() as t:
            native("dirdown", [self.devices[0]["path"], "CONOUT.DIR"], t, stdin=b"y")
            self.assertEqual(self.saved("deviceOut", "CONOUT.DIR"), (Path(t) / "CONOUT.DIR").read_bytes())
        self.assertIn("CONOUT.DIR created!", self.screen("deviceDump", "G.BIN").text())

    def test_keys_of_other_layouts(self):
        # / from Shift and 7 (German), 1 from Shift and the key of & (French):
        # Shift let go around each, as a US keyboard makes them unshifted.
        self.assertEqual(self.saved("layout", "LAYOUT.TXT"), b"a/1\r\n")

    def test_keyboards_of_the_table(self):
        # What each layout's keys make is what DOS gets, in code page 437;
        # what code page 437 lacks is named beside the screen, not sent.
        for row in self.s["layouts"]:
            with self.subTest(row["layout"], what=row["what"]):
                got = base64.b64decode(row["got"] or "")
                self.assertEqual(got, row["dos"].encode("cp437") + b"\r\n")
                if row.get("notSent"):
                    self.assertIn(f"Not sent to DOS: {row['notSent']}", row["said"])
                else:
                    self.assertEqual(row["said"], "")
        note, screen = self.s["notSentAt"], self.s["screenAt"]
        self.assertLess(note["top"] - screen["bottom"], 200, "the note is beside the screen")

    def test_tab_leaves_the_screen(self):
        self.assertNotEqual(self.s["afterTab"], "screen", "the focus left the screen")
        self.assertIsNotNone(self.s["tab"], "the line typed around the Tab ran as typed")
        self.assertEqual(self.saved("tab", "TAB.TXT"), b"Su\r\n", "DOS got no Tab (its shell completes S to a name)")

    def assert_fits(self, width, label):
        self.assertEqual((width["page"], width["elements"]), (width["viewport"], []), f"nothing wider: {label}")

    def test_a_phone_by_touch_alone(self):
        p = self.results["phone"]
        self.assertEqual(p["chosen"], "SCRDUMP.COM is on drive C:.")
        self.assertEqual(p["afterTap"], "typing", "a tap on the screen gives the typing field the focus")
        self.assertEqual(p["afterKeys"], "typing", "the buttons leave it there, and the phone's keyboard up")
        read = lambda what: base64.b64decode(p[what])  # noqa: E731
        self.assertEqual(read("leftRight"), b"ab\r\n", "Left, then Right")
        self.assertEqual(read("escape"), b"two\r\n", "Esc")
        self.assertEqual(read("history"), b"one\r\n", "Up, Up, Down, Backspace, and the phone's own Enter")
        self.assertEqual(read("composed"), b"word\r\n", "a composed word, each letter once")
        q = p["composedThenKey"]
        self.assertEqual((base64.b64decode(q["qz"] or ""), q["q"]), (b"qz\r\n", None),
                         "the word being composed, then the Enter button")
        self.assertEqual(base64.b64decode(p["unicode"]["got"] or ""), "Ωé".encode("cp437") + b"\r\n")
        self.assertIn("Not sent to DOS: €", p["unicode"]["said"])
        self.assertEqual(read("out"), self.out, "DIRDOWN with its key, by touch")
        self.assertNotIn("PC.DIR", p["names"])
        text = lines(Screen(read("ctrlcDump")))
        prompt = text.index("Press Ctrl-C to abort, any other key to begin...")
        self.assertEqual(text[prompt + 1:prompt + 4], ["^C", "", "C:\\>SCRDUMP P.BIN"], "Ctrl-C at the prompt")

    def test_a_phone_s_width(self):
        for label in ("phone", "landscape", "narrow"):
            r = self.results[label]
            with self.subTest(label):
                self.assert_fits(r["width"], label)
                self.assert_fits(r["large"]["width"], f"{label}, the screen larger")
        # Upright and at 320 px, the larger screen is the viewport's width
        # less a few pixels; on its side, the viewport's height.
        for label in ("phone", "narrow"):
            large = self.results[label]["large"]
            self.assertGreaterEqual(large["screen"]["width"], large["viewport"]["width"] - 12, label)
        self.assertEqual(self.results["phone"]["large"]["button"], "Leave larger screen")
        self.assertLess(self.results["phone"]["large"]["textOff"], 0.5, "the text layer on the larger screen's cells")
        self.assertEqual(self.results["phone"]["large"]["fullScreen"], "screen-box", "the browser's full screen")
        self.assertEqual(self.results["phone"]["smallAgain"], ["screen-box", None])
        land = self.results["landscape"]["large"]
        self.assertGreaterEqual(land["screen"]["height"], land["viewport"]["height"] - 12)
        for part in ("screen", "keys"):
            self.assertLessEqual(land[part]["bottom"], land["viewport"]["height"], f"{part} in sight")
            self.assertLessEqual(land[part]["right"], land["viewport"]["width"], f"{part} in sight")
        for shot in PHONE_SHOTS.values():
            self.assertTrue(shot.is_file() and shot.stat().st_size > 10000, shot)

    def test_larger_screen_at_every_size(self):
        # The whole screen and every key in sight, and the screen as large as
        # the rest leaves room for: it touches both sides of its own room
        # across or down (the keys below it, or beside it when the viewport
        # is low).
        for label, g in self.results["geometry"].items():
            with self.subTest(label):
                vw, vh = g["viewport"]["width"], g["viewport"]["height"]
                # Upright on a phone the screen is wider than the view onto it,
                # which is in sight: a DOS column of 7 px.
                view = g["frame"] if g["scrolls"] else g["screen"]
                if g["scrolls"]:
                    self.assertGreaterEqual(g["screen"]["width"] / 80, 7)
                for part in [{"name": "screen", **view}, *g["controls"], *g["lines"]]:
                    inside = (part["left"] >= 0, part["top"] >= 0, part["right"] <= vw, part["bottom"] <= vh)
                    self.assertEqual(inside, (True,) * 4, f"{part['name']} in the viewport {vw}x{vh}: {part}")
                screen, keys = view, g["keys"]
                beside = keys["left"] >= screen["right"] - 1
                gaps_across = [screen["left"], (keys["left"] if beside else vw) - screen["right"]]
                gaps_down = [screen["top"], (vh if beside else keys["top"]) - screen["bottom"]]
                self.assertTrue(max(gaps_across) <= 12 or max(gaps_down) <= 12,
                                f"the screen fills its room: across {gaps_across}, down {gaps_down}")
                self.assertAlmostEqual(g["screen"]["width"] / g["screen"]["height"], 4 / 3, delta=0.01)
        self.assertTrue(LARGER_SHOT.is_file() and LARGER_SHOT.stat().st_size > 10000, LARGER_SHOT)

    def test_a_start_that_fails(self):
        conv = self.results["converterError"]
        for label, r in self.results["broken"].items():
            with self.subTest(label):
                self.assertTrue(r["shown"])
                self.assertEqual(r["role"], "alert")
                self.assertEqual((r["color"], r["weight"]), (conv["color"], conv["weight"]), "as the converter's")
                self.assertIn("DOSBox cannot start in this browser", r["text"])
                self.assertIn("are turned off", r["text"])
                self.assertEqual(r["enabled"], [])
                self.assertGreater(r["controls"], 10)
                self.assertTrue(r["described"], "each control points at the reason")
                self.assertEqual(r["starting"], "DOS did not start.")
        broken = self.results["broken"]
        self.assertIn("DOSBox cannot start in this browser (no WebAssembly).", broken["no WebAssembly"]["text"])
        self.assertIn("bad magic number", broken["a compile failure"]["text"])

    def test_while_dos_starts(self):
        r = self.results["starting"]
        self.assertEqual((r["before"]["shown"], r["before"]["text"], r["before"]["state"]),
                         (True, "DOS is starting...", "starting"))
        at, screen = r["before"]["at"], r["screen"]
        self.assertEqual([round(at[k]) for k in ("left", "top", "right", "bottom")],
                         [round(screen[k]) for k in ("left", "top", "right", "bottom")], "the sign is in the screen")
        self.assertEqual((r["after"]["shown"], r["after"]["state"]), (False, "ready"))

    def test_javascript_off(self):
        text = self.results["noScript"]
        self.assertIn("This page needs JavaScript to run DOSBox.", text)
        for absent in ("Starting DOSBox", "DOS is starting", "Click the screen", "Take a file out", "Type for DOS"):
            self.assertNotIn(absent, text)
        self.assertEqual(self.results["noScriptState"], "starting", "the page's script never ran")

    def test_axe_finds_nothing_serious(self):
        seen = self.results["axe"]
        self.assertEqual(len(seen), 13, sorted(seen))
        for label, found in seen.items():
            with self.subTest(label):
                self.assertEqual([v for v in found if v["impact"] in ("serious", "critical")], [])
            for v in found:
                print(f"axe, {label}: {v['impact']} {v['id']} on {', '.join(v['nodes'])}", file=sys.stderr)

    def dump_of(self, shown, typed):
        """The rows that a SCRDUMP typed at the prompt shown records: the
        command on the cursor's row, the screen up one row if Enter scrolled it."""
        rows = list(shown["rows"])
        cursor = shown["cursor"]["row"]
        rows[cursor] += typed
        return rows[1:] + [""] if cursor == len(rows) - 1 else rows

    def assert_shown(self, shown, copied=None):
        """The layer's cells on the screen's, and its rows as the copy and the
        accessibility tree give them."""
        rows = shown["rows"]
        self.assertLess(shown["off"], 0.5, "each character of the layer on its cell")
        self.assertEqual((shown["tree"]["role"], shown["tree"]["name"]), ("region", "Text on the DOS screen"))
        self.assertEqual(shown["tree"]["lines"], [x for x in rows if x])
        if copied is not None:
            self.assertEqual(copied["text"], "\n".join(rows).rstrip("\n"))
            self.assertEqual(copied["message"], f"Copied the screen's text ({len(copied['text'].splitlines())} rows).")

    def test_the_screen_as_text_after_dir_and_dotjoin(self):
        for shown, copied, (what, name) in ((self.s["dirText"], self.s["dirCopy"], ("dirDump", "A.BIN")),
                                            (self.s["joinText"], self.s["joinCopy"], ("joinDump", "B.BIN"))):
            with self.subTest(name):
                typed = "SCRDUMP b.bin" if name == "B.BIN" else f"SCRDUMP {name}"
                self.assertEqual(self.dump_of(shown, typed), lines(self.screen(what, name)))
                self.assert_shown(shown, copied)
        joined = self.s["joinText"]["rows"]
        size = (BUILD / "dos" / "MODEVIEW.COM").stat().st_size
        self.assertIn(f"MODEVIEW.COM{size:>19,}", "\n".join(joined), "the names joined, as DOTJOIN left them")
        # What each command added, as the live region said it.
        rows = self.s["dirText"]["rows"]
        self.assertEqual(self.s["dirText"]["news"], "\n".join(x for x in rows[rows.index("C:\\>DIR") + 1:] if x))

    def test_a_selection_copies_the_cells_under_it(self):
        rows = self.s["dirText"]["rows"]
        at = self.s["selected"]["row"]
        self.assertEqual(self.s["selected"]["text"], "\n".join([rows[at], rows[at + 1], rows[at + 2][:12]]))
        self.assertTrue(rows[at + 2].startswith("MODEVIEW COM"))

    def test_modeview_heard(self):
        shown = self.s["modeText"]
        self.assert_shown(shown)
        report = self.saved("modeview", "MV.TXT").decode("ascii").split("\r\n")[:-1]
        rows = shown["rows"]
        at = rows.index("C:\\>MODEVIEW")
        self.assertEqual(len(report), 8)
        self.assertEqual(rows[at + 1:at + 1 + len(report)], report)
        self.assertEqual(shown["news"], "\n".join([x for x in report if x] + ["C:\\>"]))
        self.assertEqual(self.s["readAloud"], "\n".join(rows).rstrip("\n"), "the whole screen on request")

    def test_dirdown_s_prompt_and_ctrl_c_heard(self):
        prompt = "Press Ctrl-C to abort, any other key to begin..."
        shown = self.s["promptText"]
        self.assert_shown(shown)
        cursor = shown["cursor"]["row"]
        self.assertEqual(shown["rows"][cursor - 1:cursor + 1], [prompt, ""], "the key awaited on the row under it")
        # DIRDOWN's lines, down to its prompt, as the screen has them.
        said = [x for x in shown["rows"][shown["rows"].index("C:\\>DIRDOWN SAMPLE.DIR CC.DIR") + 1:cursor] if x]
        self.assertEqual(said[-1], prompt)
        self.assertEqual(shown["news"], "\n".join(said))
        after = self.s["ctrlcText"]
        self.assert_shown(after)
        at = after["rows"].index(prompt)
        self.assertEqual(after["rows"][at + 1:at + 4], ["^C", "", "C:\\>"])
        self.assertEqual(after["news"], "^C\nC:\\>")

    def test_paste_types_each_character(self):
        self.assertEqual(len(PASTED), 200)
        self.assertEqual(self.s["pasteMessage"], "Typed 199 characters into DOS; left out what DOS cannot take: \u20ac.")
        self.assertEqual(self.saved("paste", "PASTE.TXT"), PASTED_TEXT.replace("\u20ac", "").encode() + b"\r\n")
        p = self.results["phone"]
        self.assertEqual(p["pasteAsked"], "Paste 2 lines as commands?")
        self.assertEqual(p["pasteMessage"], "Typed 39 characters into DOS.")
        self.assertEqual(base64.b64decode(p["pastedFirst"]), b"first\r\n", "a pasted line end is Enter")
        self.assertEqual(base64.b64decode(p["pasted"]), b"tapped\r\n", "the Paste button, by touch")

    def test_no_text_in_a_graphics_mode_or_without_the_mark_and_fifty_rows(self):
        said = "No text is available: the screen is in a graphics mode (BIOS mode 13h)."
        self.assertEqual(self.s["graphics"]["shown"], said)
        self.assertEqual(self.s["graphics"]["copy"]["message"], said)
        # The page's mark written over: never the text of whatever is there.
        said = "No text is available: a program has changed the BIOS data area where the page finds it."
        self.assertEqual((self.s["markGone"]["shown"], self.s["markGone"]["copy"]["message"]), (said, said))
        tall = self.s["tallText"]
        self.assertEqual(len(tall["rows"]), 50)
        self.assertEqual(self.dump_of(tall, "SCRDUMP L.BIN"), lines(self.screen("tallDump", "L.BIN", 50)))
        self.assert_shown(tall)

    def test_the_cursor_of_the_page_shown(self):
        p = self.s["pageOne"]
        self.assertEqual(p["rows"][:20], [""] * 20, "page 1, not page 0")
        self.assertEqual(p["rows"][20:25], ["", "C:\\>ECHO PAGE1", "PAGE1", "", "C:\\>"])
        self.assertEqual((p["cursor"], p["news"], p.get("failed")), ({"row": 24, "column": 4}, "PAGE1\nC:\\>", None))

    def test_no_request_but_the_page(self):
        log = self.results["log"]
        # Each page opened, and each reloaded: five times, once with a
        # record that cannot be put back, and once more for the bundled C:.
        self.assertEqual(log["loads"], 37)
        self.assertEqual(log["requests"], [PAGE.resolve().as_uri()] * (log["loads"] + 7))
        self.assertEqual(log["errors"], [])
        self.assertTrue(SCREENSHOT.is_file() and SCREENSHOT.stat().st_size > 10000, "the screenshot")


if __name__ == "__main__":
    NODE, CHROMIUM = browser_tools.node_and_chromium(PAGE, "the DOS programs and web/emulator's npm package build it")
    browser_tools.require(f"{SCRDUMP} (the DOS build)", SCRDUMP.is_file())
    browser_tools.require("axe-core (npm ci --prefix tests/web)", (HERE / "node_modules" / "axe-core").is_dir())
    testmain.run("DOS page")
