#!/usr/bin/env bash
# Builds the package builder as a native program of this machine:
# build-host/bin/ryxpack (or RYX_HOST_BUILD_DIR/bin/ryxpack), from the same
# sources as ryxpack.exe, with the host's g++ and Debian's zlib and expat.
# Needs no cross compiler and no Wine. Quick when it is up to date.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_HOST_BUILD_DIR:-$ROOT/build-host}

PACKAGES=(g++ cmake make libexpat1-dev zlib1g-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$ROOT/tools/ryxpack/host" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
