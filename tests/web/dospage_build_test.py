"""web/dospage.py, which makes the DOS page: it embeds the emulator package's
files only as pinned (web/emulator/dist.sha256), and the page's policy lets
exactly its own inline scripts and style run. On copies of the package's
files, so that a changed byte can be tried."""
import base64
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import sources
import testmain

SOURCE = Path(os.environ.get("SOURCE_DIR", ".")).resolve()
BUILD = Path(os.environ.get("BUILD_DIR", "build")).resolve()
WEB = SOURCE / "web"
PACKAGE = WEB / "emulator" / "node_modules" / "emulators"
FILES = ("emulators.js", "wdosbox.js", "wdosbox.wasm")
ESBUILD = WEB / "minify" / "node_modules" / "esbuild" / "bin" / "esbuild"


def b64sha(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


class DosPageBuild(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp())
        self.package = self.tmp / "emulators"
        (self.package / "dist").mkdir(parents=True)
        shutil.copy(PACKAGE / "package.json", self.package)
        for name in FILES:
            shutil.copy(PACKAGE / "dist" / name, self.package / "dist")
        # The page's script bundled from web/dos, as the build does (its code
        # page table left out: dospage.py only embeds the script).
        self.js = self.tmp / "dos.js"
        subprocess.run([str(ESBUILD), str(WEB / "dos" / "start.js"), "--bundle", "--format=esm", "--minify",
                        "--log-level=warning", f"--outfile={self.js}"], check=True)
        self.sums = self.tmp / "dist.sha256"
        shutil.copy(WEB / "emulator" / "dist.sha256", self.sums)
        self.com = self.tmp / "X.COM"
        self.com.write_bytes(b"\xb4\x4c\xcd\x21")
        self.mark = self.tmp / "DOSMARK.COM"
        self.mark.write_bytes(b"\xcd\x20")
        self.out = self.tmp / "dosbox.html"

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def make(self, dos_name="X.COM"):
        return subprocess.run([sys.executable, str(WEB / "dospage.py"), str(WEB / "dosbox.html.in"),
                               str(WEB / "dos.css"), str(self.js), str(self.package), str(self.sums), str(ESBUILD),
                               str(SOURCE / "common" / "cp437.h"), str(self.mark), "9.9.9", str(self.out),
                               f"{dos_name}={self.com}"], capture_output=True, text=True)

    def test_the_page_runs_its_own_scripts_and_nothing_else(self):
        r = self.make()
        self.assertEqual(r.returncode, 0, r.stderr)
        page = self.out.read_text()
        policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]+)"', page)[1]
        directives = dict(d.strip().split(" ", 1) for d in policy.split(";"))
        self.assertEqual(directives["default-src"], "'none'")
        self.assertEqual(re.findall(r"<script>(.*?)</script>", page, re.S), [], "no classic script inline")
        scripts = re.findall(r'<script type="module">(.*?)</script>', page, re.S)
        self.assertEqual(len(scripts), 1)
        # The parts: the package's two scripts, minified, which the page runs
        # as inline scripts, the DOS files and the mark program, in the
        # order and of the sizes the index gives.
        index = json.loads(re.search(r'id="dos-index">(.*?)</script>', page, re.S)[1])
        blob = gzip.decompress(base64.b64decode(re.search(r'id="dos-parts">(.*?)</script>', page, re.S)[1]))
        self.assertEqual([(kind, name) for kind, name, _ in index],
                         [("script", "emulators.js"), ("script", "wdosbox.js"), ("drive", "X.COM"),
                          ("mark", "DOSMARK.COM")])
        self.assertEqual(sum(size for *_, size in index), len(blob))
        parts, at = {}, 0
        for _, name, size in index:
            parts[name] = blob[at:at + size]
            at += size
        self.assertEqual((parts["X.COM"], parts["DOSMARK.COM"]), (self.com.read_bytes(), self.mark.read_bytes()))
        for name in ("emulators.js", "wdosbox.js"):
            scripts.append(parts[name].decode())
            self.assertNotIn(b"sourceMappingURL", parts[name])
        self.assertLess(len(parts["wdosbox.js"]), (PACKAGE / "dist" / "wdosbox.js").stat().st_size * 0.7, "minified")
        self.assertEqual(sorted(directives["script-src"].split()),
                         sorted([b64sha(x) for x in scripts] + ["'wasm-unsafe-eval'"]))
        style = re.search(r"<style>(.*?)</style>", page, re.S)[1]
        self.assertEqual(directives["style-src"], b64sha(style))
        self.assertEqual(directives["img-src"], "data:", "for the data:, icon alone")
        self.assertIn('<link rel="icon" href="data:,">', page)
        self.assertNotIn("sourceMappingURL", page)
        wasm = re.search(r'id="wdosbox-wasm">(.*?)</script>', page, re.S)[1]
        self.assertEqual(gzip.decompress(base64.b64decode(wasm)), (PACKAGE / "dist" / "wdosbox.wasm").read_bytes(),
                         "the WebAssembly, gzipped")
        # Code page 437 from common/cp437.h: the PC's glyphs for the control
        # bytes, then ASCII, the house at 7Fh and the standard upper half.
        table = json.loads(re.search(r'id="cp437">(.*?)</script>', page, re.S)[1])
        self.assertEqual(len(table), 256)
        self.assertEqual(table[0x20:0x7F] + table[0x80:], bytes([*range(0x20, 0x7F), *range(0x80, 0x100)]).decode("cp437"))
        self.assertEqual((table[1], table[0x1F], table[0x7F]), ("\u263a", "\u25bc", "\u2302"))

    def test_refused(self):
        def changed_byte():
            data = bytearray((self.package / "dist" / "wdosbox.wasm").read_bytes())
            data[len(data) // 2] ^= 1
            (self.package / "dist" / "wdosbox.wasm").write_bytes(data)

        def sums_short():
            self.sums.write_text("".join(self.sums.read_text().splitlines(keepends=True)[:2]))

        def script_ends_early():
            self.js.write_text(self.js.read_text() + "\n// </script>\n")

        cases = {
            "a changed byte in the WebAssembly": (changed_byte, "X.COM", "wdosbox.wasm is not the pinned file"),
            "a file missing from the sums": (sums_short, "X.COM", "must list emulators.js, wdosbox.js, wdosbox.wasm"),
            "a script holding </script": (script_ends_early, "X.COM", "holds </script"),
            "a DOS name that is not 8.3": (lambda: None, "LONGNAME1.COM", "is not an 8.3 DOS name"),
        }
        for label, (spoil, name, message) in cases.items():
            with self.subTest(label):
                self.tearDown()
                self.setUp()
                spoil()
                r = self.make(name)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(self.out.exists())


class InstalledLater(unittest.TestCase):
    """A copy of the sources configured without web/emulator/node_modules
    (esbuild in place), built; the package put in place as npm ci puts it (a
    new node_modules, package-lock.json untouched); the same cmake --build
    then makes the page."""

    def test_a_package_installed_after_configuring_is_noticed(self):
        if not (BUILD / "dos" / "DIRDOWN.COM").is_file():
            self.skipTest("the DOS programs are not built here, and the page is made of them")
        with tempfile.TemporaryDirectory() as t:
            src, build = Path(t) / "src", Path(t) / "build"
            sources.copy_tracked(SOURCE, src)
            (src / "web" / "minify" / "node_modules").symlink_to(WEB / "minify" / "node_modules")
            r = subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCORVANE_TESTS=OFF",
                                "-DCORVANE_BENCH=OFF"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("DOS page: not built", r.stdout)

            def build_all():
                r = subprocess.run(["cmake", "--build", build, "-j4"], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

            build_all()
            self.assertFalse((build / "web" / "dosbox.html").exists())
            installed = src / "web" / "emulator" / "node_modules" / "emulators"
            (installed / "dist").mkdir(parents=True)
            shutil.copy2(PACKAGE / "package.json", installed)
            for name in FILES:
                shutil.copy2(PACKAGE / "dist" / name, installed / "dist")
            build_all()
            self.assertTrue((build / "web" / "dosbox.html").is_file(), "the page, made by the second build")


if __name__ == "__main__":
    if not all((PACKAGE / "dist" / f).is_file() for f in FILES):
        testmain.cannot_run(f"the npm package emulators in {PACKAGE.parent} (tools/setup.sh)")
    if not ESBUILD.is_file():
        testmain.cannot_run(f"the npm package esbuild in {ESBUILD.parents[2]} (tools/setup.sh)")
    testmain.run("DOS page build")
