#!/usr/bin/env bash
# Builds the third-party pieces that Debian ships only as source for this
# target: expat with 16-bit wchar_t characters. Output goes into the build
# folder's cache (BUILD/deps) and is reused when it is already there.
set -euo pipefail
BUILD_DIR=$(realpath -m "${1:?usage: build-deps.sh BUILD_DIR}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$BUILD_DIR/deps"
PREFIX="$DEPS/expat-install"
mkdir -p "$DEPS"

if [ -f "$PREFIX/lib/libexpatw.a" ] || [ -f "$PREFIX/lib/libexpat.a" ]; then
  exit 0
fi

SRC="$DEPS/expat-src"
if [ ! -f "$SRC/expat/CMakeLists.txt" ] && [ ! -f "$SRC/CMakeLists.txt" ]; then
  rm -rf "$DEPS/expat-fetch"; mkdir -p "$DEPS/expat-fetch"
  (
    cd "$DEPS/expat-fetch"
    # The newest source version listed may not be on the mirror yet; try the
    # default first, then every listed version.
    if ! apt-get source -q expat >/dev/null 2>&1; then
      ok=0
      for v in $(apt-cache showsrc expat | sed -n 's/^Version: //p' | sort -rV); do
        rm -rf ./*
        if apt-get source -q "expat=$v" >/dev/null 2>&1; then ok=1; break; fi
      done
      [ $ok -eq 1 ] || { echo "build-deps: cannot fetch the expat source package" >&2; exit 1; }
    fi
  )
  dir=$(find "$DEPS/expat-fetch" -mindepth 1 -maxdepth 1 -type d -name 'expat-*' | head -n1)
  [ -n "$dir" ] || { echo "build-deps: expat source not unpacked" >&2; exit 1; }
  rm -rf "$SRC"; mv "$dir" "$SRC"; rm -rf "$DEPS/expat-fetch"
fi

EXPAT_CMAKE_DIR="$SRC"
[ -f "$SRC/expat/CMakeLists.txt" ] && EXPAT_CMAKE_DIR="$SRC/expat"

# Debian's later security patches test "XML_DTD == 1", which the CMake
# configuration header defines empty; give it the value autotools gives.
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
  "$EXPAT_CMAKE_DIR/expat_config.h.cmake"

cmake -S "$EXPAT_CMAKE_DIR" -B "$DEPS/expat-build" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DEXPAT_CHAR_TYPE=wchar_t \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_MSVC_STATIC_CRT=OFF \
  -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
  -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
  >"$DEPS/expat-configure.log" 2>&1 || { cat "$DEPS/expat-configure.log" >&2; exit 1; }
cmake --build "$DEPS/expat-build" -j"$(nproc)" >"$DEPS/expat-build.log" 2>&1 || { cat "$DEPS/expat-build.log" >&2; exit 1; }
cmake --install "$DEPS/expat-build" >/dev/null
