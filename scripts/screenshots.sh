#!/usr/bin/env bash
# Pictures of the stub's windows as users see them: every window (main window
# in both sizes, contents view, license, folder picker, progress window, usage
# dialog, reboot question, the message boxes) in English, Japanese and
# Chinese, drawn by Wine on a virtual X display, one PNG each, named
# WINDOW-LANGUAGE.png.
#
#   bash scripts/screenshots.sh [OUT_DIR]     (default: build/screenshots)
#
# Runs in a Wine prefix of its own (build/screenshots-env), so a test run of
# the same build is not disturbed; the prefix gets the same font
# replacements as the tests' one (tests/harness/winectl.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RYX_BUILD_DIR:-$ROOT/build}
OUT=$(realpath -m "${1:-$BUILD/screenshots}")
WINECTL="$ROOT/tests/harness/winectl.sh"
ENV_DIR="$BUILD/screenshots-env"
BIN="$BUILD/bin"

[ -f "$BUILD/CMakeCache.txt" ] || bash "$ROOT/scripts/bootstrap.sh"
# expat and libdeflate from Debian's source packages (quick once built):
# configuring only looks for them.
bash "$ROOT/scripts/build-deps.sh" "$BUILD"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target ryxstub ryxstub_probeseam ryxpack ryx_setuprec uidriver_cli >/dev/null

bash "$WINECTL" "$ENV_DIR" ensure
trap 'bash "$WINECTL" "$ENV_DIR" teardown' EXIT
eval "$(bash "$WINECTL" "$ENV_DIR" env)"
# Wine draws the frames and captions itself (there is no window manager on
# the virtual display), so that the pictures show the windows' titles.
bash "$WINECTL" "$ENV_DIR" run wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
mkdir -p "$OUT"

winpath() { echo "Z:$(realpath -m "$1" | sed 's|/|\\|g')"; }
# A command in the prefix, in the language of this round.
in_lang() { bash "$WINECTL" "$ENV_DIR" run env LANG="$LOCALE.UTF-8" LC_ALL="$LOCALE.UTF-8" "$@"; }
# The UI driver; the caption goes as \uXXXX escapes (Wine reads arguments
# in the Unix locale, which need not know the language).
escape() { python3 -c 'import sys; print("".join(c if ord(c) < 128 else "\\u%04x" % ord(c) for c in sys.argv[1]))' "$1"; }
driver_out() {
  local command=$1; shift
  if [ "$command" != clickfront ]; then set -- "$(escape "$1")" "${@:2}"; fi
  in_lang wine "$BIN/uidriver.exe" "$command" "$@"
}
driver() { driver_out "$@" >/dev/null; }
# Waits for a window by its caption (fails the script when it never comes).
await() { driver texts "$1" "${2:-30000}" || { echo "screenshots: no window \"$1\" ($CODE)" >&2; exit 1; }; }
# The screen, cut to what the windows of the captioned window's process
# cover (the window with what it shows over itself).
shot() { # NAME CAPTION [DELAY]
  sleep "${3:-0.8}"
  local bounds
  bounds=$(driver_out bounds "$2" | tr -d '\r')
  import -display "$DISPLAY" -window root "$OUT/.screen.png"
  convert "$OUT/.screen.png" -crop "$bounds" +repage -bordercolor black -border 8 "$OUT/$1-$CODE.png"
  echo "  $1-$CODE.png"
}
finish() { wait "$1" || true; }

# The packages: one for the windows (license, configuration, the name and
# description in every language), one with the tall window, and one on the
# stub with test answers for the message boxes of the machine checks.
WORK="$ENV_DIR/wineprefix/drive_c/screenshots"
rm -rf "$WORK"; mkdir -p "$WORK"/stage/{window,large,checks,missing,damaged}
definition() { # FILE COMMAND
  local texts="" lang
  local -A name=([en]="Brelmont Example Component" [ja]="Brelmont サンプル コンポーネント" [zh]="Brelmont 示例组件")
  local -A text=([en]="Installs the example component and its documentation."
                 [ja]="サンプル コンポーネントとそのドキュメントをインストールします。"
                 [zh]="安装示例组件及其文档。")
  cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<ryx_package version="2.0.1.0">
  <filename>$1</filename>
  <name>$(for lang in en ja zh; do printf '<name_xlate lang="%s">%s</name_xlate>' "$lang" "${name[$lang]}"; done)</name>
  <version value="4.2.0.1"/>
  <description>$(for lang in en ja zh; do printf '<description_xlate lang="%s">%s</description_xlate>' "$lang" "${text[$lang]}"; done)</description>
  <installation><install><command>$2</command></install></installation>
  <sw_keys><sw_keys_and><sw_key name="Example"><sw_key_expectedpath>firmware:system:example</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>
</ryx_package>
XML
}
package_data() { # SETTINGS LICENSE
  cat <<XML
<?xml version="1.0" encoding="utf-8"?>
<ryx_pkg_data><settings>$1</settings>$2
  <configuration><configui><filename lang="en">config.exe</filename></configui><config_file><filename>site.cfg</filename></config_file></configuration>
</ryx_pkg_data>
XML
}
DAMAGE="Damaged on purpose: this entry no longer matches its checksum."
for kind in window large checks missing damaged; do
  stage="$WORK/stage/$kind"
  cp "$BIN/ryx_setuprec.exe" "$stage/setup.exe"
  printf 'server=example\r\n' >"$stage/site.cfg"
  command=setup.exe
  if [ "$kind" = missing ]; then
    # ryxpack builds no package whose command names a file it lacks: the
    # utility is there but no program, so it cannot be started either.
    command=missing.exe
    printf 'not a program\r\n' >"$stage/missing.exe"
  fi
  definition "$kind.exe" "$command" >"$stage/$kind.xml"
  settings=""; [ "$kind" = large ] && settings='<value name="LARGE_WINDOW" value="1"/>'
  license=""
  if [ "$kind" = window ]; then
    # Only the window package carries a license text.
    license='<license><filename lang="en">license.txt</filename><filename lang="ja">license.txt</filename><filename lang="zh">license.txt</filename></license>'
    printf 'EXAMPLE END USER LICENSE AGREEMENT\n\n1. You may install this component on computers you own.\n2. It comes without warranty.\n' >"$stage/license.txt"
  fi
  package_data "$settings" "$license" >"$stage/ryx_data.xml"
  [ "$kind" = damaged ] && printf '%s\r\n' "$DAMAGE" >"$stage/payload.txt"
  stub=ryxstub_probeseam.exe; [ "$kind" = window ] || [ "$kind" = large ] && stub=ryxstub.exe
  LOCALE=en_US in_lang wine "$BIN/ryxpack.exe" build --stub "$(winpath "$BIN/$stub")" --store \
    --time 2024-03-05T14:07:10 --out "$(winpath "$WORK/$kind.exe")" "$(winpath "$stage")" >/dev/null
done
# One byte of a stored entry changed: its extraction fails.
at=$(grep -obUa "$DAMAGE" "$WORK/damaged.exe" | head -1 | cut -d: -f1)
printf 'd' | dd of="$WORK/damaged.exe" bs=1 seek="$at" conv=notrunc status=none
SMBIOS_TPM=E00500000100007F0400000000  # one type-224 structure with TPM state 1

for LOCALE in en_US ja_JP zh_CN; do
  CODE=${LOCALE%%_*}
  case $CODE in
    en) MAIN="Brelmont Package Setup"; CONTENTS="Package Contents"; PROGRESS="Extraction Progress"
        USAGE="Command Line Usage for Vardel Package Setup"; REBOOT="Reboot Confirmation" ;;
    ja) MAIN="Brelmont パッケージ セットアップ"; CONTENTS="パッケージ内容"; PROGRESS="解凍中..."
        USAGE="Vardel パケージセットアップ コマンドライン使用方法"; REBOOT="再起動確認" ;;
    zh) MAIN="Brelmont软件包设置"; CONTENTS="包装内容"; PROGRESS="提取进展..."
        USAGE="适用于Vardel包装安装的命令行用法"; REBOOT="重新启动确认" ;;
  esac
  echo "$CODE:"

  # The main window, its contents view, the license, the folder picker and
  # the progress window of an extraction into the package's folder.
  in_lang wine "$WORK/window.exe" >/dev/null 2>&1 & pid=$!
  await "$MAIN"; shot main-window "$MAIN"
  driver syscommand "$MAIN" 4080; await "$CONTENTS"; shot contents-view "$MAIN"
  driver syscommand "$CONTENTS" 61536; sleep 0.5  # SC_CLOSE
  driver click "$MAIN" 1002; await "License Agreement"; shot license "$MAIN"
  driver click "License Agreement" 2; sleep 0.5
  driver click "$MAIN" 1003; await "License Agreement"; driver click "License Agreement" 1
  sleep 3; shot folder-picker "$MAIN" 0
  driver clickfront 1; await "$PROGRESS"; shot progress "$MAIN" 0.3
  sleep 2.5; driver click "$MAIN" 1004; finish $pid
  # What the extraction put beside the packages.
  find "$WORK" -maxdepth 1 -type f ! -name '*.exe' -delete; rm -rf "$WORK/docs"

  in_lang wine "$WORK/large.exe" >/dev/null 2>&1 & pid=$!
  await "$MAIN"; shot main-window-large "$MAIN"
  driver click "$MAIN" 1004; finish $pid

  in_lang wine "$BIN/ryxstub.exe" "/?" >/dev/null 2>&1 & pid=$!
  await "$USAGE"; shot usage "$USAGE"
  driver click "$USAGE" 2; finish $pid

  # Message boxes: a file without a package, the machine checks, the disk
  # space, a damaged package, a setup utility that does not start; then the
  # TPM caution of a run that goes on to the reboot question.
  in_lang wine "$BIN/ryxstub.exe" >/dev/null 2>&1 & pid=$!
  await "$MAIN"; shot message-not-a-package "$MAIN"
  driver click "$MAIN" 1; finish $pid
  for box in wmi virtual-guest disk-space; do
    case $box in
      wmi) fake=RYX_FAKE_WMI=0 ;;
      virtual-guest) fake="RYX_FAKE_CS_MANUFACTURER=VMWare, Inc." ;;
      disk-space) fake=RYX_FAKE_FREE_BYTES=0 ;;
    esac
    in_lang env "$fake" wine "$WORK/checks.exe" /noprompt >/dev/null 2>&1 & pid=$!
    await "$MAIN"; shot "message-$box" "$MAIN"
    driver click "$MAIN" 1; finish $pid
  done
  in_lang wine "$WORK/damaged.exe" /noprompt >/dev/null 2>&1 & pid=$!
  await "$MAIN"; shot message-extract-failed "$MAIN"
  driver click "$MAIN" 1; finish $pid
  in_lang wine "$WORK/missing.exe" /noprompt >/dev/null 2>&1 & pid=$!
  await "$MAIN" 60000; shot message-setup-not-started "$MAIN"
  driver click "$MAIN" 1; finish $pid
  in_lang env RYX_FAKE_SMBIOS=$SMBIOS_TPM RYX_SETUP_EXIT=2 wine "$WORK/checks.exe" /noprompt >/dev/null 2>&1 & pid=$!
  await "$MAIN"; shot message-tpm-caution "$MAIN"
  driver click "$MAIN" 1
  await "$REBOOT" 60000; shot reboot-question "$REBOOT"
  driver click "$REBOOT" 7; finish $pid
done
rm -f "$OUT/.screen.png"
echo "screenshots: $OUT"
