#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. build/: the native and DOS programs, unit tests and end-to-end tests
#      (DOS ones under DOSBox), through CTest;
#   2. build-asan/: the native programs and their tests again under
#      AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. clang-tidy and cppcheck on the sources;
#   4. each fuzz target for a few seconds.
# Missing tools are installed first (tools/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

# One test more than processors: the page and emulator tests wait on DOS's
# and the browser's own pace much of their time (the DOS page's on one core
# takes 61 s, on two 54).
jobs=$(($(nproc) + 1))
# Each step says when it began, in seconds from the start (bench/suite_time.sh
# reads them).
start=$SECONDS
step() { printf '\n== %s (at %d s)\n' "$*" $((SECONDS - start)); }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# CTest, with its summary kept for the closing count.
run_ctest() {
    ctest "$@" 2>&1 | tee -a "$log"
    return "${PIPESTATUS[0]}"
}

step "build and test (build/)"
cmake -S . -B build -G Ninja -DCORVANE_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build
run_ctest --test-dir build --output-on-failure -j "$jobs"

# The same checkout's second tree: only what the sanitizers change. The
# pages' WebAssembly and the tests of the sources' own scripts would be the
# same as in build/.
step "native tests under ASan and UBSan (build-asan/)"
cmake -S . -B build-asan -G Ninja -DCORVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DCORVANE_DOS=OFF -DCORVANE_BENCH=OFF \
    -DCORVANE_WEB=OFF -DCORVANE_SOURCE_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "clang-tidy and cppcheck"
tools/lint.sh build-asan

if [ -x fuzz/run.sh ]; then
    step "fuzz targets, briefly"
    fuzz/run.sh 5
fi

total=$(awk '/tests passed, .* tests failed out of/ {n += $NF} END {print n + 0}' "$log")
step "all tests passed"
echo "tests: $total passed, 0 failed, in $((SECONDS - start)) s"
