#!/usr/bin/env bash
# The stub against its peers, on this machine, medians of interleaved runs:
#
#   "/extract:" of the reference payload (bench/make-payload.py: about 316 MB
#   in about 2,000 files) next to an NSIS installer of the same payload (zlib
#   at makensis's level 9, not solid; with and without its checksum pass,
#   /NCRC) under Wine, Info-ZIP unzip, bsdtar and 7-Zip natively, and the
#   write floor under Wine (bench/write_floor.cpp: what the stub must do to
#   write the same files and nothing else) on the stub's worker count and on
#   one thread; a silent install of a tiny package next to an NSIS installer
#   doing the same work (extract one utility, run it, write a registry value,
#   remove its folder) and an empty NSIS installer, all without a display as
#   a deployment tool starts them; 50,000 files of about 1 KB against the
#   write floor; the directory open of a 65,535-entry package against a tiny
#   one. Wine's desktop is kept up throughout (bench/desktop_keeper.cpp), as a
#   Windows machine's desktop is; every command starts after the disk settled.
#   Every run's exit code and output are checked (bench/compare.py): a failed
#   run fails the benchmark.
#
#   bash bench/run-compare.sh [RUNS]      (default 5 runs of each)
#
# The peers come from Debian's packages (nsis, 7zip, libarchive-tools,
# unzip), installed here with apt (sudo when not root). Everything is made in
# BUILD/bench-compare; the payloads and packages are kept between runs and
# made again when what they are made from changed (the generator, the stub,
# ryxpack).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${RYX_BUILD_DIR:-$ROOT/build}")
RUNS=${1:-5}
WORK="$BUILD/bench-compare"
WINECTL="$ROOT/tests/harness/winectl.sh"

need=()
command -v makensis >/dev/null || need+=(nsis)
command -v 7zz >/dev/null || command -v 7z >/dev/null || need+=(7zip)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v unzip >/dev/null || need+=(unzip)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -q "${need[@]}" >/dev/null
fi

cmake --build "$BUILD" -j"$(nproc)" --target ryxstub ryxpack ryx_setuprec ryx_write_floor ryx_desktop_keeper >/dev/null
bash "$WINECTL" "$BUILD" setup >/dev/null
eval "$(bash "$WINECTL" "$BUILD" env)"
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
mkdir -p "$WORK"

# An input is kept while the stamp beside it matches what it is made from.
stamp() { cat "$@" | sha1sum | cut -c1-40; }
current() { [ -e "$1" ] && [ -f "$1.stamp" ] && [ "$(cat "$1.stamp")" = "$2" ]; }
payload() {  # kind dir [count]
  local key
  key=$(echo "$1 ${3:-} $(stamp "$ROOT/bench/make-payload.py")" | sha1sum | cut -c1-40)
  current "$WORK/$2" "$key" && return 0
  rm -rf "${WORK:?}/$2" "$WORK/$2.stamp"
  python3 "$ROOT/bench/make-payload.py" "$1" "$WORK/$2" "${3:-}"
  echo "$key" >"$WORK/$2.stamp"
}
ryx_package() {  # folder package: made again when the folder, the stub or ryxpack changed
  local key
  key=$(stamp "$BUILD/bin/ryxstub.exe" "$BUILD/bin/ryxpack.exe" "$WORK/$1.stamp")
  current "$WORK/$2" "$key" && return 0
  rm -f "$WORK/$2" "$WORK/$2.stamp"
  wine "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$BUILD/bin/ryxstub.exe")" \
    --out "$(winpath "$WORK/$2")" "$(winpath "$WORK/$1")" >/dev/null 2>&1 </dev/null
  [ -f "$WORK/$2" ] || { echo "ryxpack made no $2" >&2; exit 1; }
  echo "$key" >"$WORK/$2.stamp"
}

echo "making payloads and packages in $WORK ..."
payload reference reference
payload small small 50000
payload entries entries 65535
ryx_package reference reference.exe
ryx_package small small.exe
ryx_package entries entries.exe

# The tiny package: a definition and the recording utility as its setup.
tiny="$WORK/tiny-stage"
rm -rf "$tiny"; mkdir -p "$tiny"
cp "$BUILD/bin/ryx_setuprec.exe" "$tiny/setup.exe"
cat >"$tiny/tiny.xml" <<XML
<ryx_package version="2.0.1.0"><filename>tiny.exe</filename>
<name><name_xlate lang="en">Tiny</name_xlate></name>
<installation><install><command>setup.exe</command></install></installation>
<sw_keys><sw_keys_and><sw_key name="tiny"><sw_key_expectedpath>bench:tiny</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
</ryx_package>
XML
stamp "$tiny/setup.exe" "$tiny/tiny.xml" >"$WORK/tiny-stage.stamp"
ryx_package tiny-stage tiny.exe

# The NSIS peers: not solid, zlib (makensis always deflates at level 9;
# ryxpack deflates at 6), silent.
cat >"$WORK/reference.nsi" <<NSI
Unicode true
SetCompressor zlib
RequestExecutionLevel admin
SilentInstall silent
OutFile "$WORK/nsis-reference.exe"
InstallDir "C:\\nsis-out"
Section
  SetOutPath "\$INSTDIR"
  File /r "$WORK/reference/*"
SectionEnd
NSI
key=$(stamp "$WORK/reference.nsi" "$WORK/reference.stamp")
if ! current "$WORK/nsis-reference.exe" "$key"; then
  makensis -V1 "$WORK/reference.nsi" >/dev/null
  echo "$key" >"$WORK/nsis-reference.exe.stamp"
fi
cat >"$WORK/tiny.nsi" <<NSI
Unicode true
SetCompressor zlib
RequestExecutionLevel admin
SilentInstall silent
OutFile "$WORK/nsis-tiny.exe"
Section
  CreateDirectory "\$TEMP\\ryxbench-nsis"
  SetOutPath "\$TEMP\\ryxbench-nsis"
  File "$tiny/setup.exe"
  ExecWait '"\$TEMP\\ryxbench-nsis\\setup.exe"'
  WriteRegStr HKLM "Software\\RyxBench" "Installed" "1"
  SetOutPath "\$TEMP"
  RMDir /r "\$TEMP\\ryxbench-nsis"
SectionEnd
NSI
makensis -V1 "$WORK/tiny.nsi" >/dev/null
cat >"$WORK/empty.nsi" <<NSI
Unicode true
RequestExecutionLevel admin
SilentInstall silent
OutFile "$WORK/nsis-empty.exe"
Section
SectionEnd
NSI
makensis -V1 "$WORK/empty.nsi" >/dev/null

SEVENZIP=$(command -v 7zz || command -v 7z)
export RYX_SETUP_EXIT=1
# Wine's desktop stays up throughout, as a Windows machine's does; the
# keeper is stopped by its own process id.
wine "$BUILD/bin/ryx_desktop_keeper.exe" </dev/null >/dev/null 2>&1 &
keeper=$!
trap 'kill $keeper 2>/dev/null || true' EXIT
sleep 2
python3 "$ROOT/bench/compare.py" "$WORK" "$RUNS" "$SEVENZIP" "$BUILD/bin/ryx_write_floor.exe"
