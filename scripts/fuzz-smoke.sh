#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and runs each briefly from its seed files:
#   tavo-fuzz-decompress  whole compressed files (fuzz/seeds/decompress)
#   tavo-fuzz-compress    round trips of arbitrary data (fuzz/seeds/compress)
#   tavo-fuzz-transforms  round trips of the byte transforms alone (fuzz/seeds-transforms)
#   tavo-fuzz-filter      round trips with the filter on, both directions in step (fuzz/seeds/filter)
# Longer runs: FUZZ_SECONDS=1800 scripts/fuzz-smoke.sh (seconds per target).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_GUI=OFF
cmake --build build/fuzz --target tavo-fuzz-decompress tavo-fuzz-compress tavo-fuzz-transforms tavo-fuzz-filter -j "$(nproc)"
for target in decompress compress transforms filter; do
  seeds=fuzz/seeds/$target
  [ "$target" = transforms ] && seeds=fuzz/seeds-transforms
  corpus=build/fuzz/corpus-$target
  mkdir -p "$corpus"
  cp "$seeds"/* "$corpus"/
  build/fuzz/fuzz/tavo-fuzz-$target -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 \
    -max_len=8192 -print_final_stats=1 "$corpus"
done
