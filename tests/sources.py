"""A copy of the checkout's tracked files, for tests that configure and
build the sources afresh (without the node_modules that tools/setup.sh
installs beside them)."""
import shutil
import subprocess
from pathlib import Path


def copy_tracked(source: Path, dest: Path):
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=source, capture_output=True, check=True)
    for name in listed.stdout.decode().split("\0"):
        if name and (source / name).is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, dest / name)
