#!/usr/bin/env python3
"""Makes the one-file page: the template with its style, its script and the
WebAssembly (as base64) put inside, and the hashes of the script and the
style in the page's Content-Security-Policy, so that the page runs that
script, takes that style and nothing else.

The zip library (an ES module, checked against its SHA-256 sums file) goes
in front of the page's script inside a function of its own, its exports
as the properties of `clientZip`.

    inline.py TEMPLATE CSS JS WASM VERSION OUT ZIPLIB ZIPSUMS
"""
import base64
import hashlib
import re
import sys
from pathlib import Path


def zip_library(path, sums):
    """The module's text as a script: `const clientZip = (() => {...})();`."""
    data = Path(path).read_bytes()
    want = dict(reversed(line.split()) for line in Path(sums).read_text().splitlines() if line.strip())
    name = Path(path).name
    if hashlib.sha256(data).hexdigest() != want.get(name):
        sys.exit(f"inline.py: {path} is not the pinned {name} (its SHA-256 differs from {sums})")
    code = data.decode()
    m = re.search(r"export\s*\{([^}]*)\};?\s*$", code)
    if not m or "export" in code[:m.start()]:
        sys.exit(f"inline.py: {path} does not end with its one export list")
    exports = []
    for item in m[1].split(","):
        local, _, exported = (part.strip() for part in item.partition(" as "))
        exports.append(f"{exported or local}:{local}")
    return "const clientZip = (() => {" + code[:m.start()] + "\nreturn {" + ",".join(exports) + "};\n})();\n"


def main(template, css, js, wasm, version, out, ziplib, zipsums):
    page = Path(template).read_text()
    script = zip_library(ziplib, zipsums) + Path(js).read_text()
    style = Path(css).read_text()
    for name, text in (("script", script), ("style", style)):
        if f"</{name}" in text.lower():
            sys.exit(f"inline.py: {name} text holds </{name}, which would end its element")
    def digest(text):
        return "sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()

    parts = {
        "@STYLE@": style,
        "@SCRIPT@": script,
        "@SCRIPT_HASH@": digest(script),
        "@STYLE_HASH@": digest(style),
        "@WASM_BASE64@": base64.b64encode(Path(wasm).read_bytes()).decode(),
        "@VERSION@": version,
    }
    for key, value in parts.items():
        if page.count(key) != 1:
            sys.exit(f"inline.py: {template} must hold {key} once")
        page = page.replace(key, value)
    Path(out).write_text(page)
    print(f"{out}: {len(page.encode())} bytes, with {Path(wasm).stat().st_size} bytes of WebAssembly")


if __name__ == "__main__":
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    main(*sys.argv[1:])
