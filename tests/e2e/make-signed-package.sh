#!/usr/bin/env bash
# A package of the real stub signed with osslsigncode and a throwaway key, for
# the end-to-end test of signed packages: the stub's image, an Info-ZIP
# archive of content/ (offsets adjusted with zip -A), then the certificate
# table osslsigncode appends.
# Usage: make-signed-package.sh STUB.exe OUTPUT_DIR
set -euo pipefail
STUB=$(realpath "$1")
OUT=$2
rm -rf "$OUT"
mkdir -p "$OUT/content/docs" "$OUT/work"
OUT=$(realpath "$OUT")

printf 'genuine readme\r\n' > "$OUT/content/readme.txt"
printf 'genuine setup utility\r\n' > "$OUT/content/setup.exe"
printf 'genuine guide\r\n' > "$OUT/content/docs/guide.txt"
(cd "$OUT/content" && zip -q -r "$OUT/work/content.zip" .)
cat "$STUB" "$OUT/work/content.zip" > "$OUT/work/unsigned.exe"
zip -q -A "$OUT/work/unsigned.exe"

openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=ryx signed package test" -days 2 \
  -keyout "$OUT/work/key.pem" -out "$OUT/work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$OUT/work/cert.pem" -key "$OUT/work/key.pem" -n "ryx signed package test" \
  -in "$OUT/work/unsigned.exe" -out "$OUT/signed-stub.exe" >/dev/null
