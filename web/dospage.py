#!/usr/bin/env python3
"""Makes the DOS page, one file: the template with its style, its script,
the emulator package's two scripts, DOSBox's WebAssembly (gzip, then base64:
the page expands it with the browser's DecompressionStream) and the DOS
files (base64, in a JSON data block) put inside, and the hashes of the
scripts and the style in the page's Content-Security-Policy.

The package's files are embedded only when their SHA-256 is the one listed
in SUMS (taken from the tarball that the lockfile's integrity hash pins).

    dospage.py TEMPLATE CSS JS PACKAGE_DIR SUMS VERSION OUT DOSNAME=PATH...
"""
import base64
import gzip
import hashlib
import json
import re
import sys
from pathlib import Path

PACKAGE_FILES = ("emulators.js", "wdosbox.js", "wdosbox.wasm")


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


def script_text(name, data):
    text = data.decode()
    # A source-map comment would have the browser's developer tools ask for
    # a file beside the page.
    text = re.sub(r"\n//# sourceMappingURL=\S+\s*$", "\n", text)
    low = text.lower()
    for bad in ("</script", "<!--", "<script"):
        if bad in low:
            fail(f"{name} holds {bad}, which would change how its element is parsed")
    return text


def main(template, css, js, package, sums, version, out, *dos_files):
    emulators_version, files = checked_package(package, sums)
    style = Path(css).read_text()
    scripts = {
        "SCRIPT": script_text(js, Path(js).read_bytes()),
        "EMULATORS_JS": script_text("emulators.js", files["emulators.js"]),
        "WDOSBOX_JS": script_text("wdosbox.js", files["wdosbox.js"]),
    }
    if "</style" in style.lower():
        fail("the style holds </style, which would end its element")
    dos = {}
    for item in dos_files:
        name, _, path = item.partition("=")
        if not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", name):
            fail(f"{name} is not an 8.3 DOS name in capitals")
        dos[name] = base64.b64encode(Path(path).read_bytes()).decode()
    parts = {
        **scripts,
        "STYLE": style,
        "STYLE_HASH": digest(style).strip("'"),
        "SCRIPT_HASHES": " ".join(digest(t) for t in scripts.values()),
        # mtime 0: the same package makes the same page.
        "WDOSBOX_WASM": base64.b64encode(gzip.compress(files["wdosbox.wasm"], 9, mtime=0)).decode(),
        "DOS_FILES": json.dumps(dos),
        "VERSION": version,
        "EMULATORS_VERSION": emulators_version,
    }
    page = Path(template).read_text()
    for key in parts:
        if page.count(f"@{key}@") != 1:
            fail(f"{template} must hold @{key}@ once")
    # One pass over the template: a placeholder inside an inserted text stays as it is.
    page = re.sub(r"@([A-Z_]+)@", lambda m: parts.get(m[1], m[0]), page)
    Path(out).write_text(page)
    size = len(page.encode())
    print(f"{out}: {size} bytes, with {len(files['wdosbox.wasm'])} bytes of DOSBox WebAssembly "
          f"in {len(parts['WDOSBOX_WASM'])} of gzip as base64")


if __name__ == "__main__":
    if len(sys.argv) < 9:
        sys.exit(__doc__)
    main(*sys.argv[1:])
