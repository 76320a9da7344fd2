#!/usr/bin/env bash
# Prepares a Debian machine for building and testing the stub: the mingw-w64
# cross toolchain, zlib for the target, Wine, Xvfb, the tools the tests
# compare against, Japanese and Chinese fonts for the windows, and the Linux
# locales the tests run Wine under. Quick when everything is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  libz-mingw-w64-dev cmake make googletest dpkg-dev
  wine wine32:i386 wine64 xvfb xauth x11-utils imagemagick
  zip unzip osslsigncode openssl python3
  fonts-noto-cjk fonts-ipafont-gothic fonts-wine locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  name="${p%%:*}"; arch="${p#*:}"; [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then q="$name:$arch"; else q="$name"; fi
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

need_src=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  need_src=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_src -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  if [ $need_src -eq 1 ]; then
    # Source entries, so that the build can fetch Debian's expat source package.
    src=/etc/apt/sources.list.d/debian.sources
    if [ -f "$src" ]; then
      sed -n '/^Types:/,/^$/p' "$src" | sed 's/^Types: deb$/Types: deb-src/' | $SUDO tee /etc/apt/sources.list.d/ryx-deb-src.sources >/dev/null
    else
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/ryx-deb-src.list >/dev/null
    fi
  fi
  $SUDO apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# Wine takes its code page from LANG/LC_ALL but names host files in the
# locale's character set: without the Linux locale (a fresh Debian has only
# C.UTF-8) it reports code page 932 for ja_JP.UTF-8 and then cannot create a
# single file with a non-ASCII name. The locales the tests run under:
LOCALES=(en_US ja_JP zh_CN fr_FR ko_KR)
present=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
for l in "${LOCALES[@]}"; do
  want=$(echo "$l.utf8" | tr 'A-Z' 'a-z')
  if ! grep -qx "$want" <<<"$present"; then
    $SUDO localedef -i "$l" -c -f UTF-8 -A /usr/share/locale/locale.alias "$l.UTF-8"
  fi
done
