#!/usr/bin/env bash
# ryxpack built natively (build-host/bin/ryxpack) and ryxpack.exe under Wine,
# from the same folders:
#  - build with --time writes byte-identical packages (code page 1252 with a
#    Western name, code page 932 with Japanese names, --dirs, --encrypt-config);
#  - list, verify, info and build print the same text (Wine's in the ANSI
#    code page, the native one in UTF-8) and exit with the same codes;
#  - a name the code page cannot hold is refused by both, natively with its
#    UTF-8 spelling;
#  - with SOURCE_DATE_EPOCH (later times capped, all written as UTC) both
#    write the same bytes in a zone with summer time, and warn or refuse alike;
#  - a refused build (XML that is not well-formed, a definition the stub
#    would not take) and files that cannot be opened (the system's reason,
#    "File not found (error 2)") give the same message and exit code;
#  - the native package stores archive, directory and read-only attributes;
#  - the native package installs silently under Wine.
#
#   ryxpack_native.sh BUILD_DIR
set -uo pipefail
BUILD=$(realpath -m "${1:?build dir}")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WINECTL="$ROOT/tests/harness/winectl.sh"
HOST_BUILD=${RYX_HOST_BUILD_DIR:-$ROOT/build-host}
NATIVE="$HOST_BUILD/bin/ryxpack"
WINPACK="$BUILD/bin/ryxpack.exe"
STUB="$BUILD/bin/ryxstub.exe"
WORK="$BUILD/ryxpack-native"
passes=0
failures=0

check() {  # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@"; then
    echo "ok      $name"; passes=$((passes + 1))
  else
    echo "FAILED  $name"; failures=$((failures + 1))
  fi
}
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
wine_ryxpack() { bash "$WINECTL" "$BUILD" run wine "$WINPACK" "$@"; }
# Wine's output as the native build prints it: UTF-8 text, Unix line ends,
# the Windows spelling of a path (Z:\...) as the Unix one.
from_wine() {
  iconv -f CP1252 -t UTF-8 | tr -d '\r' |
    python3 -c 'import re,sys; sys.stdout.write(re.sub(r"Z:(\\[^\s:\x22]*)", lambda m: m.group(1).replace("\\", "/"), sys.stdin.read()))'
}
# The two builds write into folders of their own.
same_folder() { sed 's|/native/|/OUT/|g; s|/wine/|/OUT/|g'; }

bash "$ROOT/scripts/build-host.sh" >/dev/null || { echo "FAILED  scripts/build-host.sh"; exit 1; }
[ -x "$NATIVE" ] || { echo "FAILED  no $NATIVE"; exit 1; }

rm -rf "$WORK"; mkdir -p "$WORK"
cd "$WORK" || exit 1

# -- The package folder: definition, package data, encrypted configuration,
# the sample setup utility and its payload.
IN="$WORK/in"
mkdir -p "$IN/payload/docs" "$IN/payload/empty"
cp "$BUILD/bin/sample_setup.exe" "$IN/setup.exe"
cat >"$IN/RyxNative.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_package version="2.0.1.0">
  <filename>RyxNative.exe</filename>
  <name><name_xlate lang="en">Ryx Native Café</name_xlate><name_xlate lang="de">Ryx Nativ</name_xlate></name>
  <version value="3.1.0.0"/>
  <description><description_xlate lang="en"><![CDATA[Built by the native ryxpack.
Two lines.]]></description_xlate></description>
  <installation><install><command>setup.exe</command><command_params>/dir:C:\RyxNativeTest</command_params></install></installation>
  <sw_keys><sw_keys_and><sw_key name="RyxNativeTest"><sw_key_expectedpath>app:C:\RyxNativeTest\version.txt</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
</ryx_package>
XML
cat >"$IN/ryx_data.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_pkg_data>
  <configuration><config_file><filename encrypt="1">setup.ini</filename></config_file></configuration>
  <installation><install><returncode_map><map source="0" dest="1"/></returncode_map></install></installation>
  <license><filename lang="en">license.txt</filename></license>
</ryx_pkg_data>
XML
printf '[setup]\r\nmode=quiet\r\n' >"$IN/setup.ini"
printf 'License.\r\n' >"$IN/license.txt"
printf 'Version 3.1.0.0\r\n' >"$IN/payload/version.txt"
printf 'Read me.\r\n' >"$IN/payload/docs/readme.txt"
printf 'caf\xc3\xa9\r\n' >"$IN/payload/caf$(printf '\xc3\xa9').txt"
python3 -c "import random,sys; r=random.Random(24); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(300000)))" >"$IN/payload/data.bin"
printf 'Read-only.\r\n' >"$IN/payload/locked.txt"; chmod a-w "$IN/payload/locked.txt"

# Japanese names for code page 932, Chinese ones for 936.
JA="$WORK/ja"
mkdir -p "$JA/資料"
printf 'x' >"$JA/日本語.txt"; printf 'y' >"$JA/資料/表.txt"; printf 'z' >"$JA/plain.txt"
# Characters that code page 932 holds twice (NEC and IBM rows): the same
# bytes must be chosen.
printf '1' >"$JA/ⅰ.txt"; printf '2' >"$JA/≒.txt"; printf '3' >"$JA/￢.txt"
# The yen sign has only a best-fit form (the backslash) there.
YEN="$WORK/yen"
mkdir -p "$YEN"; printf 'x' >"$YEN/¥.txt"
ZH="$WORK/zh"
mkdir -p "$ZH/文件"
printf 'x' >"$ZH/中文.txt"; printf 'y' >"$ZH/文件/说明.txt"

STAMP=2024-05-06T07:08:10
build_both() {  # build_both NAME ARGS... (the last one the input folder)
  local name=$1; shift
  local input=${!#} rest=("${@:1:$#-1}")
  mkdir -p "$WORK/native" "$WORK/wine"
  "$NATIVE" build --stub "$STUB" --out "$WORK/native/$name.exe" "${rest[@]}" "$input" \
    >"$WORK/native/$name.build.txt" 2>&1
  echo $? >"$WORK/native/$name.build.rc"
  wine_ryxpack build --stub "$(winpath "$STUB")" --out "$(winpath "$WORK/wine/$name.exe")" \
    "${rest[@]}" "$(winpath "$input")" >"$WORK/wine/$name.build.raw" 2>&1
  echo $? >"$WORK/wine/$name.build.rc"
  from_wine <"$WORK/wine/$name.build.raw" >"$WORK/wine/$name.build.txt"
  same_folder <"$WORK/native/$name.build.txt" >"$WORK/native/$name.build.cmp"
  same_folder <"$WORK/wine/$name.build.txt" >"$WORK/wine/$name.build.cmp"
}
same_files() { cmp -s "$1" "$2" || { diff "$1" "$2" | head -20; false; }; }
rc_is() { [ "$(cat "$1")" = "$2" ]; }

build_both RyxNative --time "$STAMP" --encrypt-config --dirs "$IN"
check "build: native succeeds" rc_is "$WORK/native/RyxNative.build.rc" 0
check "build: wine succeeds" rc_is "$WORK/wine/RyxNative.build.rc" 0
check "build: same bytes (code page 1252)" cmp "$WORK/native/RyxNative.exe" "$WORK/wine/RyxNative.exe"
check "build: same output" same_files "$WORK/native/RyxNative.build.cmp" "$WORK/wine/RyxNative.build.cmp"

build_both Japanese --time "$STAMP" --codepage 932 "$JA"
check "build --codepage 932: native succeeds" rc_is "$WORK/native/Japanese.build.rc" 0
check "build --codepage 932: same bytes" cmp "$WORK/native/Japanese.exe" "$WORK/wine/Japanese.exe"
# Shift_JIS bytes of 日本語.txt in the archive.
check "build --codepage 932: names in Shift_JIS" grep -qa "$(printf '\x93\xfa\x96\x7b\x8c\xea.txt')" "$WORK/native/Japanese.exe"

build_both Chinese --time "$STAMP" --codepage 936 "$ZH"
check "build --codepage 936: native succeeds" rc_is "$WORK/native/Chinese.build.rc" 0
check "build --codepage 936: same bytes" cmp "$WORK/native/Chinese.exe" "$WORK/wine/Chinese.exe"
check "build --codepage 936: names in GBK" grep -qa "$(printf '\xd6\xd0\xce\xc4.txt')" "$WORK/native/Chinese.exe"

build_both Yen --time "$STAMP" --codepage 932 "$YEN"
check "build --codepage 932 of a best-fit-only name: refused by both" \
  test "$(cat "$WORK/native/Yen.build.rc")$(cat "$WORK/wine/Yen.build.rc")" = 11
check "build --codepage 932 of a best-fit-only name: native names it" \
  grep -q "(932), where entry names are stored: ¥.txt" "$WORK/native/Yen.build.txt"

# Without --time: each file's local time of its own date, in a zone whose
# summer-time rule changed in 2007, the same from both.
TZ_IN="$WORK/zone"
mkdir -p "$TZ_IN"
for stamp in "1999-12-31 23:59:58" "2006-04-01 12:00:00" "2007-03-20 12:00:00" "2015-07-04 12:00:01" \
             "2024-11-03 05:30:00"; do
  f="$TZ_IN/f-${stamp//[ :]/-}.txt"; printf 'x' >"$f"; TZ=UTC touch -d "$stamp" "$f"
done
export TZ=America/New_York
build_both Zone "$TZ_IN"
unset TZ
check "build without --time in New York's zone: same bytes" cmp "$WORK/native/Zone.exe" "$WORK/wine/Zone.exe"
check "build without --time: summer time of 2015 applied" \
  sh -c "'$NATIVE' list '$WORK/native/Zone.exe' | grep -q '2015-07-04 08:00:00 f-2015'"

build_both BadCodePage --codepage 70000 "$ZH"
check "build --codepage 70000: usage error both" \
  test "$(cat "$WORK/native/BadCodePage.build.rc")$(cat "$WORK/wine/BadCodePage.build.rc")" = 22
check "build --codepage 70000: same message" \
  same_files "$WORK/native/BadCodePage.build.cmp" "$WORK/wine/BadCodePage.build.cmp"

build_both Refused --time "$STAMP" "$JA"
check "refused name: native exit 1" rc_is "$WORK/native/Refused.build.rc" 1
check "refused name: wine exit 1" rc_is "$WORK/wine/Refused.build.rc" 1
check "refused name: native names it in UTF-8" \
  grep -q "name not representable in the ANSI code page (1252), where entry names are stored: .*\(日本語.txt\|資料\)" "$WORK/native/Refused.build.txt"
check "refused name: no package left" test ! -e "$WORK/native/Refused.exe"

# SOURCE_DATE_EPOCH: a file newer than the moment gets the moment, an older
# one its own time, both as UTC: the same bytes from both in New York's zone.
SDE="$WORK/sde"
mkdir -p "$SDE"
printf 'old' >"$SDE/old.txt"; TZ=UTC touch -d "2024-07-01 12:00:00" "$SDE/old.txt"
printf 'new' >"$SDE/new.txt"; TZ=UTC touch -d "2031-01-01 00:00:00" "$SDE/new.txt"
export TZ=America/New_York SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(TZ=UTC date -d "2025-03-04 05:06:09" +%s)
build_both Epoch "$SDE"
SOURCE_DATE_EPOCH=100
build_both EarlyEpoch "$SDE"
SOURCE_DATE_EPOCH=12x
build_both NoEpoch "$SDE"
unset TZ SOURCE_DATE_EPOCH
check "SOURCE_DATE_EPOCH: both succeed" \
  test "$(cat "$WORK/native/Epoch.build.rc")$(cat "$WORK/wine/Epoch.build.rc")" = 00
check "SOURCE_DATE_EPOCH: same bytes" cmp "$WORK/native/Epoch.exe" "$WORK/wine/Epoch.exe"
check "SOURCE_DATE_EPOCH: same output" same_files "$WORK/native/Epoch.build.cmp" "$WORK/wine/Epoch.build.cmp"
epoch_times() {
  "$NATIVE" list "$WORK/native/Epoch.exe" >"$WORK/native/Epoch.list.txt" 2>&1 &&
    grep -q " 2025-03-04 05:06:08 new.txt" "$WORK/native/Epoch.list.txt" &&
    grep -q " 2024-07-01 12:00:00 old.txt" "$WORK/native/Epoch.list.txt"
}
check "SOURCE_DATE_EPOCH: native caps the later file, both as UTC" epoch_times
check "SOURCE_DATE_EPOCH before 1980: both build, same bytes" \
  cmp "$WORK/native/EarlyEpoch.exe" "$WORK/wine/EarlyEpoch.exe"
check "SOURCE_DATE_EPOCH before 1980: the same warning" \
  same_files "$WORK/native/EarlyEpoch.build.cmp" "$WORK/wine/EarlyEpoch.build.cmp"
build_both Quiet --quiet --time "$STAMP" "$SDE"
check "--quiet: both build, same bytes" cmp "$WORK/native/Quiet.exe" "$WORK/wine/Quiet.exe"
check "--quiet: only the same warning, no progress and no summary" \
  same_files "$WORK/native/Quiet.build.cmp" "$WORK/wine/Quiet.build.cmp"
check "--quiet: no summary natively" sh -c "! grep -q 'entries, archive at' '$WORK/native/Quiet.build.txt'"
check "SOURCE_DATE_EPOCH=12x: refused by both" \
  test "$(cat "$WORK/native/NoEpoch.build.rc")$(cat "$WORK/wine/NoEpoch.build.rc")" = 11
check "SOURCE_DATE_EPOCH=12x: same message" \
  same_files "$WORK/native/NoEpoch.build.cmp" "$WORK/wine/NoEpoch.build.cmp"

# Refused builds: the same message (file:line:column for XML) and exit code,
# and no package from either.
BAD="$WORK/bad"
mkdir -p "$BAD"
printf 'x' >"$BAD/setup.exe"
cat >"$BAD/Bad.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_package version="2.0.1.0">
  <filename>Bad.exe</filename>
  <name><name_xlate lang="en">Bad</name></name_xlate>
  <installation><install><command>setup.exe</command></install></installation>
</ryx_package>
XML
build_both Bad --time "$STAMP" "$BAD"
UNMET="$WORK/unmet"
mkdir -p "$UNMET"
printf 'x' >"$UNMET/setup.exe"
cat >"$UNMET/Unmet.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_package version="2.0.0.9">
  <filename>Unmet.exe</filename>
  <installation><install><command>missing.exe</command></install></installation>
</ryx_package>
XML
cat >"$UNMET/ryx_data.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<ryx_pkg_data>
  <license><filename lang="en">license.txt</filename></license>
</ryx_pkg_data>
XML
build_both Unmet --time "$STAMP" "$UNMET"
for name in Bad Unmet; do
  check "refused $name: exit 1 both" \
    test "$(cat "$WORK/native/$name.build.rc")$(cat "$WORK/wine/$name.build.rc")" = 11
  check "refused $name: same message" \
    same_files "$WORK/native/$name.build.cmp" "$WORK/wine/$name.build.cmp"
  check "refused $name: no package from either" \
    test ! -e "$WORK/native/$name.exe" -a ! -e "$WORK/wine/$name.exe"
done
check "refused Bad: the file, line and column of the XML" \
  grep -q "^ryxpack build: $BAD/Bad.xml:4:[0-9]*: not well-formed XML (mismatched tag)" \
  "$WORK/native/Bad.build.txt"
check "refused Unmet: the version's line and column" \
  grep -q "^ryxpack build: $UNMET/Unmet.xml:2:1: <ryx_package> has version=\"2.0.0.9\"" \
  "$WORK/native/Unmet.build.txt"

# Files that cannot be opened: the system's reason as Wine gives it.
run_both() {  # run_both NAME ARGS...: absolute paths are given to Wine as Z:\...
  local name=$1; shift
  local arg wine_args=()
  for arg in "$@"; do
    case $arg in /*) wine_args+=("$(winpath "$arg")") ;; *) wine_args+=("$arg") ;; esac
  done
  "$NATIVE" "$@" >"$WORK/native/$name.txt" 2>&1
  echo $? >"$WORK/native/$name.rc"
  wine_ryxpack "${wine_args[@]}" 2>&1 | from_wine >"$WORK/wine/$name.txt"
  echo "${PIPESTATUS[0]}" >"$WORK/wine/$name.rc"
}
run_both NoStub build --stub "$WORK/nostub.exe" --out "$WORK/never.exe" "$IN"
run_both NoStubFolder build --stub "$WORK/nofolder/stub.exe" --out "$WORK/never.exe" "$IN"
run_both StubIsFolder build --stub "$WORK" --out "$WORK/never.exe" "$IN"
run_both NoInput build --stub "$STUB" --out "$WORK/never.exe" "$WORK/nothere"
run_both NoOutFolder build --stub "$STUB" --out "$WORK/nofolder/p.exe" "$IN"
run_both NoAppend build --stub "$STUB" --out "$WORK/never.exe" --append "$WORK/nothere.bin" "$IN"
run_both InfoNone info "$WORK/nofolder/p.exe"
for name in NoStub NoStubFolder StubIsFolder NoInput NoOutFolder NoAppend InfoNone; do
  check "$name: exit 1 both" test "$(cat "$WORK/native/$name.rc")$(cat "$WORK/wine/$name.rc")" = 11
  check "$name: same message" same_files "$WORK/native/$name.txt" "$WORK/wine/$name.txt"
done
check "a missing stub: the system's reason" \
  grep -q "cannot read the stub $WORK/nostub.exe: File not found (error 2)" "$WORK/native/NoStub.txt"
check "a missing folder: the system's reason" \
  grep -q "cannot create the output file $WORK/nofolder/p.exe: Path not found (error 3)" \
  "$WORK/native/NoOutFolder.txt"
check "nothing written by a refused build" test ! -e "$WORK/never.exe"

for command in list verify info; do
  "$NATIVE" "$command" "$WORK/native/RyxNative.exe" >"$WORK/native/$command.txt" 2>&1
  native_rc=$?
  wine_ryxpack "$command" "$(winpath "$WORK/native/RyxNative.exe")" 2>&1 | from_wine >"$WORK/wine/$command.txt"
  wine_rc=${PIPESTATUS[0]}
  check "$command: exit 0 both" test "$native_rc" = 0 -a "$wine_rc" = 0
  check "$command: same output" same_files "$WORK/native/$command.txt" "$WORK/wine/$command.txt"
done
check "info: the encrypted configuration is read back" \
  grep -q "configuration file: setup.ini (encrypted)" "$WORK/native/info.txt"
# A definition in Shift_JIS: its two-byte characters read through the ANSI
# code page (1252 for both here), as the stub reads them on such a machine.
SJ="$WORK/sj"
mkdir -p "$SJ"
printf 'x' >"$SJ/setup.exe"
iconv -f UTF-8 -t CP932 >"$SJ/Sj.xml" <<'XML'
<?xml version="1.0" encoding="Shift_JIS"?>
<ryx_package version="2.0.1.0">
  <filename>Sj.exe</filename>
  <name><name_xlate lang="EN">日本語の名前</name_xlate></name>
  <version value="1.0.0.0"/>
  <installation><install><command>setup.exe</command></install></installation>
</ryx_package>
XML
"$NATIVE" build --stub "$STUB" --out "$WORK/native/Sj.exe" --time "$STAMP" "$SJ" >/dev/null 2>&1
"$NATIVE" info "$WORK/native/Sj.exe" >"$WORK/native/sj-info.txt" 2>&1; native_rc=$?
wine_ryxpack info "$(winpath "$WORK/native/Sj.exe")" 2>&1 | from_wine >"$WORK/wine/sj-info.txt"
wine_rc=${PIPESTATUS[0]}
check "info of a Shift_JIS definition: exit 0 both" test "$native_rc" = 0 -a "$wine_rc" = 0
check "info of a Shift_JIS definition: same output" \
  same_files "$WORK/native/sj-info.txt" "$WORK/wine/sj-info.txt"

"$NATIVE" list "$WORK/missing.exe" >"$WORK/native/missing.txt" 2>&1; native_rc=$?
wine_ryxpack list "$(winpath "$WORK/missing.exe")" 2>&1 | from_wine >"$WORK/wine/missing.txt"
wine_rc=${PIPESTATUS[0]}
check "list of no package: exit 1 both" test "$native_rc" = 1 -a "$wine_rc" = 1
check "list of no package: same output" same_files "$WORK/native/missing.txt" "$WORK/wine/missing.txt"
"$NATIVE" >"$WORK/native/usage.txt" 2>&1; native_rc=$?
wine_ryxpack 2>&1 | from_wine >"$WORK/wine/usage.txt"; wine_rc=${PIPESTATUS[0]}
check "usage: exit 2 both" test "$native_rc" = 2 -a "$wine_rc" = 2
check "usage: same text" same_files "$WORK/native/usage.txt" "$WORK/wine/usage.txt"

# Attributes as the native build stores them.
attributes_ok() {
  python3 - "$WORK/native/RyxNative.exe" <<'PY'
import sys, zipfile
want = {"payload/version.txt": 0x20, "payload/locked.txt": 0x21, "payload/docs/": 0x10,
        "payload/empty/": 0x10}
got = {i.filename: i.external_attr for i in zipfile.ZipFile(sys.argv[1]).infolist()}
bad = {n: hex(got.get(n, -1)) for n, a in want.items() if got.get(n) != a}
print("attributes differ:", bad) if bad else None
sys.exit(1 if bad else 0)
PY
}
check "attributes: archive, directory, read-only" attributes_ok

# The native package installed by the stub under Wine.
DRIVE_C="$BUILD/wineprefix/drive_c"
rm -rf "$DRIVE_C/RyxNativeTest"
bash "$WINECTL" "$BUILD" run wine "$WORK/native/RyxNative.exe" /s >"$WORK/install.txt" 2>&1
install_rc=$?
check "install: exit code 1" test "$install_rc" = 1
check "install: payload installed" cmp "$IN/payload/data.bin" "$DRIVE_C/RyxNativeTest/data.bin"
check "install: Western name installed" cmp "$IN/payload/café.txt" "$DRIVE_C/RyxNativeTest/café.txt"
bash "$WINECTL" "$BUILD" run wine reg delete 'HKLM\Software\Brelmont\Kestrin\BrelmontRevisionManagement\RyxNativeTest' /f /reg:32 >/dev/null 2>&1
rm -rf "$DRIVE_C/RyxNativeTest"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
