"""What a browser test needs before it starts: node, chromium, the pinned
puppeteer-core and the page it opens. A missing one is a skip, or a failure
under CI=true (testmain.cannot_run)."""
import json
import os
import shutil
import subprocess
import sys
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


def run_plan(node, script, plan, tmp, timeout):
    """Runs the node script on plan (written to tmp/plan.json; its
    "results" names the file the script writes) and returns those results,
    once the script has ended well; prints the browser it drove."""
    (tmp / "plan.json").write_text(json.dumps(plan))
    r = subprocess.run([node, str(HERE / script), str(tmp / "plan.json")], capture_output=True, text=True,
                       timeout=timeout)
    assert r.returncode == 0, r.stdout + r.stderr
    results = json.loads(Path(plan["results"]).read_text())
    print(f"browser: {results['browser']}", file=sys.stderr)
    return results
