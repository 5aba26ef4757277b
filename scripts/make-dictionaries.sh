#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rebuilds data/Dics from Debian 12's word-list packages. The committed files must never
# change (files compressed with a dictionary need the very same list), so this script
# only documents how they were made; run it into a scratch folder and compare.
#   wamerican 2020.12.07-2, wfrench 1.2.7-2, wspanish 1.0.30, wportuguese 20220621-1,
#   wngerman 20161207-11, witalian 1.10
# Each list keeps plain words (no apostrophes, spaces or characters beyond Latin-1, since
# priming uses the low byte of each character) and at most 100000 of them, the shortest
# first, so that priming stays cheaper than coding a megabyte of text.
set -euo pipefail
out=${1:?usage: make-dictionaries.sh <output folder>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download wamerican wfrench wspanish wportuguese wngerman witalian >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
mkdir -p "$out"
python3 - "$work/x/usr/share/dict" "$out" <<'PY'
import sys
src, out = sys.argv[1], sys.argv[2]
for lang, name in [("english", "american-english"), ("french", "french"), ("spanish", "spanish"),
                   ("portuguese", "portuguese"), ("german", "ngerman"), ("italian", "italian")]:
    words = open(f"{src}/{name}", encoding="utf-8").read().split("\n")
    keep = [w for w in words if len(w) >= 2 and "'" not in w and " " not in w
            and all(ord(ch) <= 0xFF for ch in w)]
    keep = list(dict.fromkeys(keep))
    if len(keep) > 100000:
        order = sorted(range(len(keep)), key=lambda i: (len(keep[i]), i))[:100000]
        keep = [keep[i] for i in sorted(order)]
    with open(f"{out}/{lang}.dic", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(keep) + "\n")
    print(lang, len(keep))
PY
