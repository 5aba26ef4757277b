#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fast mode on long matches: a 4 MB block of real data stored twice. Prints, with and
# without the fast mode, the compressed size and time of the single block and of the
# doubled file, and what the second copy costs (doubled less single).
# usage: bench/fast-mode.sh [build dir] [source file of at least 4 MB] [word0 without bypass]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
src=${2:-../shared/corpus/text/foldoc.txt}
w0=${3:-0x4955}  # everyday preset's record without the fast-mode bit
codec=$build/bench/tavo-codec
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 4194304 "$src" > "$work/single"
cat "$work/single" "$work/single" > "$work/double"
now() { date +%s.%N; }
printf '| mode | single: bytes | single: s | doubled: bytes | doubled: s | second copy: bytes | second copy: s |\n|---|---:|---:|---:|---:|---:|---:|\n'
for mode in off on; do
  if [ "$mode" = on ]; then w=$(( w0 | 0x8000 )); else w=$(( w0 & ~0x8000 )); fi
  t0=$(now); "$codec" c "$w" 0 0 "$work/single" "$work/s.lea" >/dev/null; t1=$(now)
  "$codec" c "$w" 0 0 "$work/double" "$work/d.lea" >/dev/null; t2=$(now)
  "$codec" d "$work/d.lea" "$work/d.out" >/dev/null
  cmp -s "$work/double" "$work/d.out" || { echo "round trip failed ($mode)"; exit 1; }
  s=$(stat -c %s "$work/s.lea"); d=$(stat -c %s "$work/d.lea")
  awk -v m="$mode" -v s="$s" -v d="$d" -v t0="$t0" -v t1="$t1" -v t2="$t2" 'BEGIN {
    printf "| fast mode %s | %d | %.2f | %d | %.2f | %d | %.2f |\n", m, s, t1 - t0, d, t2 - t1, d - s, (t2 - t1) - (t1 - t0) }'
done
