"""Text that reaches the DOS page faster than a person types arrives whole,
at DOS's pace, under the person's control: one table of the ways it comes
(the typing field committing a line at once, a composed word before a key
button, Paste of one, two and forty lines, asked first and stopped by Stop,
Esc or Ctrl-C, decomposed text, Copy screen's own text, characters by their
Alt codes with no pause between keys), each checked in the files DOS wrote,
saved through the page. And the larger screen at phone sizes, upright and
on its side, with the on-screen keyboard up: a DOS column wide enough to
read, the cursor's row and every key in the view.

dos_typing_test.mjs drives Chromium; the table and the checks are here."""
import base64
import os
import re
import sys
import tempfile
import unittest
from pathlib import Path

import browser_tools
import testmain

BUILD = Path(os.environ.get("BUILD_DIR", "build")).resolve()
HERE = Path(__file__).resolve().parent
PAGE = BUILD / "web" / "dosbox.html"

# Code page 437's glyphs that DOS takes as typed keys (by Alt and their
# code), as a file TYPE shows: not NUL, Backspace, Tab, line feed, Enter,
# Esc (the line input edits with them), nor BEL and form feed, which TYPE
# does not show, nor ^Z, where TYPE stops.
GLYPHS = bytes([*range(1, 7), 11, *range(14, 26), *range(28, 32), 127, *range(128, 256, 3)])


def forty(tag):
    return "\n".join(f"echo {tag}{i:02d} the forty lines of a paste, each one run as a command > {tag}{i:02d}.TXT"
                     for i in range(40))


FIELD = "echo Grüße aus Köln, déjà vu à Zürich: naïve café > F1.TXT"
COMPOSED = "echo Straßenbahnhaltestellenüberführungsgeländer > F2.TXT"
ALT = "\n".join(f"echo ÄÖÜäöü > A{i:02d}.TXT" for i in range(12))


def echoed(line):
    """What `echo TEXT > NAME` writes: TEXT in code page 437 and a line end."""
    return line[5:line.rindex(" > ")].encode("cp437") + b"\r\n"


def targets(text):
    return {line.rsplit(" > ", 1)[1]: echoed(line) for line in text.split("\n")}


# The ways: how the text is typed (way), the text, the files it must make
# (name: bytes), and a file made after them, once they have run.
WAYS = [
    {"name": "the typing field, a line committed at once", "way": "field", "text": FIELD, "files": targets(FIELD)},
    {"name": "a composed word, then the Enter button", "way": "composed", "text": COMPOSED,
     "files": targets(COMPOSED)},
    {"name": "Paste, one line", "way": "paste", "lines": 1, "text": "echo one line, pasted whole \u263a\u00a7 > P1.TXT",
     "files": {"P1.TXT": b"one line, pasted whole \x01\x15\r\n"}},  # the glyphs' bytes
    {"name": "Paste, two lines", "way": "paste", "lines": 2, "text": "echo first > P2.TXT\necho second > P3.TXT",
     "files": targets("echo first > P2.TXT\necho second > P3.TXT")},
    *({"name": f"Paste, forty lines, ended by {stop}", "way": "paste", "lines": 40, "stop": stop, "text": forty(tag),
       "files": targets(forty(tag))} for stop, tag in (("Stop", "S"), ("Esc", "E"), ("Ctrl-C", "C"))),
    {"name": "Paste, decomposed text", "way": "paste", "lines": 1, "text": "echo e\u0301te\u0301 cafe\u0301 > P4.TXT",
     "files": {"P4.TXT": "été café\r\n".encode("cp437")}},
    {"name": "Paste, Copy screen's own text", "way": "copied", "source": "GLYPHS.TXT", "file": "P5.TXT",
     "files": {"P5.TXT": GLYPHS + b"\r\n"}},
    {"name": "Alt codes, no pause between the keys", "way": "altcodes", "text": ALT, "files": targets(ALT)},
]
for i, row in enumerate(WAYS):
    row["done"] = f"DONE{i}.TXT"

# Phone sizes, upright and on the side, and each with the on-screen
# keyboard up (the view cut to half its height).
SIZES = [{"label": f"{w}x{h}" + (", keyboard up" if k else ""), "width": w, "height": h, "keyboard": k}
         for w, h in ((390, 844), (360, 640), (844, 390), (640, 360)) for k in (False, True)]
PHONE_AGENT = ("Mozilla/5.0 (iPhone; CPU iPhone OS 14_0 like Mac OS X) AppleWebKit/605.1.15 "
               "(KHTML, like Gecko) Version/14.0 Mobile/15E148 Safari/604.1")


def luminance(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def rgb(css):
    return [int(x) for x in re.findall(r"\d+", css)[:3]]


class DosTyping(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = Path(cls.tmp.name)
        glyphs = tmp / "glyphs.txt"
        glyphs.write_bytes(GLYPHS + b"\r\n")
        (tmp / "downloads").mkdir()
        ways = [{**{k: v for k, v in row.items() if k != "files"}, "targets": list(row["files"])} for row in WAYS]
        plan = {"page": str(PAGE), "chromium": CHROMIUM, "downloads": str(tmp / "downloads"),
                "results": str(tmp / "results.json"), "glyphs": str(glyphs), "ways": ways, "sizes": SIZES,
                "phoneAgent": PHONE_AGENT}
        cls.results = browser_tools.run_plan(NODE, "dos_typing_test.mjs", plan, tmp, timeout=280)
        for row in WAYS:
            got = cls.results["ways"].get(row["name"], {})
            if "stopMs" in got:
                print(f"{row['name']}: {got.get('pace')} characters a second; ended {got['stopMs']} ms after the "
                      f"{row['stop']}, {got['typed'] - got['atStop']} keystrokes after it", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_way_of_typing_arrives_whole(self):
        for row in WAYS:
            got = self.results["ways"][row["name"]]
            with self.subTest(row["name"]):
                self.assertNotIn("error", got)
                made = row["files"]
                if row.get("stop"):
                    # What was typed before the stop ran, line by line; no
                    # line after it did.
                    whole = got["whole"]
                    self.assertGreaterEqual(whole, 3, "stopped once on its way")
                    made = dict(list(made.items())[:whole])
                    for name in list(row["files"])[whole:]:
                        self.assertIsNone(got["files"].get(name), f"{name}: after the stop")
                for name, data in made.items():
                    self.assertIsNotNone(got["files"].get(name), f"{name} saved")
                    self.assertEqual(base64.b64decode(got["files"][name]), data, name)
                self.assertEqual(got["notSent"], "", "nothing named as not sent")
                if row["way"] in ("paste", "copied") and not row.get("stop"):
                    self.assertRegex(got["message"], r"^Typed [\d,]+ characters into DOS\.$")

    def test_a_paste_of_many_lines_asks_and_can_be_stopped(self):
        for row in WAYS:
            if row["way"] != "paste":
                continue
            got = self.results["ways"][row["name"]]
            with self.subTest(row["name"]):
                lines = row["text"].split("\n")
                if row["lines"] == 1:
                    self.assertNotIn("asked", got)
                    continue
                asked = got["asked"].split("\n")
                self.assertEqual(asked[0], f"Paste {len(lines)} lines as commands?")
                for line in lines[:2]:
                    self.assertIn(line, asked, "its first lines shown")
                if not row.get("stop"):
                    continue
                total = len(row["text"])
                self.assertRegex(got["progress"], rf"^[\d,]+ of {total:,} characters$")
                self.assertTrue(got["stopShown"])
                self.assertLessEqual(got["typed"] - got["atStop"], 1, "ended within a keystroke")
                self.assertEqual(got["message"], f"Stopped the paste: typed {got['typed']:,} of {total:,} characters.")
                self.assertIsNone(got["progressAfter"], "the progress line goes")
                self.assertEqual(got["partial"], got["partialExpected"],
                                 "DOS has every character the message counts, and not one more")

    def test_copy_screen_pastes_back(self):
        # The clipboard has the glyphs DOS shows (the file's bytes came back
        # whole, above), not control characters.
        line = self.results["ways"]["Paste, Copy screen's own text"]["line"]
        self.assertEqual(len(line), len(GLYPHS))
        for glyph in "\u263a\u00a7\u00b6\u2302\u00c7\u2591":
            self.assertIn(glyph, line)
        self.assertEqual([c for c in line if ord(c) < 32], [])

    def test_what_cannot_be_pasted(self):
        for part in ("tooLong", "declined"):
            self.assertNotIn(part, self.results["errors"])
        r = self.results["tooLong"]
        self.assertEqual(r["message"], "Not pasted: 70,005 characters, more than the 65,536 the page types at a time.")
        self.assertEqual((r["row"], r["progress"], r["ask"]), ("C:\\>", None, None), "nothing typed")
        r = self.results["declined"]
        self.assertEqual((r["message"], r["row"], r["ask"]), ("Nothing pasted.", "C:\\>", None), "Esc: no")

    def test_the_not_sent_line(self):
        self.assertNotIn("note", self.results["errors"])
        n = self.results["note"]
        self.assertEqual(n["typed"], "Not sent to DOS: \u20ac Tab (code page 437 has no such character).")
        self.assertEqual(n["entered"], n["typed"], "through its own command")
        self.assertEqual(n["next"], "", "gone at the next")

    def test_the_larger_screen_on_a_phone(self):
        for size in SIZES:
            r = self.results["sizes"][size["label"]]
            with self.subTest(size["label"]):
                self.assertNotIn(size["label"], self.results["errors"])
                g = r["large"]
                vw, vh = g["view"]["width"], g["view"]["height"]
                inside = lambda x: (x["left"] >= -0.5, x["top"] >= -0.5,  # noqa: E731
                                    x["left"] + x["width"] <= vw + 0.5, x["top"] + x["height"] <= vh + 0.5)
                self.assertEqual(g["pageWidth"], vw, "nothing wider than the view")
                for key in g["keys"]:
                    self.assertEqual(inside(key), (True,) * 4, f"{key['name']} in the view {vw}x{vh}: {key}")
                c, f = g["cursor"], g["frame"]
                self.assertEqual(inside(c), (True,) * 4, f"the cursor's row in the view: {c}")
                self.assertTrue(f["left"] - 0.5 <= c["left"] and c["left"] + c["width"] <= f["right"] + 0.5
                                and f["top"] - 0.5 <= c["top"] and c["top"] + c["height"] <= f["bottom"] + 0.5,
                                f"the cursor in the screen's view: {c}, {f}")
                self.assertEqual(c["row"], 24, "on the bottom row")
                self.assertGreater(c["left"] - g["screen"]["left"], 59 * g["column"] - 0.5, "at column 60")
                if size["width"] < size["height"]:
                    self.assertGreaterEqual(g["column"], 7, "a DOS column wide enough to read")
                elif not size["keyboard"]:
                    self.assertEqual(inside(g["screen"]), (True,) * 4, "the whole screen in the view")
                    self.assertLessEqual(r["small"]["screen"]["height"], size["height"],
                                         "the page's own screen fits the view's height")
                else:
                    self.assertGreaterEqual(g["screen"]["width"], g["frame"]["width"] - 1, "as wide as its view")
                self.assertEqual(r["button"], "Leave larger screen")

    def test_the_lines_around_the_screen(self):
        moves = self.results["state"]
        typing = "Typing goes to DOS (Tab leaves the screen)."
        self.assertEqual(moves, {
            "to the screen": {"changes": 1, "said": typing},
            "screen to the typing field": {"changes": 0, "said": typing},
            "typing field to the screen": {"changes": 0, "said": typing},
            "out of the screen": {"changes": 1, "said": "Click or tap the screen to type in DOS."},
        })
        self.assertEqual(self.results["phoneState"], "Typing goes to DOS.", "no Tab on a touch screen")
        e = self.results["escape"]
        self.assertIn("large", e["on"].split())
        self.assertEqual(e["button"], "Leave larger screen")
        self.assertNotIn("large", e["after"].split(), "Esc leaves it")
        self.assertEqual(e["buttonAfter"], "Larger screen")
        d = self.results["dark"]
        self.assertNotIn(d["edge"], ("", "none"))
        edge = rgb(d["edge"])
        self.assertGreaterEqual(contrast(edge, rgb(d["page"])), 3, "an edge against the page")
        self.assertGreaterEqual(contrast(edge, [0, 0, 0]), 3, "and against the black screen")

    def test_axe_and_requests(self):
        for label, found in self.results["axe"].items():
            with self.subTest(label):
                self.assertEqual([v for v in found if v["impact"] in ("serious", "critical")], [])
        self.assertEqual(sorted(self.results["axe"]), ["a paste asked about", "a paste typing", "larger, upright"])
        log = self.results["log"]
        self.assertEqual(log["requests"], [PAGE.as_uri()] * log["loads"])
        self.assertEqual(log["errors"], [])


if __name__ == "__main__":
    NODE, CHROMIUM = browser_tools.node_and_chromium(PAGE, "the DOS programs and web/emulator's npm package build it")
    browser_tools.require("axe-core (npm ci --prefix tests/web)", (HERE / "node_modules" / "axe-core").is_dir())
    testmain.run("DOS page, typing")
