#!/usr/bin/env bash
# Builds everything and runs every test under Wine in the build's private prefix.
# Extra arguments go to ctest (for example -R archive).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc)

bash "$ROOT/scripts/bootstrap.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
# Create the private prefix before ctest: its test discovery already runs
# the test programs under Wine, and a first wineboot would eat its time-out.
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" setup
# Wine programs wait on each other more than on the processor.
ctest --test-dir "$BUILD" -j$((JOBS * 2)) --output-on-failure "$@"
