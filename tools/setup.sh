#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need that is missing.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ binutils python3      # build
    googletest libgtest-dev libgmock-dev        # unit tests
    libbenchmark-dev valgrind strace hyperfine  # bench/
    dosbox mtools dosfstools                    # DOS programs under DOSBox
    e2fsprogs util-linux man-db                 # chattr, unshare, man -l
    clang libclang-rt-14-dev clang-tidy cppcheck clang-format  # fuzzing, sanitizers, linters
    xvfb xdotool imagemagick tmux               # tests that type: DOSBox in a window, a terminal
    lld chromium                                # the WebAssembly page and its browser tests
    groff zip unzip lintian                     # DOS manuals, DOS packages, the .deb's checks
    libxlsxwriter-dev pkg-config                # dirlist --xlsx
    python3-openpyxl libreoffice-calc-nogui python3-uno  # readers of the workbooks in the tests
)
# Node and npm for the browser tests, unless a node of another origin is here.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"; } >/tmp/corvane-setup.log 2>&1; then
        echo "setup: apt-get failed (see /tmp/corvane-setup.log); going on with what is installed"
        tail -5 /tmp/corvane-setup.log || true
    fi
fi

# Node modules pinned by a lockfile, each folder's only when its lockfile has
# changed since its last install:
#   tests/web     puppeteer-core for the browser tests (it drives the system's
#                 chromium and downloads no browser);
#   web/emulator  the npm package emulators: DOSBox and DOSBox-X as
#                 WebAssembly, for the DOS page and the DOSBox-X tests;
#   web/zip       the npm package client-zip, which the converter page
#                 makes its workbooks with;
#   web/minify    the npm package esbuild, which minifies the converter
#                 page's script and style when the page is built.
npm_ci() {
    local dir="$(dirname "$0")/../$1"
    command -v npm >/dev/null 2>&1 || return 0
    cmp -s "$dir/package-lock.json" "$dir/node_modules/.setup-lock.json" && return 0
    echo "setup: npm ci in $1"
    if (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >/tmp/corvane-npm.log 2>&1; then
        cp "$dir/package-lock.json" "$dir/node_modules/.setup-lock.json"
    else
        echo "setup: npm ci failed in $1 (see /tmp/corvane-npm.log); going on without those modules"
        tail -5 /tmp/corvane-npm.log || true
    fi
}
npm_ci tests/web
npm_ci web/emulator
npm_ci web/zip
npm_ci web/minify
