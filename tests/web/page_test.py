"""The browser page, build/web/dirdown.html, in headless Chromium, against the
native programs on the same files: its tables against dirlist (and dirlist
--all), its saved CORVDR.DIR and short-input line against dirdown, its CSV
files against dirlist --csv. On the bundled sample, seeded random 2.0 files
(short and long ones among them), names in code page 437 (tests/dosnames.py),
a 1.1B file and the table of inputs (tests/inputs.py); then a dropped file, the keyboard
alone, two phones' widths, a folder and a file changed once chosen, and that
the page asked for nothing but itself.

page_test.mjs drives the browser (puppeteer-core, tests/web/node_modules,
installed by tools/setup.sh) and writes down what the page showed; the
comparisons are here."""
import csv
import io
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import dosnames
import workbook
import browser_tools
import inputs
import testmain

BUILD = Path(os.environ.get("BUILD_DIR", "build"))
SOURCE = Path(os.environ.get("SOURCE_DIR", "."))
HERE = Path(__file__).resolve().parent
PAGE = BUILD / "web" / "dirdown.html"
SCREENSHOT = BUILD / "web" / "dirdown-page.png"
HEADER, SLOTS, E20, FILE20, FILE11 = 250, 200, 114, 23050, 15050

# Seeded random 2.0 files from tools/make_sample.py: (seed, size). Short ones
# end inside the header, at its end, inside a slot and at a 1.1B file's size
# (their header is not zero, so they are 2.0 files cut short); two are longer
# than a 2.0 file, one by more than 16 bits of size can hold past the header.
RANDOM = [(7, FILE20), (11, FILE20 + 777), (13, 1), (17, HEADER), (19, HEADER + 57 * E20 + 31),
          (23, FILE11 - 1), (29, 20000), (31, FILE20 - 1), (37, 70000)]


def dirlist(path, *opts):
    """dirlist in a UTF-8 locale, where it shows every character as the page does."""
    r = subprocess.run([str(BUILD / "dirlist"), *opts, str(path)], capture_output=True, text=True,
                       encoding="utf-8", env=dict(os.environ, LC_ALL="C.UTF-8"))
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    assert lines[-1] == ""
    return lines[0], lines[1], lines[2:-1]


def dirdown(src, tmp):
    """dirdown's output file and its short-input line (None for a whole input)."""
    out = Path(tmp) / "OUT.DIR"
    out.unlink(missing_ok=True)
    r = subprocess.run([str(BUILD / "dirdown"), str(src), str(out)], input=b" ", capture_output=True)
    assert r.returncode == 0, r.stdout
    early = [line for line in r.stdout.decode().split("\r\n") if line.startswith("The input ended early")]
    return out.read_bytes(), (early[0] if early else None)


def warning_of(src, tmp):
    """dirdown's warning before its prompt, of entries unlike 2.0 ones (None
    when it gives none)."""
    r = subprocess.run([str(BUILD / "dirdown"), str(src), str(Path(tmp) / "WARNED.DIR")], input=b"\x03",
                       capture_output=True)
    (Path(tmp) / "WARNED.DIR").unlink(missing_ok=True)
    said = [line for line in r.stdout.decode().split("\r\n") if line.startswith("Warning:")]
    return said[0] if said else None


def as_dirlist(row):
    """A row of the page as dirlist prints it."""
    if len(row) == 2:
        return f"{int(row[0]):4}  {row[1]}"
    slot, name, number, speed, code73 = row
    return f"{int(slot):4}  {name:<24}  {number:<20}  {int(speed):5}  {int(code73):6}"


# The cases whose CSV files the page saves: {case: the CSV file's name for
# each table}.
CSV_CASES = {"sample": ("CORVDR.csv", "CORVDR-1.1B.csv"), "EUROPE.DIR": ("EUROPE.csv", "EUROPE-1.1B.csv"),
             "OLD.DIR": ("OLD.csv",)}


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = Path(cls.tmp.name)
        cls.files = {}
        sample = SOURCE / "samples" / "CORVDR.DIR"
        cls.files["sample"] = sample
        for seed, size in RANDOM:
            p = tmp / f"R{seed}_{size}.DIR"
            subprocess.run([sys.executable, str(SOURCE / "tools" / "make_sample.py"), str(p), "--seed", str(seed),
                            "--size", str(size)], check=True)
            cls.files[f"random {seed} ({size} bytes)"] = p
        old, _ = dirdown(sample, tmp)
        for name, data in (("EUROPE.DIR", dosnames.file20()), ("OLD.DIR", old), ("OLDSHORT.DIR", old[:-1]),
                           ("OLDLONG.DIR", old + bytes(15361 - FILE11)), ("ZEROS.DIR", bytes(100))):
            (tmp / name).write_bytes(data)
            cls.files[name] = tmp / name
        (tmp / "inputs").mkdir()
        for i in inputs.INPUTS:
            (tmp / "inputs" / i.name).write_bytes(i.data)
            cls.files[f"input {i.name}"] = tmp / "inputs" / i.name
        downloads = tmp / "downloads"
        downloads.mkdir()
        (tmp / "FOLDER.DIR").mkdir()
        (tmp / "CHANGED.DIR").write_bytes(sample.read_bytes())
        SCREENSHOT.unlink(missing_ok=True)
        plan = {
            "page": str(PAGE.resolve()),
            "chromium": CHROMIUM,
            "downloads": str(downloads),
            "screenshot": str(SCREENSHOT.resolve()),
            "screenshot_case": "sample",
            "results": str(tmp / "results.json"),
            "cases": [{"id": k, "path": str(Path(p).resolve())} for k, p in cls.files.items()],
            "csv_cases": list(CSV_CASES),
            "drop": {"name": "DROPPED.DIR", "path": str(cls.files["random 29 (20000 bytes)"].resolve())},
            "keyboard": str(sample.resolve()),
            "warned": {"path": str(cls.files["input TEXT.DIR"].resolve())},
            "unreadable": {"folder": str(tmp / "FOLDER.DIR"), "changed": str(tmp / "CHANGED.DIR")},
        }
        cls.results = browser_tools.run_plan(NODE, "page_test.mjs", plan, tmp, timeout=240)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_table(self, table, path, rows_all, layout, all_rows):
        """One table of the page against dirlist on the same bytes (a 2.0
        file cut short is listed as dirdown reads it)."""
        title, head, lines = dirlist(path, "--all")
        want = lines if all_rows else [x for x in lines if not x.endswith(")")]
        used = sum(not x.endswith(")") for x in lines)
        self.assertEqual("  ".join([f"{table['head'][0]:>4}", f"{table['head'][1]:<24}",
                                    f"{table['head'][2]:<20}", f"{table['head'][3]:>5}",
                                    f"{table['head'][4]:>6}"]), head)
        self.assertEqual([as_dirlist(r) for r in rows_all], want)
        self.assertTrue(title.endswith(f": {layout} dialing directory, {used} of 200 slots in use"), title)
        return used

    def check_shown(self, label, result, path, layout=None):
        """layout: what the file is (dir::Layout's name); by default a 2.0
        file by its size."""
        data = Path(path).read_bytes()
        name = Path(path).name
        layout = layout or ("v20" if len(data) >= FILE20 else "v20_short")
        self.assertEqual(self.results["errors"], [])
        if layout == "v11b":
            self.assertEqual((result["state"], result["layout"], result["save"]), ("shown", "v11b", False))
            self.assertIsNone(result["early"])
            [table] = result["tables"]
            used = self.check_table(table, path, table["rows"], "1.1B", False)
            self.check_table(result["all"][0], path, result["all"][0]["rows"], "1.1B", True)
            self.assertTrue(result["summary"].startswith(f"{name}: 1.1B dialing directory, {used} of 200 slots"))
            return
        out, early = dirdown(path, self.tmp.name)
        self.assertEqual(result["state"], "shown")
        self.assertEqual(result["layout"], layout)
        self.assertEqual(result["early"], early, "the short-input line, as dirdown prints it")
        warning = warning_of(path, self.tmp.name)
        self.assertEqual(result["unlike"], warning, "the warning, as dirdown prints it")
        self.assertEqual((result["above"], result["focus"] == "unlike"), (bool(warning), bool(warning)),
                         "the warning above Save, and the focus on it")
        self.assertIsNone(result["message"])
        self.assertEqual([t["id"] for t in result["tables"]], ["input-table", "output-table"])
        self.assertEqual([t["caption"] for t in result["tables"]], [f"{name} (2.0)", "CORVDR.DIR (1.1B, converted)"])
        used = self.check_table(result["tables"][0], path, result["tables"][0]["rows"], "2.0", False)
        self.check_table(result["all"][0], path, result["all"][0]["rows"], "2.0", True)
        conv = Path(self.tmp.name) / "CONV.DIR"
        conv.write_bytes(out)
        self.check_table(result["tables"][1], conv, result["tables"][1]["rows"], "1.1B", False)
        self.check_table(result["all"][1], conv, result["all"][1]["rows"], "1.1B", True)
        self.assertTrue(result["summary"].startswith(f"{name}: 2.0 dialing directory, {used} of 200 slots in use"),
                        result["summary"])
        self.assertEqual(f"the file is {len(data):,} bytes" in result["summary"], len(data) < FILE20)
        self.assertTrue(result["save"])
        saved = result["saved"]
        self.assertEqual((saved["state"], saved["name"]), ("completed", "CORVDR.DIR"))
        self.assertEqual(Path(saved["path"]).read_bytes(), out, "the saved file is dirdown's output")
        self.assertEqual(saved["said"], "Saved CORVDR.DIR (15,050 bytes).")

    def test_2_0_files(self):
        self.assertIn("sample", self.results["cases"])
        for label, path in self.files.items():
            if label == "sample" or label.startswith("random"):
                with self.subTest(label):
                    self.check_shown(label, self.results["cases"][label], path)
        self.assertTrue(SCREENSHOT.is_file() and SCREENSHOT.stat().st_size > 10000, "the screenshot of the sample")

    def test_code_page_437(self):
        # The names as DOS shows them, the same as dirlist's; the 1.1B table
        # of the conversion shows them too; the columns line up.
        result = self.results["cases"]["EUROPE.DIR"]
        self.check_shown("EUROPE.DIR", result, self.files["EUROPE.DIR"])
        want = dosnames.expected()
        for table in result["tables"]:
            with self.subTest(table["id"]):
                self.assertEqual({int(r[0]): (r[1], r[2], int(r[3])) for r in table["rows"]}, want)
                self.assertEqual([len(c) for c in table["columns"]], [1, 1], table["columns"])

    def test_csv_files(self):
        # Each table's CSV, with and without the empty slots, is dirlist
        # --csv's on the same file, byte for byte.
        for case, names in CSV_CASES.items():
            result = self.results["cases"][case]
            path = self.files[case]
            sources = [path]
            if len(names) == 2:
                conv = Path(self.tmp.name) / f"CSV-{len(sources)}.DIR"
                conv.write_bytes(dirdown(path, self.tmp.name)[0])
                sources.append(conv)
            for table, name, source in zip(result["tables"], names, sources):
                for all_rows in (False, True):
                    with self.subTest(case=case, table=table["id"], all=all_rows):
                        saved = result["csv"][table["id"] + (" all" if all_rows else "")]
                        self.assertEqual((saved["state"], saved["name"]), ("completed", name))
                        want = subprocess.run([str(BUILD / "dirlist"), "--csv", *(["--all"] if all_rows else []),
                                               str(source)], capture_output=True, check=True).stdout
                        self.assertEqual(Path(saved["path"]).read_bytes(), want)
                        self.assertEqual(saved["said"], f"Saved {name} ({len(want):,} bytes).")
                        self.assertEqual(want.count(b"\r\n"), 1 + (200 if all_rows else len(table["rows"])))

    def test_workbooks(self):
        # Each table's workbook holds the CSV's cells in one sheet with the
        # header frozen, the numbers as numbers and the texts formatted as
        # text: dirlist --xlsx's cells, read by openpyxl; LibreOffice Calc
        # reads the sample's as the CSV, and sums and sorts its speeds.
        why = workbook.missing()
        if why:
            if os.environ.get("CI") == "true":
                self.fail(f"{why}, and under CI this test must run")
            self.skipTest(why)
        for case, names in CSV_CASES.items():
            result = self.results["cases"][case]
            path = self.files[case]
            sources = [path]
            if len(names) == 2:
                conv = Path(self.tmp.name) / f"XLSX-{case}.DIR"
                conv.write_bytes(dirdown(path, self.tmp.name)[0])
                sources.append(conv)
            for table, name, source in zip(result["tables"], names, sources):
                for all_rows in (False, True):
                    with self.subTest(case=case, table=table["id"], all=all_rows):
                        saved = result["xlsx"][table["id"] + (" all" if all_rows else "")]
                        self.assertEqual((saved["state"], saved["name"]),
                                         ("completed", name.replace(".csv", ".xlsx")))
                        opts = ["--all"] if all_rows else []
                        want = list(csv.reader(io.StringIO(subprocess.run(
                            [str(BUILD / "dirlist"), "--csv", *opts, str(source)], capture_output=True,
                            check=True).stdout.decode(), newline="")))
                        native = Path(self.tmp.name) / f"native-{case}-{table['id']}-{all_rows}.xlsx"
                        subprocess.run([str(BUILD / "dirlist"), "--xlsx", str(native), *opts, str(source)],
                                       check=True)
                        sample = case == "sample" and not all_rows
                        book = workbook.check(self, saved["path"], want, calc_too=sample)
                        self.assertEqual(book, workbook.read(native), "the page's workbook reads as dirlist's")
                        self.assertEqual(saved["said"], f"Saved {saved['name']} ({Path(saved['path']).stat().st_size:,}"
                                                        " bytes).")
                        if sample:
                            self.assertEqual(workbook.calc_csv(saved["path"]), want, "as LibreOffice Calc reads it")

    def test_1_1b_file(self):
        self.check_shown("OLD.DIR", self.results["cases"]["OLD.DIR"], self.files["OLD.DIR"], "v11b")

    def test_input_table(self):
        # Each file of the table shown as what the layout rule says it is.
        for i in inputs.INPUTS:
            with self.subTest(i.label):
                self.check_shown(i.name, self.results["cases"][f"input {i.name}"],
                                 self.files[f"input {i.name}"], i.layout)

    def test_warning_from_the_keyboard(self):
        # A file that is no 2.0 directory: converted all the same, its
        # warning shown above Save, told to a screen reader and focused, so
        # that Save comes after it.
        w = self.results["warned"]
        said = "Warning: 200 of 200 entries do not look like 2.0 entries."
        self.assertEqual(warning_of(self.files["input TEXT.DIR"], self.tmp.name), said)
        self.assertEqual({k: w["shown"][k] for k in ("state", "layout", "unlike", "above", "first", "focus", "save")},
                         {"state": "shown", "layout": "v20", "unlike": said, "above": True, "first": True,
                          "focus": "unlike", "save": True})
        # Read in order, the doubt before "ready to save".
        ready = next(i for i, t in enumerate(w["read"]) if "ready to save" in t)
        self.assertIn(said, w["read"][:ready])
        self.assertEqual(w["focus"], ["save", "all"])
        self.assertEqual(w["accessible"], {"role": "alert", "text": said})

    def test_zero_headers_of_other_sizes_are_2_0_files_cut_short(self):
        for name in ("OLDSHORT.DIR", "OLDLONG.DIR", "ZEROS.DIR"):
            with self.subTest(name):
                self.check_shown(name, self.results["cases"][name], self.files[name])

    def test_a_1_1b_file_after_a_2_0_one_leaves_nothing_to_save(self):
        # The cases ran in order on one page: OLD.DIR, a 1.1B file, came
        # after EUROPE.DIR, a 2.0 file that could be saved.
        order = list(self.results["cases"])
        self.assertEqual(order.index("EUROPE.DIR") + 1, order.index("OLD.DIR"))
        self.assertTrue(self.results["cases"]["EUROPE.DIR"]["save"])
        self.assertFalse(self.results["cases"]["OLD.DIR"]["save"])

    def test_dropped_file(self):
        path = self.files["random 29 (20000 bytes)"]
        d = self.results["drop"]
        out, early = dirdown(path, self.tmp.name)
        self.assertEqual(d["state"], "shown")
        self.assertEqual(d["early"], early)
        self.assertTrue(d["summary"].startswith("DROPPED.DIR: 2.0 dialing directory"))
        self.assertEqual(d["tables"][1:], self.results["cases"]["random 29 (20000 bytes)"]["tables"][1:])
        self.assertEqual(Path(d["saved"]["path"]).read_bytes(), out)

    def test_keyboard_alone(self):
        k = self.results["keyboard"]
        out, _ = dirdown(SOURCE / "samples" / "CORVDR.DIR", self.tmp.name)
        # Tab reaches the file input first; then the save button, the box,
        # the first table's CSV and workbook buttons and scrolling box; back
        # to save; on to the box.
        self.assertEqual(k["focus"], ["file", "save", "all", "BUTTON", "BUTTON", "DIV", "save", "all"])
        self.assertEqual(k["shown"]["state"], "shown")
        self.assertEqual(Path(k["saved"]["path"]).read_bytes(), out, "Enter on the save button saves")
        self.assertEqual(k["rowsWithAll"], 200, "Space on the box shows the empty slots")
        self.assertNotEqual(k["focusVisible"], "none", "the focused control is outlined")

    def test_screen_reader_names(self):
        a = {sel: node and (node["role"], node["name"]) for sel, node in self.results["keyboard"]["accessible"].items()}
        self.assertEqual(a, {
            "#file": ("button", "Dialing directory file (2.0 or 1.1B)"),
            "#all": ("checkbox", "Show empty slots"),
            "#save": ("button", "Save CORVDR.DIR (1.1B)"),
            "#input-table button.csv": ("button", "Save the list as CORVDR.csv"),
            "#input-table button.xlsx": ("button", "Save it for a spreadsheet as CORVDR.xlsx"),
            "#input-table th[scope=col]": ("columnheader", "Slot"),
            "#output-table th[scope=row]": ("rowheader", "1"),
            "#input-table table": ("table", "CORVDR.DIR (2.0)"),
            "#summary": ("status", ""),
        })

    def test_phone_widths(self):
        # Upright at 320 and 390 pixels, the empty slots shown and not: no
        # sideways scrolling, no value cut, the header on top of the screen
        # over the last row, whose slot and name are in sight.
        for width in (320, 390):
            p = self.results["phone"][str(width)]
            for view, rows in zip(p["view"], (155, 200)):
                with self.subTest(width=width, rows=rows):
                    self.assertEqual((view["viewport"], view["rows"]), (width, rows))
                    self.assertLessEqual(view["scrollWidth"], width, "the page does not scroll sideways")
                    self.assertEqual(view["cut"], [], "values cut, or beyond the screen's edge")
                    self.assertEqual(view["headTop"], 0, "the header stays on top")
                    self.assertTrue(view["headUncovered"], "nothing covers the header")
                    self.assertTrue(view["slotAndNameSeen"], "the last row's slot and name are in sight")
                    self.assertGreaterEqual(view["fontSize"], 12)
            self.assertEqual(p["accessible"], {"#input-table table": "table", "#input-table th[scope=col]": "columnheader",
                                               "#output-table th[scope=row]": "rowheader", "#output-table td": "cell"})

    def test_unreadable_files(self):
        # A folder, and a file changed after it was chosen: the failure is
        # shown, and nothing of the file shown before it (its tables, its
        # Save, its summary, what was saved) stays.
        u = self.results["unreadable"]
        for what, name, error in (("folder", "FOLDER.DIR", "NotFoundError"), ("changed", "CHANGED.DIR", "NotReadableError")):
            with self.subTest(what):
                self.assertEqual(u[what]["before"], "Saved CORVDR.DIR (15,050 bytes).")
                a = u[what]["after"]
                self.assertEqual((a["state"], a["save"], a["tables"], a["summary"], a["early"], a["said"]),
                                 ("failed", False, [], "", None, None))
                self.assertEqual(a["message"], f"{name} could not be read ({error}): a folder cannot be converted, "
                                 "and a file changed or moved since it was chosen must be chosen again.")
        n = u["next"]
        self.assertEqual((n["state"], n["message"], n["save"], len(n["tables"])), ("shown", None, True, 2))
        self.assertEqual(self.results["errors"], [])

    def test_no_request_but_its_own(self):
        page = PAGE.resolve().as_uri()
        # One request for each load of the page, and nothing else: not for
        # the WebAssembly, nor the saved file's blob URL.
        self.assertGreaterEqual(self.results["loads"], 4)
        self.assertEqual(self.results["requests"], [page] * self.results["loads"])
        self.assertEqual(self.results["errors"], [])


if __name__ == "__main__":
    NODE, CHROMIUM = browser_tools.node_and_chromium(PAGE, "clang and wasm-ld build it")
    testmain.run("browser page")
