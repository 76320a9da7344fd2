#!/usr/bin/env bash
# The private Wine environment of a build: one WINEPREFIX under the build
# folder, a persistent wineserver, and an X display for windows: the caller's
# when DISPLAY names one that answers, else a virtual one (Xvfb) started here.
#
#   winectl.sh BUILD_DIR ensure     create prefix, X display and wineserver if needed
#   winectl.sh BUILD_DIR setup      ensure, then start the WMI service ("winmgmt")
#   winectl.sh BUILD_DIR teardown   stop the wineserver of this prefix and the Xvfb started here
#   winectl.sh BUILD_DIR run CMD... run a command inside the environment
#   winectl.sh BUILD_DIR env        print the environment as shell assignments
#
# Only processes started here are stopped here: the Xvfb by the pid recorded
# in BUILD_DIR/wine-state when it was started (and only while that pid is
# still that Xvfb), the wineserver by "wineserver -k" on this prefix. A
# display of the caller's is used as it is and never stopped.
set -uo pipefail

BUILD_DIR=$(realpath -m "${1:?build dir}"); shift
CMD=${1:?command}; shift

STATE="$BUILD_DIR/wine-state"
export WINEPREFIX="$BUILD_DIR/wineprefix"
export WINEDEBUG="${RYX_WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$STATE"

# True when an X server answers on display $1.
display_answers() {
  timeout 10 xdpyinfo -display "$1" >/dev/null 2>&1
}

# The display the caller gave, when it answers; empty otherwise (none given,
# or one that names no server: then the virtual display is used).
GIVEN_DISPLAY=""
case "$CMD" in
  ensure|setup|run|env)
    if [ -n "${DISPLAY:-}" ] && display_answers "$DISPLAY"; then GIVEN_DISPLAY=$DISPLAY; fi ;;
esac

# The pid of the Xvfb this script started for the build, while that process
# is still running as that Xvfb (a pid can be reused after it ended).
own_xvfb() {
  [ -f "$STATE/xvfb.pid" ] && [ -f "$STATE/display" ] || return 1
  local pid display cmdline
  pid=$(cat "$STATE/xvfb.pid"); display=$(cat "$STATE/display")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ "$cmdline" == "Xvfb $display "* ]] || return 1
  echo "$pid"
}

start_display() {
  [ -n "$GIVEN_DISPLAY" ] && return 0
  own_xvfb >/dev/null && return 0
  command -v Xvfb >/dev/null || { echo "winectl: Xvfb missing (scripts/bootstrap.sh)" >&2; return 1; }
  local n
  for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$STATE/xvfb.log" 2>&1 9>&- &
    local pid=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 $pid 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo $pid >"$STATE/xvfb.pid"; echo ":$n" >"$STATE/display"
      return 0
    fi
    kill $pid 2>/dev/null
  done
  echo "winectl: no free X display" >&2
  return 1
}

export_display() {
  if [ -n "$GIVEN_DISPLAY" ]; then
    export DISPLAY="$GIVEN_DISPLAY"
  elif [ -f "$STATE/display" ]; then
    export DISPLAY="$(cat "$STATE/display")"
  fi
}

# The dialog templates name Windows' own faces ("MS PGothic" written in
# full-width letters in the Japanese and Chinese ones; "SimSun" behind the
# Chinese description font). Without a replacement Wine takes a fixed-pitch
# face for them and clips the button texts. IPAPGothic (fonts-ipafont-gothic)
# has MS PGothic's proportional kana, so "インストール(&I)" fits its button as
# on Windows (Noto Sans CJK JP's full-width kana do not); Chinese text comes
# from Noto Sans CJK SC (fonts-noto-cjk), also where the Japanese face has no
# glyph. Only this prefix gets them. Wine's own fonts (Debian's fonts-wine:
# Marlett for the caption buttons, Tahoma behind "MS Shell Dlg") lie in a
# folder this Wine build does not search by itself, so the prefix names it.
font_replacements() {
  local marker="$WINEPREFIX/.ryx-font-replacements-3"
  [ -f "$marker" ] && return 0
  local reg="$STATE/font-replacements.reg"
  {
    printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"ＭＳ Ｐゴシック"="IPAPGothic"' '"MS PGothic"="IPAPGothic"' '"MS UI Gothic"="IPAPGothic"' \
      '"ＭＳ ゴシック"="IPAGothic"' '"MS Gothic"="IPAGothic"' \
      '"–宋体"="Noto Sans CJK SC"' '"宋体"="Noto Sans CJK SC"' '"SimSun"="Noto Sans CJK SC"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts]' '"Path"="Z:\\usr\\share\\wine\\fonts"' '' \
      | iconv -f UTF-8 -t UTF-16LE
  } >"$reg"
  wine regedit /S "Z:${reg//\//\\}" </dev/null >>"$STATE/wineboot.log" 2>&1 9>&- && touch "$marker"
}

ensure() {
  (
    flock 9
    start_display || exit 1
    export_display
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >"$STATE/wineboot.log" 2>&1 9>&-
      wineserver -w 9>&-
    fi
    # Windows unmanaged by a window manager: Xvfb has none, and Wine's X11
    # driver otherwise waits two seconds for one in calls such as removing a
    # notification icon, in every install a test runs.
    if [ ! -f "$WINEPREFIX/.unmanaged" ]; then
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >"$STATE/managed.log" 2>&1 9>&- && touch "$WINEPREFIX/.unmanaged"
    fi
    # A test program that crashes ends there: Wine's debugger, started for
    # every crash, can wait for ever without a console and hold its test
    # (and ctest) until the time-out.
    if [ ! -f "$WINEPREFIX/.no-crash-debugger" ]; then
      for view in 64 32; do
        wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
          /f /reg:$view </dev/null >>"$STATE/aedebug.log" 2>&1 9>&-
      done
      touch "$WINEPREFIX/.no-crash-debugger"
    fi
    # A persistent server keeps every later wine start fast.
    wineserver -p 9>&- </dev/null >/dev/null 2>&1 || true
    font_replacements
  ) 9>"$STATE/lock"
}

case "$CMD" in
  ensure) ensure ;;
  setup)
    ensure || exit 1
    export_display
    wine net start winmgmt </dev/null >"$STATE/winmgmt.log" 2>&1 || true
    exit 0 ;;
  teardown)
    wineserver -k 2>/dev/null
    if pid=$(own_xvfb); then kill "$pid" 2>/dev/null; fi
    rm -f "$STATE/xvfb.pid" "$STATE/display"
    exit 0 ;;
  run)
    ensure || exit 1
    export_display
    # Wine's background processes (services, the desktop) start with the
    # first program that needs them and inherit its output handles. Through a
    # pipe that would keep the caller (ctest) waiting after the program ended,
    # so the output goes through a file.
    out=$(mktemp "$STATE/run.XXXXXX")
    "$@" </dev/null >"$out" 2>&1
    rc=$?
    cat "$out"; rm -f "$out"
    exit $rc ;;
  env)
    export_display
    echo "export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES' DISPLAY='${DISPLAY:-}'" ;;
  *) echo "winectl: unknown command $CMD" >&2; exit 2 ;;
esac
