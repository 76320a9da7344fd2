#!/usr/bin/env bash
# Builds the third-party pieces that Debian ships only as source for this
# target: expat with 16-bit wchar_t characters, and libdeflate (the fast
# whole-buffer inflate and CRC-32 of the extraction). Output goes into the
# build folder's cache (BUILD/deps) and is reused when it is already there,
# so a second run only prints the source package version of each.
# Configuring the build only looks for what this script made; it fetches
# nothing itself.
#
#   bash scripts/build-deps.sh [BUILD_DIR]    (default: ./build or RYX_BUILD_DIR)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-${RYX_BUILD_DIR:-$ROOT/build}}")
DEPS="$BUILD_DIR/deps"
mkdir -p "$DEPS"

# Unpacks Debian's source package NAME into DEPS/NAME-src (once).
fetch_source() {  # name marker-file
  local name=$1 src="$DEPS/$1-src"
  [ -f "$src/$2" ] && return 0
  rm -rf "$DEPS/$name-fetch"; mkdir -p "$DEPS/$name-fetch"
  (
    cd "$DEPS/$name-fetch"
    # The newest source version listed may not be on the mirror yet; try the
    # default first, then every listed version.
    if ! apt-get source -q "$name" >/dev/null 2>&1; then
      ok=0
      for v in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -rV); do
        rm -rf ./*
        if apt-get source -q "$name=$v" >/dev/null 2>&1; then ok=1; break; fi
      done
      [ $ok -eq 1 ] || { echo "build-deps: cannot fetch the $name source package" >&2; exit 1; }
    fi
  )
  local dir
  dir=$(find "$DEPS/$name-fetch" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n1)
  [ -n "$dir" ] || { echo "build-deps: $name source not unpacked" >&2; exit 1; }
  rm -rf "$src"; mv "$dir" "$src"; rm -rf "$DEPS/$name-fetch"
  FETCHED[$name]=1
}

declare -A FETCHED=() BUILT=()

# The Debian version of the source package NAME that PREFIX was built from:
# recorded at build time, or read from the unpacked source's changelog.
source_version() {  # name prefix
  local name=$1 prefix=$2 changelog="$DEPS/$1-src/debian/changelog"
  if [ -f "$prefix/source-version" ]; then
    cat "$prefix/source-version"
  elif [ -f "$changelog" ]; then
    dpkg-parsechangelog -l "$changelog" -S Version
  else
    echo "unknown version"
  fi
}

record_version() {  # name prefix
  local changelog="$DEPS/$1-src/debian/changelog"
  if [ -f "$changelog" ]; then
    dpkg-parsechangelog -l "$changelog" -S Version >"$2/source-version"
  fi
  BUILT[$1]=1
}

report() {  # name prefix
  local how="already built"
  if [ -n "${FETCHED[$1]:-}" ]; then how="fetched and built"
  elif [ -n "${BUILT[$1]:-}" ]; then how="built"; fi
  echo "build-deps: $1 $(source_version "$1" "$2") (Debian source package, $how) in $2"
}

build_expat() {
  local PREFIX="$DEPS/expat-install"
  [ -f "$PREFIX/lib/libexpatw.a" ] && return 0
  local SRC="$DEPS/expat-src"
  if [ ! -f "$SRC/expat/CMakeLists.txt" ] && [ ! -f "$SRC/CMakeLists.txt" ]; then
    fetch_source expat expat/CMakeLists.txt
  fi
  local EXPAT_CMAKE_DIR="$SRC"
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
  record_version expat "$PREFIX"
}

# libdeflate's own makefile (its gzip part brings the CRC-32), static, for the
# target's compiler.
build_libdeflate() {
  local prefix="$DEPS/libdeflate-install" src="$DEPS/libdeflate-src"
  [ -f "$prefix/lib/libdeflate.a" ] && return 0
  fetch_source libdeflate libdeflate.h
  make -C "$src" clean >/dev/null 2>&1 || true
  make -C "$src" -j"$(nproc)" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar \
    DISABLE_SHARED=1 DISABLE_ZLIB=1 libdeflatestatic.lib \
    >"$DEPS/libdeflate-build.log" 2>&1 || { cat "$DEPS/libdeflate-build.log" >&2; exit 1; }
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$src/libdeflate.h" "$prefix/include/"
  cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  record_version libdeflate "$prefix"
}

build_expat
build_libdeflate
report expat "$DEPS/expat-install"
report libdeflate "$DEPS/libdeflate-install"
