#!/usr/bin/env bash
# ryxpack build with SOURCE_DATE_EPOCH gives the same bytes in every time
# zone of the build host, and no entry later than that moment; --time still
# wins. Without it the two zones give different local times, which shows
# that the zone reached the builder at all.
#   source_date_epoch.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "$1")
WINECTL="$(dirname "$0")/../harness/winectl.sh"
WORK=$(mktemp -d "$BUILD/source-date-epoch.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
build() {  # ZONE OUT [ryxpack options...]
  local zone=$1 out=$2; shift 2
  TZ=$zone bash "$WINECTL" "$BUILD" run wine "$BUILD/bin/ryxpack.exe" build --quiet \
    --stub "$(winpath "$BUILD/bin/ryxstub.exe")" --out "$(winpath "$WORK/$out")" "$@" \
    "$(winpath "$WORK/in")" >"$WORK/$out.log" 2>&1 </dev/null || { cat "$WORK/$out.log"; exit 1; }
}
fail() { echo "FAIL: $*"; exit 1; }
times() { zipinfo -T "$WORK/$1" 2>/dev/null | awk '$NF == "old.txt" || $NF == "new.txt" { print $NF, $(NF-1) }' | sort; }

mkdir -p "$WORK/in"
printf 'before\r\n' >"$WORK/in/old.txt"
printf 'after\r\n' >"$WORK/in/new.txt"
touch -d '2024-07-01 12:00:00 UTC' "$WORK/in/old.txt"
touch -d '2031-01-01 00:00:00 UTC' "$WORK/in/new.txt"
epoch=$(date -u -d '2025-03-04 05:06:09' +%s)

SOURCE_DATE_EPOCH=$epoch build America/New_York ny.exe
SOURCE_DATE_EPOCH=$epoch build Asia/Tokyo tokyo.exe
cmp "$WORK/ny.exe" "$WORK/tokyo.exe" || fail "SOURCE_DATE_EPOCH: the two zones gave different bytes"
# UTC times, the later file capped (DOS keeps even seconds).
expected=$'new.txt 20250304.050608\nold.txt 20240701.120000'
[ "$(times ny.exe)" = "$expected" ] || fail "entry times with SOURCE_DATE_EPOCH: $(times ny.exe)"

build America/New_York ny-local.exe
build Asia/Tokyo tokyo-local.exe
cmp -s "$WORK/ny-local.exe" "$WORK/tokyo-local.exe" && fail "without SOURCE_DATE_EPOCH the zone did not matter"
[ "$(times ny-local.exe)" = $'new.txt 20301231.190000\nold.txt 20240701.080000' ] ||
  fail "local times in New York: $(times ny-local.exe)"

SOURCE_DATE_EPOCH=$epoch build Asia/Tokyo fixed.exe --time 2020-02-29T23:59:58
[ "$(times fixed.exe)" = $'new.txt 20200229.235958\nold.txt 20200229.235958' ] ||
  fail "--time did not win: $(times fixed.exe)"

if SOURCE_DATE_EPOCH=12x TZ=UTC bash "$WINECTL" "$BUILD" run wine "$BUILD/bin/ryxpack.exe" build \
    --stub "$(winpath "$BUILD/bin/ryxstub.exe")" --out "$(winpath "$WORK/bad.exe")" \
    "$(winpath "$WORK/in")" >"$WORK/bad.log" 2>&1 </dev/null; then
  fail "a SOURCE_DATE_EPOCH that is no time was taken"
fi
grep -q 'SOURCE_DATE_EPOCH=12x is no time' "$WORK/bad.log" || fail "message: $(cat "$WORK/bad.log")"
[ ! -e "$WORK/bad.exe" ] || fail "a package was written for a bad SOURCE_DATE_EPOCH"
echo "ok"
