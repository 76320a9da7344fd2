#!/usr/bin/env bash
# Benchmark of the stub's two command-line jobs under Wine: "/extract:" into
# a folder and a silent install ("/s"), for a big package (a few hundred MB
# in a few thousand files) and a tiny one, with Wine's own start-up time
# (a program that does nothing) beside them. Prints seconds per run.
#
#   bash bench/run-install.sh [RUNS]        (default 3 runs of each)
#   RYX_BENCH_MB=300 RYX_BENCH_FILES=3000   size of the big package
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
RUNS=${1:-3}
MB=${RYX_BENCH_MB:-300}
FILES=${RYX_BENCH_FILES:-3000}
WINECTL="$ROOT/tests/harness/winectl.sh"

cmake --build "$BUILD" -j"$(nproc)" --target ryxstub ryxpack ryx_setuprec >/dev/null
bash "$WINECTL" "$BUILD" setup
eval "$(bash "$WINECTL" "$BUILD" env)"
export RYX_SETUP_EXIT=1
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }

WORK="$BUILD/bench-run"
rm -rf "$WORK"; mkdir -p "$WORK"

# A package around the recording setup utility: definition and payload.
make_package() {  # name files total_mb
  local name=$1 files=$2 mb=$3 stage="$WORK/$1-stage"
  mkdir -p "$stage/payload"
  cp "$BUILD/bin/ryx_setuprec.exe" "$stage/setup.exe"
  cat >"$stage/$name.xml" <<XML
<ryx_package version="2.0.1.0"><filename>$name.exe</filename>
<name><name_xlate lang="en">$name</name_xlate></name>
<installation><install><command>setup.exe</command></install></installation>
<sw_keys><sw_keys_and><sw_key name="$name"><sw_key_expectedpath>bench:$name</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
</ryx_package>
XML
  if [ "$files" -gt 0 ]; then
    # Half the files random (they stay as large as they are), half text-like
    # (they deflate well).
    local per=$(( mb * 1048576 / files )) i
    (yes "Ryx benchmark payload line with some repeated words in it" || true) | head -c "$per" >"$WORK/text.bin"
    for i in $(seq 0 $((files - 1))); do
      local dir="$stage/payload/d$((i % 50))"
      mkdir -p "$dir"
      if [ $((i % 2)) -eq 0 ]; then head -c "$per" /dev/urandom >"$dir/f$i.dat"; else cp "$WORK/text.bin" "$dir/f$i.dat"; fi
    done
    rm -f "$WORK/text.bin"
  else
    echo "tiny" >"$stage/payload/readme.txt"
  fi
  wine "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$BUILD/bin/ryxstub.exe")" \
    --out "$(winpath "$WORK/$name.exe")" "$(winpath "$stage")" >/dev/null 2>&1
  rm -rf "$stage"
}

seconds() {  # command...: wall time in seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

report() {  # label command...
  local label=$1; shift
  local times=() i
  for i in $(seq 1 "$RUNS"); do times+=("$("$@")"); done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  printf '%-34s min %7.2f s  median %7.2f s  (runs: %s)\n' "$label" \
    "$(echo "$sorted" | head -1)" "$(echo "$sorted" | sed -n "$(( (RUNS + 1) / 2 ))p")" "$(echo "${times[@]}")"
}

extract_once() {  # package
  local out="$WORK/out"; rm -rf "$out"; mkdir -p "$out"
  seconds wine "$WORK/$1.exe" "/extract:$(winpath "$out")"
}
install_once() { seconds wine "$WORK/$1.exe" /s; }
wine_once() { seconds wine "$BUILD/bin/ryx_setuprec.exe"; }

echo "building the packages (big: $MB MB in $FILES files)..."
make_package BenchBig "$FILES" "$MB"
make_package BenchTiny 0 0
ls -l "$WORK"/*.exe | awk '{printf "  %s  %d bytes\n", $9, $5}'

echo
report "wine start-up (empty program)" wine_once
report "tiny package: /extract:" extract_once BenchTiny
report "tiny package: silent install" install_once BenchTiny
report "big package: /extract:" extract_once BenchBig
report "big package: silent install" install_once BenchBig
rm -rf "$WORK"
