#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and runs each briefly from its seed files. Every
# fuzz/<Name>Fuzz.cpp is a target tavo-fuzz-<name> seeded from fuzz/seeds/<name>, for example
#   tavo-fuzz-decompress  whole compressed files
#   tavo-fuzz-compress    round trips of arbitrary data
#   tavo-fuzz-filter      round trips with the filter on, both directions in step
# and tavo-fuzz-transforms, the byte transforms alone (fuzz/seeds-transforms).
# Longer runs: FUZZ_SECONDS=1800 scripts/fuzz-smoke.sh [TARGET...] (seconds per target).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(transforms)
  for dir in fuzz/seeds/*/; do targets+=("$(basename "$dir")"); done
fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_GUI=OFF
cmake --build build/fuzz --target "${targets[@]/#/tavo-fuzz-}" -j "$(nproc)"
# The targets run side by side, as many at a time as there are cores (each is one
# process); a target's output is shown when it fails.
smoke() {
  local target=$1 seeds=fuzz/seeds/$1 corpus=build/fuzz/corpus-$1
  [ "$target" = transforms ] && seeds=fuzz/seeds-transforms
  mkdir -p "$corpus"
  cp "$seeds"/* "$corpus"/
  if build/fuzz/fuzz/tavo-fuzz-$target -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 \
    -max_len=8192 -print_final_stats=1 "$corpus" >"build/fuzz/smoke-$target.log" 2>&1; then
    echo "fuzz smoke: $target: $(grep -m1 'stat::number_of_executed_units' "build/fuzz/smoke-$target.log" | awk '{print $2}') runs"
  else
    cat "build/fuzz/smoke-$target.log"
    echo "fuzz smoke: $target FAILED" >&2
    return 1
  fi
}
export -f smoke
export seconds
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'smoke "$1"' _ {}
