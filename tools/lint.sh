#!/usr/bin/env bash
# clang-format (.clang-format), clang-tidy (.clang-tidy) and cppcheck
# (tools/cppcheck-suppressions.txt) on the project's sources. Takes a native
# build tree with compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-asan}
[ -f "$tree/compile_commands.json" ] || { echo "lint: no $tree/compile_commands.json"; exit 1; }

# Every C++ file of the tree, tests included, in the house style.
mapfile -t formatted < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#formatted[@]} files"
clang-format --dry-run -Werror "${formatted[@]}"

# Program and platform sources of the native build.
mapfile -t sources < <(git ls-files '*.cpp' | grep -v -E '^(tests|fuzz|bench)/|^platform/dos/')
echo "clang-tidy: ${#sources[@]} files"
clang-tidy -p "$tree" --quiet "${sources[@]}" 2>/dev/null

# cppcheck also reads the DOS layer, which clang-tidy cannot compile natively.
mapfile -t all < <(git ls-files '*.cpp' '*.h' | grep -v -E '^(tests|fuzz|bench)/')
echo "cppcheck: ${#all[@]} files"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ --enable=warning,performance,portability \
    --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt -I . "${all[@]}"
echo "lint: clean"
