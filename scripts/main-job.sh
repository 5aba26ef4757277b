#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs dependencies, builds, then compresses and restores the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
sample=data/samples/sample.txt
out=$(mktemp -d)
build/release/apps/cli/tavo-cli -f c 0 "$sample" "$out/sample.lea"
build/release/apps/cli/tavo-cli -f d "$out/sample.lea" "$out/restored"
cmp "$sample" "$out/restored/$(basename "$sample")" && echo "Restored file is identical."
ls -l "$sample" "$out"
