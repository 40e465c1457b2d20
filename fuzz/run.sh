#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each one for
# SECONDS (default 10) on a copy of its seed corpus, so that the corpus in the
# repository does not grow, as many at once as there are processors (each
# target is one process). Exits non-zero when a target finds a crash; its
# reproducer is kept in the run folder, whose path is printed.
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$root/build-fuzz"
seconds="${1:-10}"
cxx="${CXX:-clang++}"
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx (clang with libFuzzer) is needed" >&2; exit 2; }

if [ ! -f "$tree/CMakeCache.txt" ]; then
    CXX="$cxx" cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVANE_FUZZ=ON -DCORVANE_DOS=OFF -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$tree" --target fuzz_all >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")"
# One target, its status in its folder.
run_one() {
    local exe="$1" name="$2" args=()
    if [ -f "$exe.args" ]; then read -r -a args < "$exe.args"; fi
    local status=0
    "$exe" "${args[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$name/crashes/" "$work/$name/corpus" > "$work/$name/log" 2>&1 || status=$?
    echo "$status" > "$work/$name/status"
}
names=()
for exe in "$tree"/fuzz/bin/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    name="$(basename "$exe")"
    mkdir -p "$work/$name/corpus" "$work/$name/crashes"
    if [ -d "$root/fuzz/corpus/$name" ]; then cp -r "$root/fuzz/corpus/$name/." "$work/$name/corpus/"; fi
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    echo "fuzz: $name for ${seconds}s"
    run_one "$exe" "$name" &
    names+=("$name")
done
wait
failed=()
for name in "${names[@]}"; do
    if [ "$(cat "$work/$name/status")" = 0 ]; then
        echo "fuzz: $name:"
        grep -E '^stat::number_of_executed_units|^Done' "$work/$name/log" | tail -1 | sed 's/^/    /'
    else
        echo "fuzz: $name FAILED; log and reproducer in $work/$name" >&2
        grep -E 'check failed|ERROR|SUMMARY' "$work/$name/log" | head -5 >&2 || true
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    exit 1
fi
rm -rf "$work"
echo "fuzz: every target ran ${seconds}s with no crash"
