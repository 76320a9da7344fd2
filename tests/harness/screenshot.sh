#!/usr/bin/env bash
# Saves the build's virtual X display (where the stub's windows appear under
# Wine) to a PNG, for looking at dialogs:  screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
BUILD_DIR=${1:?build dir}; OUT=${2:?png}
state="$(realpath -m "$BUILD_DIR")/wine-state"
[ -f "$state/display" ] || { echo "screenshot: no display running (winectl.sh BUILD_DIR ensure)" >&2; exit 1; }
import -display "$(cat "$state/display")" -window root "$OUT"
