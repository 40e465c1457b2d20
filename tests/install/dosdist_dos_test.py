"""Each floppy image of the DOS distribution under DOSBox as drive A:
(`imgmount a IMG -t floppy`), the programs run from A: as a user would,
and the same runs from C: with the programs copied there: DIRDOWN converts
A:SAMPLE.DIR onto C:, DIR lists A: and DOTJOIN joins the listing, MODEVIEW
reports the mode. Both runs must give the same output files, screens and
statuses, the conversion must equal the native dirdown's, and the image
must be unchanged afterwards."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import testmain
from common import BUILD, DOS_DOCS, DOS_PROGRAMS, dos_packages, expected_from_args, release_date
from dosbox import Dos, Screen, require_dosbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "modeview"))
from report_model import MODE3  # noqa: E402  the report of mode 3, 80 x 25

PROGRAMS, COMS, REST = expected_from_args()
DIST = BUILD / "dosdist"
SIZES = (360, 1440)


def runs(tag, drive):
    """Batch lines for one run with the programs taken from drive (A or C);
    its files go to C:\\tag. DIRDOWN's output is named relative to C:'s
    current folder, so that its messages read the same from both drives."""
    prog = "" if drive == "A" else "C:\\"

    def s(command, name):  # Dos.status, with RC.BAT called from C: whatever the drive
        return [command, f"call C:\\RC.BAT {name}.RC"]

    return [
        f"cd C:\\{tag}", f"{drive}:",
        *s(f"{prog}DIRDOWN A:SAMPLE.DIR C:CORVDR.DIR < C:\\KEY.TXT > C:\\{tag}\\DIRDOWN.OUT", f"C:\\{tag}\\DD"),
        "cls", "DIR A:\\", f"C:\\SCRDUMP C:\\{tag}\\LIST.BIN",
        *s(f"{prog}DOTJOIN COM", f"C:\\{tag}\\DJ"), f"C:\\SCRDUMP C:\\{tag}\\JOINED.BIN",
        "cls", *s(f"{prog}MODEVIEW > C:\\{tag}\\MODE.TXT", f"C:\\{tag}\\MV"),
        "C:", "cd \\",
    ]


class FloppyUnderDosbox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(dir=BUILD)
        root = Path(cls.tmp.name)
        cls.native = root / "native"
        cls.native.mkdir()
        shutil.copyfile(DIST / "SAMPLE.DIR", cls.native / "SAMPLE.DIR")
        subprocess.run([str(BUILD / "dirdown"), "SAMPLE.DIR", "CORVDR.DIR"], cwd=cls.native, input=b"y",
                       capture_output=True, check=True, timeout=20)
        cls.dos = {}
        for size in SIZES:
            img = root / f"CORV{size}.IMG"
            shutil.copyfile(DIST / img.name, img)  # DOSBox gets a copy: the build's stays as made
            d = Dos(root / f"c{size}", mounts=[f"imgmount a {img} -t floppy"])
            for name in DOS_PROGRAMS:
                d.copy_in(BUILD / "dos" / name)
            d.copy_in(BUILD / "dos" / "SCRDUMP.COM")
            d.put("KEY.TXT", b"y")
            for tag in ("FROMA", "FROMC"):
                (d.dir / tag).mkdir()
            d.run(runs("FROMA", "A") + runs("FROMC", "C"))
            cls.dos[size] = (d, img)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_dirdown_converts_the_sample_from_a(self):
        want = (self.native / "CORVDR.DIR").read_bytes()
        self.assertEqual(len(want), 15050)
        for size in SIZES:
            with self.subTest(floppy=f"{size}K"):
                d = self.dos[size][0]
                for tag in ("FROMA", "FROMC"):
                    self.assertEqual(d.rc(f"{tag}/DD"), 0, tag)
                    self.assertEqual(d.read(f"{tag}/CORVDR.DIR"), want, f"{tag}: the native program's conversion")
                out = d.read("FROMA/DIRDOWN.OUT")
                self.assertTrue(out.endswith(b"C:CORVDR.DIR created!\r\n"), out)
                self.assertEqual(out, d.read("FROMC/DIRDOWN.OUT"))

    def test_dotjoin_joins_the_listing_of_a(self):
        for size in SIZES:
            with self.subTest(floppy=f"{size}K"):
                d = self.dos[size][0]
                screens = {}
                for tag in ("FROMA", "FROMC"):
                    self.assertEqual(d.rc(f"{tag}/DJ"), 0, tag)
                    screens[tag] = Screen(d.read(f"{tag}/LIST.BIN")), Screen(d.read(f"{tag}/JOINED.BIN"))
                listing, joined = screens["FROMA"]
                text = listing.text()
                self.assertTrue(text.startswith("Directory of A:\\."), text)
                rows = {}
                for r, row in enumerate(listing.rows()):
                    head = row[:12].decode("cp437")
                    for name in DOS_PROGRAMS + DOS_DOCS:
                        base, ext = name.split(".")
                        if head == f"{base:<9}{ext}":
                            rows[name] = r
                self.assertEqual(sorted(rows), sorted(DOS_PROGRAMS + DOS_DOCS), text)
                y, m, day = release_date().split("-")
                self.assertIn(f"{day}-{m}-{y}  0:00", listing.row(rows["SAMPLE.DIR"]).decode("cp437"),
                              "the release date")
                for r, (old, new) in enumerate(zip(listing.rows(), joined.rows())):
                    name = next((n for n, at in rows.items() if at == r), None)
                    if name in DOS_PROGRAMS:
                        self.assertEqual(new, f"{name:<12}".encode() + old[12:], name)
                    else:
                        self.assertEqual(new, old, f"row {r}")
                self.assertEqual(joined.attrs(), listing.attrs())
                # From C:, the same listing and the same join.
                self.assertEqual(screens["FROMC"][0].cells, listing.cells)
                self.assertEqual(screens["FROMC"][1].cells, joined.cells)

    def test_modeview_from_a(self):
        for size in SIZES:
            with self.subTest(floppy=f"{size}K"):
                d = self.dos[size][0]
                for tag in ("FROMA", "FROMC"):
                    self.assertEqual(d.rc(f"{tag}/MV"), 0, tag)
                    self.assertEqual(d.read(f"{tag}/MODE.TXT"), MODE3, tag)

    def test_image_is_unchanged(self):
        for size in SIZES:
            with self.subTest(floppy=f"{size}K"):
                name = f"CORV{size}.IMG"
                self.assertEqual(self.dos[size][1].read_bytes(), (DIST / name).read_bytes(), name)


if __name__ == "__main__":
    if not dos_packages(COMS):
        testmain.cannot_run("the floppy images are not built (CORVANE_DOSDIST off, or the DOS programs missing)")
    require_dosbox()
    sys.argv[1:] = REST
    testmain.run("DOS floppies under DOSBox")
