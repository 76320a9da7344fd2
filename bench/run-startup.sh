#!/usr/bin/env bash
# Where a tiny package's run spends its time under Wine: a silent install
# ("/s") of a package whose utility does nothing, and "/extract:" into a
# missing folder (the directory open and no more), next to the NSIS
# installer doing the same work as the install and an empty NSIS installer,
# all without a display as a deployment tool starts them, Wine's desktop kept
# up (bench/desktop_keeper.cpp). With OTHER_STUB (another build of
# ryxstub.exe, such as the one before a change) the same package built on it
# is timed in the same rounds. Then the libraries one silent install loads
# (Wine's loaddll trace), in the order they load. Every run's exit code and
# the utility's report are checked (bench/startup.py).
#
#   bash bench/run-startup.sh [RUNS] [OTHER_STUB]     (default 21 rounds)
#
# Uses the NSIS installers bench/run-compare.sh made (run it once first).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${RYX_BUILD_DIR:-$ROOT/build}")
RUNS=${1:-21}
OTHER=${2:+$(realpath -m "$2")}
COMPARE="$BUILD/bench-compare"
WORK="$BUILD/bench-startup"
WINECTL="$ROOT/tests/harness/winectl.sh"
for f in nsis-tiny.exe nsis-empty.exe tiny-stage/setup.exe; do
  [ -f "$COMPARE/$f" ] || { echo "no $COMPARE/$f: run bench/run-compare.sh first" >&2; exit 1; }
done
[ -z "$OTHER" ] || [ -f "$OTHER" ] || { echo "no stub $OTHER" >&2; exit 1; }

cmake --build "$BUILD" -j"$(nproc)" --target ryxstub ryxpack ryx_desktop_keeper >/dev/null
bash "$WINECTL" "$BUILD" setup >/dev/null
eval "$(bash "$WINECTL" "$BUILD" env)"
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
rm -rf "$WORK"; mkdir -p "$WORK"

# The tiny package of bench/run-compare.sh on each stub.
pack() {  # stub package
  wine "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$1")" --out "$(winpath "$2")" \
    "$(winpath "$COMPARE/tiny-stage")" >/dev/null 2>&1 </dev/null
  [ -f "$2" ] || { echo "ryxpack made no $2" >&2; exit 1; }
}
pack "$BUILD/bin/ryxstub.exe" "$WORK/tiny.exe"
[ -z "$OTHER" ] || pack "$OTHER" "$WORK/tiny-other.exe"

export RYX_SETUP_EXIT=1
wine "$BUILD/bin/ryx_desktop_keeper.exe" </dev/null >/dev/null 2>&1 &
keeper=$!
trap 'kill $keeper 2>/dev/null || true' EXIT
sleep 2
python3 "$ROOT/bench/startup.py" "$WORK" "$COMPARE" "$RUNS"
