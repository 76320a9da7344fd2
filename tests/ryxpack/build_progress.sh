#!/usr/bin/env bash
# ryxpack build on a console (a pseudo-terminal, which Wine makes the
# program's console) shows a progress line "N of 5 entries, M MiB", and
# clears it; with --quiet it shows none. Through a file it never does (the
# other builder tests compare that output).
#   build_progress.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "$1")
WINECTL="$(dirname "$0")/../harness/winectl.sh"
WORK=$(mktemp -d "$BUILD/build-progress.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$WORK/in"
for i in 1 2 3 4 5; do head -c 70000 /dev/zero >"$WORK/in/f$i.bin"; done
eval "$(bash "$WINECTL" "$BUILD" env)"
# What the terminal shows, line by line: cursor moves forward become blanks,
# other control sequences go, carriage returns start a new line.
screen() {
  python3 -c '
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
for line in re.split(r"[\r\n]+", text):
    print(line.strip())' "$1"
}
on_console() {  # OUT [options...]
  local out=$1; shift
  script -qec "wine '$BUILD/bin/ryxpack.exe' build --stub '$(winpath "$BUILD/bin/ryxstub.exe")' $* \
    --out '$(winpath "$WORK/$out")' '$(winpath "$WORK/in")'" /dev/null >"$WORK/$out.tty" </dev/null ||
    fail "build $out: $(screen "$WORK/$out.tty")"
}
on_console shown.exe
# The screens are read whole before they are searched: "grep -q" would stop
# reading at its first match, and the writer's broken pipe would then fail
# the pipeline.
shown=$(screen "$WORK/shown.exe.tty")
# The first line always comes whole; later ones the console may redraw in part.
grep -Eqx '[1-5] of 5 entries, 0\.[0-3] MiB' <<<"$shown" || fail "no progress on the console: $shown"
on_console quiet.exe --quiet
quiet=$(screen "$WORK/quiet.exe.tty")
grep -q 'entries,' <<<"$quiet" && fail "progress with --quiet: $quiet"
cmp "$WORK/shown.exe" "$WORK/quiet.exe" || fail "the console changed the package"
echo ok
