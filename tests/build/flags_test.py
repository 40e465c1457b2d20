"""The DOS programs and the page's WebAssembly are built with their own
flags only: a build configured with a distribution's flags in the
environment makes the same .COM and .wasm bytes as the plain build under
test. Each case configures a tree of its own and builds those targets only."""
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import testmain

SOURCE_DIR = Path(os.environ.get("SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("BUILD_DIR", SOURCE_DIR / "build"))
PROGRAMS = ["DIRDOWN", "DOTJOIN", "MODEVIEW"]
WASM = BUILD_DIR / "web" / "dirdown.wasm"


def dpkg_flags():
    """What dpkg-buildflags exports, with CPPFLAGS folded into the compile
    flags as debhelper's cmake build does (CMake itself reads no CPPFLAGS)."""
    out = subprocess.run(["dpkg-buildflags", "--export=sh"], capture_output=True, text=True, check=True).stdout
    env = {}
    for line in out.splitlines():
        name, _, value = line.removeprefix("export ").partition("=")
        env[name] = shlex.split(value)[0] if value else ""
    env["CXXFLAGS"] = f"{env.get('CXXFLAGS', '')} {env.get('CPPFLAGS', '')}".strip()
    return env


class DistributionFlags(unittest.TestCase):
    def build(self, label, env, *cmake_args):
        tree = Path(tempfile.mkdtemp(prefix=f"flags-{label}-", dir=BUILD_DIR))
        self.addCleanup(shutil.rmtree, tree, ignore_errors=True)
        full_env = dict(os.environ, **env)
        configure = ["cmake", "-S", str(SOURCE_DIR), "-B", str(tree), "-G", "Ninja", "-DCORVANE_TESTS=OFF",
                     "-DCORVANE_BENCH=OFF", "-DCORVANE_DOSDIST=OFF", *cmake_args]
        r = subprocess.run(configure, env=full_env, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        targets = [f"{p}.elf" for p in PROGRAMS] + (["web_page"] if WASM.exists() else [])
        r = subprocess.run(["cmake", "--build", str(tree), "-j", "2", "--target", *targets], env=full_env,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for p in PROGRAMS:
            self.assertEqual((tree / "dos" / f"{p}.COM").read_bytes(), (BUILD_DIR / "dos" / f"{p}.COM").read_bytes(),
                             f"{label}: {p}.COM differs from the plain build's")
        if WASM.exists():
            self.assertEqual((tree / "web" / "dirdown.wasm").read_bytes(), WASM.read_bytes(),
                             f"{label}: dirdown.wasm differs from the plain build's")

    def test_cf_protection_and_a_debug_build_type(self):
        # Ubuntu's GCC turns -fcf-protection on by default; -m16 refuses it.
        self.build("cf", {"CXXFLAGS": "-fcf-protection -fstack-clash-protection", "LDFLAGS": "-Wl,-z,now",
                          "ASMFLAGS": "-fcf-protection"},
                   "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g3 -DCORVANE_NO_SUCH_MACRO")

    def test_dpkg_buildflags(self):
        if not shutil.which("dpkg-buildflags"):
            testmain.cannot_run("dpkg-buildflags is not installed (apt-get install dpkg-dev)")
        self.build("dpkg", dpkg_flags(), "-DCMAKE_BUILD_TYPE=None")


if __name__ == "__main__":
    for p in PROGRAMS:
        if not (BUILD_DIR / "dos" / f"{p}.COM").exists():
            raise SystemExit(f"{BUILD_DIR}/dos/{p}.COM was not built")
    testmain.run("build flags")
