#!/usr/bin/env bash
# Builds everything and runs every test under Wine in the build's private prefix.
# Extra arguments go to ctest (for example -R archive).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
JOBS=$(nproc)

bash "$ROOT/scripts/bootstrap.sh"
# expat and libdeflate from Debian's source packages: configuring only looks
# for them.
bash "$ROOT/scripts/build-deps.sh" "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
# The native package builder, which ryxpack_native_e2e compares with
# ryxpack.exe: a program of this machine, so the cross build cannot make it.
bash "$ROOT/scripts/build-host.sh" >/dev/null
# Create the private prefix before ctest: its test discovery already runs
# the test programs under Wine, and a first wineboot would eat its time-out.
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" setup
# Wine programs wait on each other more than on the processor.
ctest --test-dir "$BUILD" -j$((JOBS * 2)) --output-on-failure "$@"
