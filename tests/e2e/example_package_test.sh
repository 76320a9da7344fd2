#!/usr/bin/env bash
# The example package of docs/authoring.md, made by its own build script and
# installed silently under Wine as a deployment tool would: the guide's
# example builds without a warning and installs as the guide says.
#   example_package_test.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath "$1")
WINECTL="$ROOT/tests/harness/winectl.sh"
OUT=$(mktemp -d "$BUILD/example-package.XXXXXX")
DRIVE_C="$BUILD/wineprefix/drive_c"
KEY='HKLM\Software\Brelmont\Kestrin\BrelmontRevisionManagement\RyxHello'
run() { bash "$WINECTL" "$BUILD" run "$@" </dev/null; }
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
clean() {
  rm -rf "$DRIVE_C/RyxHello"
  run wine reg delete "$KEY" /f /reg:32 >/dev/null 2>&1 || true
}
trap 'clean; rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

bash "$ROOT/examples/hello/build.sh" "$BUILD" "$OUT/package" >"$OUT/build.log" 2>&1 ||
  fail "build: $(cat "$OUT/build.log")"
grep -q warning "$OUT/build.log" && fail "the build warned: $(cat "$OUT/build.log")"
grep -q 'HelloComponent.exe: 6 entries' "$OUT/build.log" || fail "build: $(cat "$OUT/build.log")"
PACKAGE="$OUT/package/HelloComponent.exe"
set +e
run wine "$BUILD/bin/ryxpack.exe" info "$(winpath "$PACKAGE")" >"$OUT/info.log" 2>&1
code=$?
set -e
[ $code -eq 0 ] || fail "ryxpack info exits $code: $(cat "$OUT/info.log")"

clean
# Windows names ignore case: the folder may have been made as RYXSYSTEM.
main_log() { find "$DRIVE_C" -maxdepth 3 -ipath "$DRIVE_C/ryxsystem/log/ryxsetup.log" | head -n 1; }
before=$(stat -c %s "$(main_log)" 2>/dev/null || echo 0)
set +e
run wine "$PACKAGE" /s
code=$?
set -e
[ $code -eq 1 ] || fail "the silent install exits $code, not 1 (success)"
report=$(tr -d '\r' <"$DRIVE_C/RyxHello/hello.txt" 2>/dev/null || true)
# The configuration came decrypted; /s reached the utility as /quiet.
[ "$report" = $'Hello from the example configuration\narguments: /dir:C:\\RyxHello /quiet' ] ||
  fail "hello.txt: $report"
cmp -s "$DRIVE_C/RyxHello/readme.txt" "$ROOT/examples/hello/payload/readme.txt" ||
  fail "readme.txt was not installed"
LOG=$(main_log)
[ -n "$LOG" ] || fail "no main log"
session=$(tail -c +"$((before + 1))" "$LOG" | tr -d '\r')
grep -q 'HelloComponent.exe' <<<"$session" || fail "no log session: $session"
grep -q 'Return Code (1)' <<<"$session" || fail "no footer with the return code: $session"
run wine reg query "$KEY" /s /reg:32 | tr -d '\r' | grep -q 'ComponentFileName.*HelloComponent' ||
  fail "no registry record under $KEY"
echo ok
