"""How the converter page is built when esbuild, which minifies its script
and style, is missing: a copy of the sources configured without
web/minify/node_modules says so and leaves the page out; esbuild put in
place as npm ci puts it (a new node_modules, package-lock.json untouched),
the same build folder then makes the page, byte for byte the page of this
build."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import sources
import testmain

SOURCE = Path(os.environ.get("SOURCE_DIR", ".")).resolve()
BUILD = Path(os.environ.get("BUILD_DIR", "build")).resolve()
MINIFY = SOURCE / "web" / "minify" / "node_modules"
ZIP = SOURCE / "web" / "zip" / "node_modules"
PAGE = BUILD / "web" / "dirdown.html"


class EsbuildInstalledLater(unittest.TestCase):
    def test_the_page_waits_for_esbuild_and_is_then_made(self):
        with tempfile.TemporaryDirectory() as t:
            src, build = Path(t) / "src", Path(t) / "build"
            sources.copy_tracked(SOURCE, src)
            shutil.copytree(ZIP, src / "web" / "zip" / "node_modules", symlinks=True)
            r = subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCORVANE_DOS=OFF",
                                "-DCORVANE_TESTS=OFF", "-DCORVANE_BENCH=OFF"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("web page: not built (needs the npm package esbuild in web/minify/node_modules", r.stdout)

            shutil.copytree(MINIFY, src / "web" / "minify" / "node_modules", symlinks=True)
            r = subprocess.run(["cmake", "--build", build, "--target", "web_page"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("Minifying web/page.js", r.stdout)
            self.assertEqual((build / "web" / "dirdown.html").read_bytes(), PAGE.read_bytes())


if __name__ == "__main__":
    if not PAGE.is_file():
        testmain.cannot_run(f"no {PAGE} (the page needs clang, wasm-ld, client-zip and esbuild)")
    if not (MINIFY / "esbuild").is_dir() or not (ZIP / "client-zip").is_dir():
        testmain.cannot_run(f"the npm packages esbuild in {MINIFY} and client-zip in {ZIP} (tools/setup.sh)")
    testmain.run("converter page build")
