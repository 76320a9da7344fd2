#!/usr/bin/env bash
# Archive benchmark: builds two packages with ryxpack (a few hundred MB in a
# few thousand files; 50,000 small files), then times the directory open and
# ExtractAll (under Wine) next to Info-ZIP unzip (native Linux) on the same
# file. All data lives in the build folder (BUILD/bench-archive), never in the
# source tree. Usage: bench/run-archive.sh [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${1:-${RYX_BUILD_DIR:-$ROOT/build}}")
WORK="$BUILD/bench-archive"
WINE=(bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine)
cmake --build "$BUILD" -j"$(nproc)" --target ryxpack ryxzip_bench >/dev/null
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" ensure >/dev/null 2>&1 </dev/null

winpath() { echo "Z:${1//\//\\}"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
bytes_in() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

mkdir -p "$WORK"
if [ ! -f "$WORK/inputs.ready" ]; then
  echo "making input files in $WORK ..."
  python3 - "$WORK" <<'PY'
import os, random, shutil, sys
work = sys.argv[1]
rng = random.Random(3)
def fill(folder, count, size_of):
    shutil.rmtree(folder, ignore_errors=True)
    for i in range(count):
        sub = os.path.join(folder, "d%03d" % (i % 97))
        os.makedirs(sub, exist_ok=True)
        size = size_of(i)
        if i % 2:  # incompressible half
            data = os.urandom(size)
        else:      # text-like half
            line = ("record %d value %d status ok\n" % (i, rng.randrange(10**6))).encode()
            data = (line * (size // len(line) + 1))[:size]
        with open(os.path.join(sub, "f%05d.dat" % i), "wb") as f:
            f.write(data)
fill(os.path.join(work, "large"), 3000, lambda i: 20000 + (i * 7919) % 180000)
fill(os.path.join(work, "small"), 50000, lambda i: 200 + (i * 131) % 1800)
PY
  touch "$WORK/inputs.ready"
fi

for set in large small; do
  pkg="$WORK/$set.exe"
  start=$(now)
  "${WINE[@]}" "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$BUILD/bin/ryxstub.exe")" \
    --out "$(winpath "$pkg")" "$(winpath "$WORK/$set")" >/dev/null 2>&1 </dev/null
  echo "== $set: $(find "$WORK/$set" -type f | wc -l) files, $(( $(stat -c %s "$pkg") / 1000000 )) MB package," \
       "built by ryxpack in $(since "$start") s"
  rm -rf "$WORK/out-$set" "$WORK/unzip-$set"
  # Through a file: Wine's helper processes keep an inherited stdout open,
  # which would hold up a pipe reading this script's output.
  "${WINE[@]}" "$BUILD/bin/ryxzip_bench.exe" "$(winpath "$pkg")" "$(winpath "$WORK/out-$set")" \
    >"$WORK/$set.txt" 2>&1 </dev/null || true
  cat "$WORK/$set.txt"
  start=$(now)
  unzip -q -o "$pkg" -d "$WORK/unzip-$set" 2>/dev/null || true  # it warns about the image in front
  took=$(since "$start")
  echo "unzip (native)     $took s, $(awk -v b="$(bytes_in "$WORK/unzip-$set")" -v t="$took" \
       'BEGIN { printf "%.1f", b / 1e6 / t }') MB/s"
  if diff -rq "$WORK/out-$set" "$WORK/unzip-$set" >/dev/null; then
    echo "outputs            identical"
  else
    echo "outputs            DIFFER"
  fi
  rm -rf "$WORK/out-$set" "$WORK/unzip-$set"
done
