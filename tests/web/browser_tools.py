"""What a browser test needs before it starts: node, chromium, the pinned
puppeteer-core and the page it opens. A missing one is a skip, or a failure
under CI=true (testmain.cannot_run)."""
import os
import shutil
from pathlib import Path

import testmain

HERE = Path(__file__).resolve().parent


def require(what, found):
    if not found:
        testmain.cannot_run(f"{what} is missing (tools/setup.sh installs it)")


def node_and_chromium(page, made_by):
    """The node and chromium to run; page: the page to open, made_by: what
    the build needs to make it, for the message when it is missing."""
    node = shutil.which("node")
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    require("node", node)
    require("chromium", os.access(chromium, os.X_OK))
    require("puppeteer-core (npm ci --prefix tests/web)", (HERE / "node_modules" / "puppeteer-core").is_dir())
    require(f"the page {page} ({made_by})", page.is_file())
    return node, chromium
