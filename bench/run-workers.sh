#!/usr/bin/env bash
# ExtractAll of the benchmark packages with each worker count in turn, under
# Wine: the figures the stub's worker count is chosen from. Runs of the
# counts are interleaved; prints the median of ExtractAll's own time
# (bench/archive_bench.cpp) per count and package, with the fastest marked.
# Uses the packages bench/run-compare.sh made (run it once first).
#
#   bash bench/run-workers.sh [RUNS] [COUNTS] [PACKAGES]
#       default 5 runs; counts 1 2 4 5 6 8 10 12 15; packages "reference small"
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${RYX_BUILD_DIR:-$ROOT/build}")
RUNS=${1:-5}
COUNTS=${2:-1 2 4 5 6 8 10 12 15}
PACKAGES=${3:-reference small}
WORK="$BUILD/bench-compare"
WINECTL="$ROOT/tests/harness/winectl.sh"
for p in $PACKAGES; do
  [ -f "$WORK/$p.exe" ] || { echo "no $WORK/$p.exe: run bench/run-compare.sh first" >&2; exit 1; }
done
cmake --build "$BUILD" -j"$(nproc)" --target ryxzip_bench >/dev/null
bash "$WINECTL" "$BUILD" setup >/dev/null
eval "$(bash "$WINECTL" "$BUILD" env)"
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }

results="$WORK/workers-runs.txt"
: >"$results"
for round in $(seq 0 "$RUNS"); do
  for p in $PACKAGES; do
    for n in $COUNTS; do
      out="$WORK/out-workers"
      rm -rf "$out"
      sync; sleep 0.5
      # Through a file: Wine's helper processes keep an inherited stdout open.
      RYX_BENCH_WORKERS=$n wine "$BUILD/bin/ryxzip_bench.exe" "$(winpath "$WORK/$p.exe")" \
        "$(winpath "$out")" >"$WORK/workers-one.txt" 2>&1 </dev/null ||
        { cat "$WORK/workers-one.txt" >&2; exit 1; }
      seconds=$(sed -n 's/^ExtractAll *\([0-9.]*\) s.*/\1/p' "$WORK/workers-one.txt")
      # The first round warms the caches.
      [ "$round" -gt 0 ] && echo "$p $n $seconds" >>"$results"
    done
  done
done
rm -rf "$WORK/out-workers"
python3 - "$results" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    package, count, seconds = line.split()
    runs[(package, int(count))].append(float(seconds))
for package in sorted({p for p, _ in runs}):
    medians = {n: statistics.median(t) for (p, n), t in runs.items() if p == package}
    best = min(medians, key=medians.get)
    print("%s: ExtractAll, median s of %d runs" % (package, len(runs[(package, best)])))
    for n in sorted(medians):
        print("  %2d workers %7.3f%s" % (n, medians[n], "  fastest" if n == best else ""))
PY
