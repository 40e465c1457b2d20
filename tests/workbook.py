"""Workbooks read by readers no one here wrote: openpyxl (Debian's
python3-openpyxl, for Debian's python3, which may not be the python running
the tests) and LibreOffice Calc headless (libreoffice-calc-nogui), which
converts a workbook to CSV as a person's "Save as CSV" would."""
import csv
import io
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# Every cell with its type, the sheets, the frozen pane and the column widths.
_READ = r"""
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print(json.dumps({
    "sheets": len(book.worksheets),
    "freeze": sheet.freeze_panes,
    "widths": [sheet.column_dimensions[c].width for c in "ABCDE"],
    "rows": [[[type(c.value).__name__, c.value] for c in row] for row in sheet.iter_rows()],
}))
"""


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
    return None


def _as_xlsx(path, tmp):
    """The file under a name that ends in .xlsx (a browser's download may
    have none), which openpyxl asks for."""
    book = Path(tmp) / "book.xlsx"
    shutil.copyfile(path, book)
    return book


def read(path):
    """openpyxl's reading: {"sheets", "freeze", "widths", "rows": [[(type, value)]]}."""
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
