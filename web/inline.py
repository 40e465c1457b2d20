#!/usr/bin/env python3
"""Makes the one-file page: the template with its style, its script and the
WebAssembly (as base64) put inside, and the hashes of the script and the
style in the page's Content-Security-Policy, so that the page runs that
script, takes that style and nothing else.

    inline.py TEMPLATE CSS JS WASM VERSION OUT
"""
import base64
import hashlib
import sys
from pathlib import Path


def main(template, css, js, wasm, version, out):
    page = Path(template).read_text()
    script = Path(js).read_text()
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
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
