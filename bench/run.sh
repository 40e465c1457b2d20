#!/usr/bin/env bash
# Prints the table of speed and size figures, each beside its goal.
#
#   bench/run.sh [N] [--dos-page-before PAGE]
#       N alternated wall-time runs of each command (default 200); PAGE, the
#       DOS page of an earlier build, measured beside build/web/dosbox.html
#
# Builds a Release tree in build-bench/ first (configuring it when it is not
# there yet). Needs valgrind, strace, python3 and, for the convert_entry
# figure, Google Benchmark (libbenchmark-dev). The .COM sizes are read from
# build/dos/, made by the main build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$root/build-bench"

for tool in cmake ninja valgrind strace python3 cp; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed and not installed" >&2; exit 2; }
done

if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(dirdown)
known="$(cmake --build "$tree" --target help)"
for t in empty_main convert_bench dirdown_static; do
    grep -q "^$t:" <<<"$known" && targets+=("$t")
done
cmake --build "$tree" --target "${targets[@]}" >/dev/null

exec python3 "$root/bench/bench.py" --tree "$tree" --root "$root" --runs "${1:-200}" "${@:2}"
