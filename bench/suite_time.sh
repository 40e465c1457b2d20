#!/usr/bin/env bash
# The suite's time on two cores, beside its goal: `CI=true tools/test.sh` in a
# fresh clone of HEAD (nothing built; tools/setup.sh's npm ci as on CI),
# pinned to two cores, then the time of each of its steps and of the whole.
#
#   bench/suite_time.sh [CORES]    (taskset's list, default 0,1)
#
# Only committed work is measured. The machine's other load counts too:
# run it on a quiet machine for a figure to compare.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="${1:-0,1}"
goal=180
work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-suite.XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/src"
echo "suite: $(git -C "$work/src" log -1 --format='%h %s' | cut -c1-72)"
echo "suite: CI=true taskset -c $cores tools/test.sh ($(taskset -c "$cores" nproc) processors)"
begin=$SECONDS
if ! (cd "$work/src" && CI=true taskset -c "$cores" tools/test.sh) > "$work/log" 2>&1; then
    tail -40 "$work/log"
    echo "suite: failed; nothing measured" >&2
    exit 1
fi
whole=$((SECONDS - begin))
# The steps' starts ("== STEP (at N s)"), the ends of the CTest runs, and the
# slowest tests of each tree.
awk -v whole="$whole" -v goal="$goal" '
    /^== .* \(at [0-9]+ s\)$/ {
        at = $0; sub(/.*\(at /, "", at); sub(/ s\)$/, "", at)
        name = $0; sub(/^== /, "", name); sub(/ \(at [0-9]+ s\)$/, "", name)
        if (n) time[n] = at - start[n]
        n++; step[n] = name; start[n] = at
        tree = name ~ /ASan/ ? "build-asan" : "build"
    }
    /Test +#[0-9]+: / && / sec$/ { tests[tree " " $4] = $(NF - 1) }
    /^Total Test time/ { ctest[tree] = $(NF - 1) }
    END {
        setup = whole - start[n]
        printf "%-50s %8s\n", "step", "seconds"
        printf "%-50s %8d\n", "tools/setup.sh (npm ci in four folders)", setup
        for (i = 1; i < n; i++) printf "%-50s %8d\n", step[i], time[i]
        for (t in ctest) printf "%-50s %8.0f\n", "  of which CTest in " t, ctest[t]
        printf "%-50s %8d   goal <= %d: %s\n", "the whole suite", whole, goal, whole <= goal ? "met" : "NOT met"
        print ""
        print "the slowest tests (seconds):"
        cmd = "sort -k3 -rn | head -8"
        for (k in tests) printf "  %-40s %8.2f\n", k, tests[k] | cmd
        close(cmd)
    }' "$work/log"
