"""Workbooks read by readers no one here wrote: openpyxl (Debian's
python3-openpyxl, for Debian's python3, which may not be the python running
the tests) and LibreOffice Calc headless (libreoffice-calc-nogui), which
converts a workbook to CSV as a person's "Save as CSV" would, and, driven
through its Python bridge (python3-uno), sums and sorts a column as a person
would.

    python3 tests/workbook.py BOOK.xlsx OUT.pdf

prints the sum of BOOK.xlsx's Speed column as Calc makes it and writes the
sheet, with that sum beside it, as a PDF."""
import csv
import io
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# Every cell with its type and number format, the sheets, the frozen pane,
# the column widths and the columns' formats (what a cell typed there gets).
_READ = r"""
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(json.dumps({
    "sheets": len(book.worksheets),
    "freeze": sheet.freeze_panes,
    "widths": [sheet.column_dimensions[c].width for c in "ABCDE"],
    "formats": [sheet.column_dimensions[c].number_format for c in "ABCDE"],
    "rows": [[[type(c.value).__name__, c.value, c.number_format] for c in row] for row in sheet.iter_rows()],
}))
"""

# Calc through its bridge: the type it gives each cell, the sum of the Speed
# column by a formula put beside the table, and that column once the rows
# are sorted by it. With a third argument, the sheet and its sum as a PDF.
_CALC = r"""
import json, os, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.table import TableSortField

book, tmp, pdf = sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None
pipe = f"corvane{os.getpid()}"
office = subprocess.Popen(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless", "--invisible",
                           "--norestore", f"--accept=pipe,name={pipe};urp;StarOffice.ComponentContext"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
deadline = time.monotonic() + 120
while True:  # until Calc takes the connection (a first start makes its profile)
    try:
        ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        break
    except NoConnectException:
        if office.poll() is not None or time.monotonic() > deadline:
            sys.exit(f"LibreOffice took no connection (exit status {office.poll()})")
        time.sleep(0.1)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(book), "_blank", 0, (prop("Hidden", True),))
try:
    sheet = doc.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    last = cursor.RangeAddress.EndRow
    cells = [[sheet.getCellByPosition(c, r) for c in range(5)] for r in range(last + 1)]
    types = [[c.Type.value for c in row] for row in cells]
    sheet.getCellByPosition(6, 0).String = f"SUM(D2:D{last + 1})"
    total = sheet.getCellByPosition(6, 1)
    total.Formula = f"=SUM(D2:D{last + 1})"
    doc.calculateAll()
    out = {"types": types, "sum": total.Value, "formula": total.Formula}
    if pdf:  # the sum on the first page, beside the table
        style = doc.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        style.ScaleToPagesX, style.ScaleToPagesY = 1, 0
        doc.storeToURL(uno.systemPathToFileUrl(pdf), (prop("FilterName", "calc_pdf_Export"),))
    rows = sheet.getCellRangeByPosition(0, 1, 4, last)
    key = TableSortField()
    key.Field, key.IsAscending = 3, True
    order = rows.createSortDescriptor()
    for p in order:
        if p.Name == "SortFields":
            p.Value = uno.Any("[]com.sun.star.table.TableSortField", (key,))
    rows.sort(order)
    out["sorted"] = [sheet.getCellByPosition(3, r).String for r in range(1, last + 1)]
finally:
    doc.close(True)
    desktop.terminate()
    office.wait(60)
print(json.dumps(out))
"""


# The columns that hold numbers (Slot, Speed, Code73); Name and Number are
# texts, formatted as text ("@") cell and column alike.
NUMBERS = (True, False, False, True, True)


def expected(lines):
    """What openpyxl should read from the workbook of a CSV's lines (the
    header's texts, then each slot's): [[(type, value, number format)]]."""
    def cell(r, c, v):
        if not v:
            return ("NoneType", None, "General")
        if r and NUMBERS[c]:
            return ("int", int(v), "General")
        return ("str", v, "General" if NUMBERS[c] else "@")
    return [[cell(r, c, v) for c, v in enumerate(line)] for r, line in enumerate(lines)]


def check(test, path, lines, calc_too=False):
    """The workbook at path against the CSV's lines, in test: its cells,
    their types and formats, the columns' formats and widths, one sheet with
    the header frozen, as openpyxl reads it; with calc_too, as Calc reads
    it too: the numbers as numbers, summed and sorted as numbers. Returns
    openpyxl's reading."""
    book = read(path)
    test.assertEqual(book["rows"], expected(lines))
    test.assertEqual(book["formats"], ["General" if n else "@" for n in NUMBERS],
                     "a text column keeps what is typed into it as text")
    test.assertEqual((book["sheets"], book["freeze"]), (1, "A2"), "one sheet, the header stays in view")
    for c, width in enumerate(book["widths"]):
        test.assertGreaterEqual(width, max(len(line[c]) for line in lines) + 2, f"column {c}: two characters to spare")
    if calc_too:
        got = calc(path)
        def kind(r, c, v):
            return "EMPTY" if not v else "VALUE" if r and NUMBERS[c] else "TEXT"
        test.assertEqual(got["types"], [[kind(r, c, v) for c, v in enumerate(line)] for r, line in enumerate(lines)])
        speeds = [int(line[3]) for line in lines[1:] if line[3]]
        test.assertEqual(got["sum"], sum(speeds), got["formula"])
        test.assertEqual(got["sorted"], [str(v) for v in sorted(speeds)] + [""] * (len(lines) - 1 - len(speeds)),
                         "sorted by Speed as numbers")
    return book


def _openpyxl_python():
    """A python that has openpyxl: this one, or Debian's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if Path(python).exists() and subprocess.run([python, "-c", "import openpyxl"],
                                                    capture_output=True).returncode == 0:
            return python
    return None


def missing():
    """Why the readers cannot run, or None."""
    if not _openpyxl_python():
        return "openpyxl is not installed (apt-get install python3-openpyxl)"
    if not shutil.which("soffice"):
        return "LibreOffice is not installed (apt-get install libreoffice-calc-nogui)"
    if subprocess.run(["/usr/bin/python3", "-c", "import uno"], capture_output=True).returncode != 0:
        return "LibreOffice's Python bridge is not installed (apt-get install python3-uno)"
    return None


def _as_xlsx(path, tmp):
    """The file under a name that ends in .xlsx (a browser's download may
    have none), which openpyxl asks for."""
    book = Path(tmp) / "book.xlsx"
    shutil.copyfile(path, book)
    return book


def read(path):
    """openpyxl's reading: {"sheets", "freeze", "widths", "formats",
    "rows": [[(type, value, number format)]]}."""
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([_openpyxl_python(), "-c", _READ, str(_as_xlsx(path, tmp))], capture_output=True,
                           text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    got = json.loads(r.stdout)
    got["rows"] = [[tuple(c) for c in row] for row in got["rows"]]
    return got


def calc_csv(path):
    """The workbook saved as CSV by LibreOffice Calc (UTF-8, comma, quote),
    read back: a list of rows of texts."""
    with tempfile.TemporaryDirectory() as tmp:
        # A profile of its own: runs in parallel must not share one.
        r = subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless",
                            "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", tmp,
                            str(_as_xlsx(path, tmp))], capture_output=True, text=True, timeout=180,
                           stdin=subprocess.DEVNULL)
        out = Path(tmp) / "book.csv"
        assert out.exists(), f"LibreOffice made no CSV: {r.stdout}{r.stderr}"
        return list(csv.reader(io.StringIO(out.read_bytes().decode("utf-8"), newline="")))


def calc(path, pdf=None):
    """Calc's reading: {"types": [[VALUE, TEXT or EMPTY for each cell]],
    "sum": the Speed column summed by =SUM, "formula": that formula,
    "sorted": the Speed column's texts once the rows are sorted by it}; with
    pdf, the sheet and its sum saved there as a PDF."""
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run(["/usr/bin/python3", "-c", _CALC, str(_as_xlsx(path, tmp)), tmp,
                            *([str(Path(pdf).resolve())] if pdf else [])],
                           capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stdout + r.stderr
    return json.loads(r.stdout)


if __name__ == "__main__":
    got = calc(sys.argv[1], sys.argv[2])
    print(f"{got['formula']} = {got['sum']:g}")
