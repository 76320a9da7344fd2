#!/usr/bin/env bash
# Packages made by other real tools, each behind a program image, for the
# archive reader's interoperability tests:
#   infozip.exe  image + Info-ZIP zip archive, offsets adjusted with zip -A
#   python.exe   image + archive written by Python's zipfile after it (mode "a")
#   signed.exe   infozip.exe signed with osslsigncode and a throwaway key
#   zone.exe     image + Info-ZIP archive (no extra time fields, DOS times
#                only) of July, January and March 2006 files in New York time;
#                zone/unzipped/ holds what Info-ZIP unzip made of it there
# The files that went in are left in content/ for the tests to compare.
# Usage: make-interop.sh IMAGE.exe OUTPUT_DIR
set -euo pipefail
IMAGE=$(realpath "$1")
OUT=$2
rm -rf "$OUT"
mkdir -p "$OUT/content/docs/deep" "$OUT/work"
OUT=$(realpath "$OUT")

python3 - "$OUT/content" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
def put(name, data):
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)
put("readme.txt", "".join("line %d\r\n" % i for i in range(3000)).encode())
put("random.bin", bytes(rng.getrandbits(8) for _ in range(70000)))
put("empty.txt", b"")
put("docs/guide.txt", b"guide\r\n" * 700)
put("docs/deep/note.txt", b"note")
PY
find "$OUT/content" -exec touch -d '2022-03-04 05:06:08' {} +

# Info-ZIP: an archive appended to the image, then its offsets adjusted.
(cd "$OUT/content" && zip -q -r "$OUT/work/content.zip" .)
cat "$IMAGE" "$OUT/work/content.zip" > "$OUT/infozip.exe"
zip -q -A "$OUT/infozip.exe"

# Python's zipfile appending a new archive to a file that is not one.
python3 - "$IMAGE" "$OUT/content" "$OUT/python.exe" <<'PY'
import os, shutil, sys, zipfile
image, root, out = sys.argv[1:]
shutil.copyfile(image, out)
with zipfile.ZipFile(out, "a") as z:
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            method = zipfile.ZIP_STORED if name.endswith(".bin") else zipfile.ZIP_DEFLATED
            z.write(path, os.path.relpath(path, root), compress_type=method)
PY

# Authenticode signature: the certificate table lands after the archive.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=ryx interop test" -days 2 \
  -keyout "$OUT/work/key.pem" -out "$OUT/work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$OUT/work/cert.pem" -key "$OUT/work/key.pem" -n "ryx interop test" \
  -in "$OUT/infozip.exe" -out "$OUT/signed.exe" >/dev/null

# Entry times in a zone with daylight saving: a summer and a winter file at
# 12:00 local time, zipped with DOS times only (-X: no UTC extra field), and
# unzipped again by Info-ZIP in the same zone for the tests to compare with.
mkdir -p "$OUT/zone/content" "$OUT/zone/unzipped"
printf 'summer\r\n' > "$OUT/zone/content/july.txt"
printf 'winter\r\n' > "$OUT/zone/content/january.txt"
TZ=America/New_York touch -d '2024-07-01 12:00:00' "$OUT/zone/content/july.txt"
TZ=America/New_York touch -d '2024-01-15 12:00:00' "$OUT/zone/content/january.txt"
# Before 2007 summer time in the US began in April: still winter time here.
printf 'old rule\r\n' > "$OUT/zone/content/march2006.txt"
TZ=America/New_York touch -d '2006-03-20 12:00:00' "$OUT/zone/content/march2006.txt"
(cd "$OUT/zone/content" && TZ=America/New_York zip -q -X "$OUT/work/zone.zip" july.txt january.txt march2006.txt)
cat "$IMAGE" "$OUT/work/zone.zip" > "$OUT/zone.exe"
zip -q -A "$OUT/zone.exe"
TZ=America/New_York unzip -q -o "$OUT/work/zone.zip" -d "$OUT/zone/unzipped"
