#!/usr/bin/env bash
# The stub's main job, start to end: builds a sample package (the sample
# setup utility of tools/sample with a small file set), installs it silently
# under Wine in the build's private prefix, and shows the exit code, the
# logs, the registry record, the definition copy and what the utility did.
#
#   bash scripts/main-job.sh            (build dir: ./build or RYX_BUILD_DIR)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
WINECTL="$ROOT/tests/harness/winectl.sh"

[ -f "$BUILD/CMakeCache.txt" ] || bash "$ROOT/scripts/bootstrap.sh"
# expat and libdeflate from Debian's source packages (quick once built):
# configuring only looks for them.
bash "$ROOT/scripts/build-deps.sh" "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target ryxstub ryxpack sample_setup >/dev/null

run() { bash "$WINECTL" "$BUILD" run "$@"; }
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }

# The package's content: definition, package data, setup utility, payload.
JOB="$BUILD/main-job"
STAGE="$JOB/stage"
rm -rf "$JOB"; mkdir -p "$STAGE/payload/docs"
cp "$BUILD/bin/sample_setup.exe" "$STAGE/setup.exe"
printf 'Ryx Sample %s\r\n' "1.2.0.0" >"$STAGE/payload/version.txt"
printf 'Read me first.\r\n' >"$STAGE/payload/docs/readme.txt"
head -c 4096 /dev/urandom >"$STAGE/payload/sample.dat"
cat >"$STAGE/RyxSample.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_package version="2.0.1.0">
  <filename>RyxSample.exe</filename>
  <name><name_xlate lang="en">Ryx Sample Component</name_xlate></name>
  <version value="1.2.0.0"/>
  <description><description_xlate lang="en">A small file set installed by the sample setup utility.</description_xlate></description>
  <installation><install><command>setup.exe</command><command_params>/dir:C:\RyxSample</command_params></install></installation>
  <sw_keys><sw_keys_and><sw_key name="RyxSample"><sw_key_expectedpath>app:C:\RyxSample\version.txt</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
</ryx_package>
XML
cat >"$STAGE/ryx_data.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_pkg_data>
  <installation><install>
    <returncode_map><map source="0" dest="1"/><map source="3010" dest="2"/></returncode_map>
  </install></installation>
</ryx_pkg_data>
XML
PACKAGE="$JOB/RyxSample.exe"
run wine "$BUILD/bin/ryxpack.exe" build --stub "$(winpath "$BUILD/bin/ryxstub.exe")" \
  --out "$(winpath "$PACKAGE")" "$(winpath "$STAGE")"

# The prefix with its WMI service, as every install run needs it.
bash "$WINECTL" "$BUILD" setup
DRIVE_C="$BUILD/wineprefix/drive_c"
# Windows names ignore case: an earlier program may have made RYXSYSTEM.
log_dir() {
  find "$DRIVE_C" -maxdepth 2 -ipath "$DRIVE_C/ryxsystem/log" -type d | head -n 1
}
LOGDIR=$(log_dir)
MAIN_BEFORE=0
if [ -n "$LOGDIR" ]; then
  MAIN_BEFORE=$(stat -c %s "$LOGDIR/ryxsetup.log" 2>/dev/null || echo 0)
  rm -f "$LOGDIR/RyxSample.exe.log"
fi

echo
echo "== wine RyxSample.exe /s /verbose_log"
set +e
run wine "$PACKAGE" /s /verbose_log
CODE=$?
set -e
echo "exit code: $CODE"
LOGDIR=$(log_dir)

echo
echo "== main log (this run's session of $LOGDIR/ryxsetup.log)"
tail -c +"$((MAIN_BEFORE + 1))" "$LOGDIR/ryxsetup.log" | tr -d '\r'
echo "== verbose log ($LOGDIR/RyxSample.exe.log)"
tr -d '\r' <"$LOGDIR/RyxSample.exe.log"
echo "== registry record (32-bit view)"
run wine reg query 'HKLM\Software\Brelmont\Kestrin\BrelmontRevisionManagement\RyxSample' /s /reg:32 | tr -d '\r'
echo "== definition copy"
ls -l "$DRIVE_C/RYXSYSTEM/ryxxml/RyxSample.xml" 2>/dev/null || ls -l "$DRIVE_C"/[Rr][Yy][Xx][Ss][Yy][Ss][Tt][Ee][Mm]/ryxxml/
echo "== what the setup utility did (C:\\RyxSample\\install-report.txt)"
tr -d '\r' <"$DRIVE_C/RyxSample/install-report.txt"
