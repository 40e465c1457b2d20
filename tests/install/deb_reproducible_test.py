"""The same sources give the same .deb, byte for byte: two fresh build trees
at different paths, built seconds apart (the second under umask 002), with
no SOURCE_DATE_EPOCH from outside, make identical packages.

cpack itself runs under umask 022 in both: the DEB generator copies the mode
of its three temporary member files into the ar headers (packaging/README.md)."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import testmain
from common import SOURCE

p = argparse.ArgumentParser()
p.add_argument("--generator", required=True)
p.add_argument("--cxx", required=True)
p.add_argument("--dos", required=True)
ARGS, REST = p.parse_known_args()


def build_deb(tree, build_umask):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    old = os.umask(build_umask)
    try:
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tree), "-G", ARGS.generator,
                        f"-DCMAKE_CXX_COMPILER={ARGS.cxx}", f"-DCORVANE_DOS={ARGS.dos}",
                        "-DCORVANE_TESTS=OFF", "-DCORVANE_BENCH=OFF"],
                       check=True, capture_output=True, env=env)
        subprocess.run(["cmake", "--build", str(tree)], check=True, capture_output=True, env=env)
    finally:
        os.umask(old)
    old = os.umask(0o022)
    try:
        r = subprocess.run(["cpack", "-G", "DEB", "--config", "CPackConfig.cmake"], cwd=tree,
                           capture_output=True, text=True, env=env)
    finally:
        os.umask(old)
    assert r.returncode == 0, r.stdout + r.stderr
    debs = list(tree.glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


class Reproducible(unittest.TestCase):
    def test_two_fresh_trees_make_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            first = build_deb(Path(tmp) / "one", 0o022)
            second = build_deb(Path(tmp) / "elsewhere" / "two", 0o002)
            self.assertEqual(first.name, second.name)
            a, b = first.read_bytes(), second.read_bytes()
            if a != b and shutil.which("diffoscope"):
                subprocess.run(["diffoscope", str(first), str(second)])
            self.assertEqual(hashlib.sha256(a).hexdigest(), hashlib.sha256(b).hexdigest(),
                             "the two .debs differ")


if __name__ == "__main__":
    sys.argv[1:] = REST
    testmain.run("deb reproducible")
