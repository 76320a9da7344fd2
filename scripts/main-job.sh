#!/usr/bin/env bash
# The main job: builds the stub and shows its usage dialog under Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
bash "$ROOT/scripts/bootstrap.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine "$BUILD/bin/ryxstub.exe" /? &
sleep 5
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine "$BUILD/bin/uidriver.exe" texts \
  "Command Line Usage for Vardel Package Setup"
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine "$BUILD/bin/uidriver.exe" click \
  "Command Line Usage for Vardel Package Setup" 2
wait
