#!/usr/bin/env bash
# Makes the example package HelloComponent.exe: the package's folder is
# staged (the two XML files, the licence, the configuration file, the
# payload and the built utility as setup.exe), then one ryxpack build. On
# Windows the build is the last command alone:
#
#   ryxpack build --stub ryxstub.exe --encrypt-config --out HelloComponent.exe stage
#
#   bash examples/hello/build.sh [BUILD_DIR [OUT_DIR]]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build}")
OUT=$(realpath -m "${2:-$BUILD/examples/hello}")
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }

rm -rf "$OUT"
mkdir -p "$OUT/stage/payload"
cp "$HERE/HelloComponent.xml" "$HERE/ryx_data.xml" "$HERE/license.txt" "$HERE/hello.ini" "$OUT/stage/"
cp "$HERE/payload/readme.txt" "$OUT/stage/payload/"
cp "$BUILD/bin/hello_setup.exe" "$OUT/stage/setup.exe"
bash "$ROOT/tests/harness/winectl.sh" "$BUILD" run wine "$BUILD/bin/ryxpack.exe" build \
  --stub "$(winpath "$BUILD/bin/ryxstub.exe")" --encrypt-config \
  --out "$(winpath "$OUT/HelloComponent.exe")" "$(winpath "$OUT/stage")" </dev/null
