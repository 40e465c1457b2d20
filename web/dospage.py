#!/usr/bin/env python3
"""Makes the DOS page, one file: the template with its style, its script,
DOSBox's WebAssembly (gzip, then base64: the page expands it with the
browser's DecompressionStream while it compiles it), the parts (the emulator
package's two scripts, minified by esbuild, the DOS files and the page's mark
program, one after another, gzipped, then base64; their names and sizes in a
JSON index), code page 437 (from common/cp437.h) and the hashes of the
page's script, of the two package scripts and of the style in the page's
Content-Security-Policy.

The package's files are used only when their SHA-256 is the one listed in
SUMS (taken from the tarball that the lockfile's integrity hash pins).

    dospage.py TEMPLATE CSS JS PACKAGE_DIR SUMS ESBUILD CP437_H MARK VERSION OUT DOSNAME=PATH...
"""
import base64
import gzip
import hashlib
import json
import re
import subprocess
import sys
from pathlib import Path

PACKAGE_FILES = ("emulators.js", "wdosbox.js", "wdosbox.wasm")
PACKAGE_SCRIPTS = ("emulators.js", "wdosbox.js")


def fail(message):
    sys.exit(f"dospage.py: {message}")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def checked_package(package, sums):
    """The package's version and its three files, each as listed in SUMS."""
    want = {}
    for line in Path(sums).read_text().splitlines():
        value, name = line.split()
        want[name] = value
    if sorted(want) != sorted(PACKAGE_FILES):
        fail(f"{sums} must list {', '.join(PACKAGE_FILES)}")
    files = {}
    for name in PACKAGE_FILES:
        data = (Path(package) / "dist" / name).read_bytes()
        if hashlib.sha256(data).hexdigest() != want[name]:
            fail(f"{package}/dist/{name} is not the pinned file (SHA-256 differs from {sums}); "
                 "run tools/setup.sh (npm ci in web/emulator)")
        files[name] = data
    version = json.loads((Path(package) / "package.json").read_text())["version"]
    return version, files


def minified(esbuild, name, data):
    """A package script through esbuild --minify (its source-map comment goes
    too, which would have the developer tools ask for a file beside the page)."""
    r = subprocess.run([esbuild, "--minify", "--log-level=warning", f"--sourcefile={name}"], input=data,
                       capture_output=True)
    if r.returncode != 0:
        fail(f"esbuild could not minify {name}: {r.stderr.decode(errors='replace')}")
    return checked_script(name, r.stdout.decode())


def checked_script(name, text):
    # Inline or inserted, each must stay one script element.
    low = text.lower()
    for bad in ("</script", "<!--", "<script"):
        if bad in low:
            fail(f"{name} holds {bad}, which would change how its element is parsed")
    return text


def cp437_table(header):
    """The 256 characters of code page 437 as common/cp437.h has them."""
    text = Path(header).read_text()

    def block(name):
        body = re.search(rf"{name}\[\] =(.*?);", text, re.S)[1]
        chars = "".join(re.findall(r'u"((?:[^"\\]|\\.)*)"', body))
        return re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m[1], 16)), chars)

    upper, control = block("kUpper"), block("kControl")
    delete = re.search(r"kDelete = u'(.)'", text)[1]
    if len(upper) != 128 or len(control) != 32:
        fail(f"{header}: the tables are not 128 and 32 characters")
    return control + "".join(map(chr, range(0x20, 0x7F))) + delete + upper


def main(template, css, js, package, sums, esbuild, cp437_h, mark, version, out, *dos_files):
    emulators_version, files = checked_package(package, sums)
    style = Path(css).read_text()
    script = checked_script(js, Path(js).read_text())
    package_scripts = {name: minified(esbuild, name, files[name]) for name in PACKAGE_SCRIPTS}
    if "</style" in style.lower():
        fail("the style holds </style, which would end its element")
    # The parts, in the order the page takes them: [kind, name, size].
    index, blob = [], b""
    for name, text in package_scripts.items():
        data = text.encode()
        index.append(["script", name, len(data)])
        blob += data
    for item in dos_files:
        name, _, path = item.partition("=")
        if not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", name):
            fail(f"{name} is not an 8.3 DOS name in capitals")
        data = Path(path).read_bytes()
        index.append(["drive", name, len(data)])
        blob += data
    data = Path(mark).read_bytes()
    index.append(["mark", "DOSMARK.COM", len(data)])
    blob += data
    parts = {
        "SCRIPT": script,
        "STYLE": style,
        "STYLE_HASH": digest(style).strip("'"),
        "SCRIPT_HASHES": " ".join(digest(t) for t in [script, *package_scripts.values()]),
        # mtime 0: the same package makes the same page.
        "WDOSBOX_WASM": base64.b64encode(gzip.compress(files["wdosbox.wasm"], 9, mtime=0)).decode(),
        "PARTS": base64.b64encode(gzip.compress(blob, 9, mtime=0)).decode(),
        # \u003c: no < in a data block.
        "PARTS_INDEX": json.dumps(index),
        "CP437": json.dumps(cp437_table(cp437_h)).replace("<", "\\u003c"),
        "VERSION": version,
        "EMULATORS_VERSION": emulators_version,
    }
    page = Path(template).read_text()
    for key in parts:
        if page.count(f"@{key}@") != 1:
            fail(f"{template} must hold @{key}@ once")
    # One pass over the template: a placeholder inside an inserted text stays as it is.
    page = re.sub(r"@([A-Z0-9_]+)@", lambda m: parts.get(m[1], m[0]), page)
    Path(out).write_text(page)
    size = len(page.encode())
    print(f"{out}: {size} bytes, with {len(files['wdosbox.wasm'])} bytes of DOSBox WebAssembly "
          f"in {len(parts['WDOSBOX_WASM'])} of gzip as base64 and {len(blob)} bytes of parts "
          f"in {len(parts['PARTS'])}")


if __name__ == "__main__":
    if len(sys.argv) < 12:
        sys.exit(__doc__)
    main(*sys.argv[1:])
