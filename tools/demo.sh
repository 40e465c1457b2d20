#!/usr/bin/env bash
# The three programs at work on bundled sample data:
#   1. dirdown converts samples/CORVDR.DIR (a 2.0 dialing directory) and
#      dirlist shows both directories side by side;
#   2. under DOSBox, DIR lists a folder of sample files, DOTJOIN joins the
#      listing's names and extensions on the screen, and MODEVIEW reports the
#      text mode; the text screen is printed before and after;
#   3. the names of the browser page, the FreeDOS package and the floppy
#      images that the build made beside the programs.
# Missing tools are installed first (tools/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== dirdown: samples/CORVDR.DIR (2.0) into CORVDR11.DIR (1.1B)"
cp samples/CORVDR.DIR "$work/CORVDR.DIR"
# The key that the program waits for comes from a pipe here.
(cd "$work" && printf ' ' | "$root/build/dirdown" CORVDR.DIR CORVDR11.DIR | tr -d '\r')
echo
echo "== dirlist: the 2.0 directory"
build/dirlist "$work/CORVDR.DIR"
echo
echo "== dirlist: the converted 1.1B directory, same slots"
build/dirlist "$work/CORVDR11.DIR"

echo
if ! command -v dosbox >/dev/null; then
    echo "== DOSBox is not installed: 'sudo apt-get install dosbox' shows DOTJOIN and MODEVIEW"
    echo "   on a real DOS screen. The native part above ran all the same."
    exit 0
fi
echo "== under DOSBox: DIR, then DOTJOIN, then MODEVIEW"
PYTHONPATH=tests python3 tools/dos_demo.py "$root/build/dos" "$work/dos"

echo
echo "== also built"
[ -f build/web/dirdown.html ] && echo "   build/web/dirdown.html   the converter as one web page: open it in any browser"
[ -f build/web/dosbox.html ] && echo "   build/web/dosbox.html    the three DOS programs in DOSBox, in one offline web page"
[ -d build/dosdist ] && ls build/dosdist | grep -E '\.(ZIP|IMG)$' | sed 's|^|   build/dosdist/|'
true
