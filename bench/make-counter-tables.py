#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the synthetic numeric tables used to measure the delta transform.

counters16.tbl: 131,072 records of two little-endian 16-bit numbers, a frame counter
and a slowly varying reading. counters32.tbl: 65,536 records of a 32-bit timestamp
with jitter and a 32-bit running total. Fixed seed: the files are the same every run.

Usage: bench/make-counter-tables.py OUTPUT_FOLDER
"""
import math
import os
import random
import struct
import sys


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    random.seed(1)
    b = bytearray()
    for k in range(131072):
        b += struct.pack("<HH", k & 0xFFFF, int(20000 + 8000 * math.sin(k / 500.0)) & 0xFFFF)
    with open(os.path.join(out, "counters16.tbl"), "wb") as f:
        f.write(b)
    b = bytearray()
    t, total = 1700000000, 0
    for _ in range(65536):
        t += 1000 + random.randint(-20, 20)
        total += random.randint(0, 50)
        b += struct.pack("<II", t & 0xFFFFFFFF, total)
    with open(os.path.join(out, "counters32.tbl"), "wb") as f:
        f.write(b)


if __name__ == "__main__":
    main()
