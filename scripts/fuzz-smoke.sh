#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the decompressor fuzz target with clang and runs it briefly from the seed files.
# Longer runs: FUZZ_SECONDS=1800 scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_BUILD_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_GUI=OFF
cmake --build build/fuzz --target tavo-fuzz-decompress -j "$(nproc)"
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp fuzz/seeds/* "$corpus"/
build/fuzz/fuzz/tavo-fuzz-decompress -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 \
  -max_len=8192 -print_final_stats=1 "$corpus"
