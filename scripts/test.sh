#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs dependencies, then builds and runs every test twice: an optimised build and
# a debug build under AddressSanitizer + UndefinedBehaviorSanitizer. A third build with
# clang re-encodes the golden files (made by the g++ build) and runs the round trips:
# identical output from both compilers. Warnings are errors in all three.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Each step says when it starts, so that a slow run shows where its time went.
step() { echo "== $1 (at ${SECONDS} s)"; }

scripts/check-format.sh

step "release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --no-tests=error --output-on-failure -j "$jobs"

# The Debian package of the release build, unpacked into a clean prefix: its tavo-cli
# must compress and restore a file there, with its own presets and man page.
step package
(cd build/release && cpack -G DEB >/dev/null)
pkgroot=$(mktemp -d)
dpkg-deb -x "$(ls build/release/tavo_*.deb)" "$pkgroot"
cp data/samples/sample.txt "$pkgroot/"
HOME="$pkgroot" XDG_CONFIG_HOME="$pkgroot/config" "$pkgroot/usr/bin/tavo-cli" -q -1 --rm "$pkgroot/sample.txt"
HOME="$pkgroot" XDG_CONFIG_HOME="$pkgroot/config" "$pkgroot/usr/bin/tavo-cli" -q -d "$pkgroot/sample.txt.lea"
cmp data/samples/sample.txt "$pkgroot/sample.txt"
test -f "$pkgroot/usr/share/man/man1/tavo-cli.1" && test -f "$pkgroot/usr/share/tavo/Dics/english.dic"
rm -rf "$pkgroot"

# Identical files on every SIMD path, end to end: the golden files (decoded and made again
# byte for byte) with each narrower kernel set forced. The run above already took the widest path
# the CPU has (AVX2 where present), so it is not repeated.
for path in scalar sse2; do
  step "kernels: $path"
  TAVO_KERNELS=$path ctest --test-dir build/release --no-tests=error --output-on-failure -j "$jobs" \
    -R 'Golden\.'
done

step "clang build and round trips"
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_WERROR=ON \
  -DTAVO_BUILD_GUI=OFF
cmake --build build/clang --target tavo_engine_tests tavo_models_tests -j "$jobs"
ctest --test-dir build/clang --no-tests=error --output-on-failure -j "$jobs" \
  -R '^(Files/Golden|Records/RoundTrip|MatchRoundTrip)\.'

# The window's logic (src/frontend) runs under the sanitizers; the Qt layer over it runs in
# the optimised build above only, which keeps the whole run near 20 minutes on two cores.
step "sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_BUILD_GUI=OFF -DTAVO_WERROR=ON
cmake --build build/asan -j "$jobs"
# The fuzz target is built with clang and run briefly when present.
step "fuzz smoke"
if [ -x scripts/fuzz-smoke.sh ]; then scripts/fuzz-smoke.sh; fi
# Three of the heaviest rows are left out here: lighter rows run the same code (the English
# word lists, ludicrous mode) under the sanitizers, and the optimised run above keeps them.
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --no-tests=error --output-on-failure -j "$jobs" \
  -E '/(english_sse1|text_english_checked|code_all_ludicrous)( |$)'
step done
