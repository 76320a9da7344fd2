#!/usr/bin/env bash
# Package builder benchmark: the native ryxpack (scripts/build-host.sh), Info-ZIP
# zip -r and ryxpack.exe under Wine, each packing the reference payload of
# bench/make-payload.py at deflate level 6 (the default of all three), in
# interleaved runs; prints medians and the ratios. The native and the Wine
# package are checked to be the same bytes. Data lives in BUILD/bench-pack.
#
#   bash bench/run-pack.sh [RUNS]     (5 runs; build dir ./build or RYX_BUILD_DIR)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${RYX_BUILD_DIR:-$ROOT/build}")
RUNS=${1:-5}
WORK="$BUILD/bench-pack"
NATIVE="${RYX_HOST_BUILD_DIR:-$ROOT/build-host}/bin/ryxpack"
WINE=(bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine)

command -v zip >/dev/null && command -v taskset >/dev/null || bash "$ROOT/scripts/bootstrap.sh"
[ -f "$BUILD/CMakeCache.txt" ] || bash "$ROOT/scripts/bootstrap.sh"
bash "$ROOT/scripts/build-deps.sh" "$BUILD" >/dev/null
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target ryxpack ryxstub >/dev/null
bash "$ROOT/scripts/build-host.sh" >/dev/null
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" ensure >/dev/null 2>&1 </dev/null

winpath() { echo "Z:${1//\//\\}"; }
now() { date +%s.%N; }

mkdir -p "$WORK"
if [ ! -f "$WORK/reference.ready" ]; then
  echo "making the reference payload in $WORK/reference ..."
  rm -rf "$WORK/reference"
  python3 "$ROOT/bench/make-payload.py" reference "$WORK/reference" >/dev/null
  touch "$WORK/reference.ready"
fi
STAMP=2024-01-01T00:00:00

time_native() {
  rm -f "$WORK/native.exe"
  "$NATIVE" build --stub "$BUILD/bin/ryxstub.exe" --out "$WORK/native.exe" --time "$STAMP" \
    "$WORK/reference" >/dev/null
}
time_zip() {
  rm -f "$WORK/zip.zip"
  (cd "$WORK/reference" && zip -r -6 -q "$WORK/zip.zip" .)
}
# Pinned to one processor: what a single-processor pipeline gets.
time_native1() { taskset -c 0 bash -c "$(declare -f time_native); NATIVE='$NATIVE' BUILD='$BUILD' WORK='$WORK' STAMP='$STAMP' time_native"; }
time_zip1() { taskset -c 0 bash -c "$(declare -f time_zip); WORK='$WORK' time_zip"; }
time_wine() {
  rm -f "$WORK/wine.exe"
  "${WINE[@]}" "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$BUILD/bin/ryxstub.exe")" \
    --out "$(winpath "$WORK/wine.exe")" --time "$STAMP" "$(winpath "$WORK/reference")" \
    >/dev/null 2>&1 </dev/null
}

declare -A times
for run in $(seq 1 "$RUNS"); do
  for tool in native zip wine native1 zip1; do
    start=$(now)
    "time_$tool"
    times[$tool]+="$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f ", b - a }')"
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
native=$(echo "${times[native]}" | median)
zip=$(echo "${times[zip]}" | median)
wine=$(echo "${times[wine]}" | median)
native1=$(echo "${times[native1]}" | median)
zip1=$(echo "${times[zip1]}" | median)

files=$(find "$WORK/reference" -type f | wc -l)
megabytes=$(du -sm --apparent-size "$WORK/reference" | cut -f1)
echo "machine: $(nproc) processors; reference payload: $files files, $megabytes MB; level 6;" \
     "$RUNS runs each, medians"
printf '%-36s %10s %10s %12s\n' "" "median s" "ratio" "output MB"
row() { printf '%-36s %10.2f %10.2f %12.1f\n' "$1" "$2" "$(awk -v a="$2" -v b="$native" 'BEGIN { print a / b }')" \
          "$(awk -v s="$(stat -c %s "$3")" 'BEGIN { print s / 1000000 }')"; }
row "ryxpack build (native)" "$native" "$WORK/native.exe"
row "zip -r -6 (Info-ZIP, native)" "$zip" "$WORK/zip.zip"
row "ryxpack.exe build (Wine)" "$wine" "$WORK/wine.exe"
row "ryxpack build (native, 1 processor)" "$native1" "$WORK/native.exe"
row "zip -r -6 (1 processor)" "$zip1" "$WORK/zip.zip"
echo "native ryxpack against zip -r: $(awk -v a="$zip" -v b="$native" 'BEGIN { printf "%.2f", a / b }') times as fast"
echo "on one processor, native ryxpack against zip -r: $(awk -v a="$zip1" -v b="$native1" 'BEGIN { printf "%.2f", a / b }') times as fast"
echo "native ryxpack against ryxpack.exe under Wine: $(awk -v a="$wine" -v b="$native" 'BEGIN { printf "%.2f", a / b }') times as fast"
if cmp -s "$WORK/native.exe" "$WORK/wine.exe"; then echo "native and Wine packages identical: yes"; else echo "native and Wine packages identical: NO"; fi
