// SPDX-License-Identifier: MIT
// Logistic functions, their tables and small bit helpers shared by every modelling primitive.
// Probabilities are 12-bit (0..4095, chance of a 1 bit); the stretch domain is the logit
// scaled by 256, -2048..2047.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

namespace tavo {

// SquashTable[k] = floor(4096 / (1 + exp(-(k - 128) / 16))).
extern const uint16_t SquashTable[257];
// Inverse of Squash over 0..4095.
extern const std::array<int32_t, 4096> StretchTable;
// About 16 * log2(i).
extern const std::array<uint8_t, 65536> ILogTable;

// The tables are constant data built by the compiler, so they exist before any code runs;
// kept so that start-up code can state the dependency explicitly. Safe to call any time.
void InitTables();

namespace detail {

// Shared by the run-time Squash and the compile-time construction of StretchTable.
// Negative arguments interpolate from the pair to the right (truncating division), which
// dips just below some negative multiples of 16; stored files depend on that exact curve.
constexpr uint32_t SquashFrom(const uint16_t* Table, int32_t d) {
  if (d > 2047) return 4095;
  if (d < -2047) return 0;
  const int32_t q = d / 16;
  const int32_t r = d - 16 * q;
  return static_cast<uint32_t>((Table[q + 128] * (16 - r) + Table[q + 129] * r + 8) / 16);
}

}  // namespace detail

inline uint32_t Squash(int32_t d) { return detail::SquashFrom(SquashTable, d); }

inline int32_t Stretch(uint32_t p) {
  assert(p < 4096);
  return StretchTable[p];
}

// Index of the highest set bit; 0 for 0.
inline uint32_t ILog2(uint32_t x) { return 31u - static_cast<uint32_t>(std::countl_zero(x | 1u)); }

// The low byte of b with its bit order reversed (bit 0 becomes bit 7); higher bits are dropped.
inline uint32_t ReverseBits(uint32_t b) {
  b = ((b & 0xF0) >> 4) | ((b & 0x0F) << 4);
  b = ((b & 0xCC) >> 2) | ((b & 0x33) << 2);
  return ((b & 0xAA) >> 1) | ((b & 0x55) << 1);
}

inline uint32_t ILog(uint32_t x) { return ILogTable[x & 0xFFFFu]; }

inline uint32_t ByteSwap32(uint32_t x) { return __builtin_bswap32(x); }

inline uint32_t PopCount(uint32_t x) { return static_cast<uint32_t>(std::popcount(x)); }

// Bits[0..N] (each 0 or 1) as a number, Bits[0] the most significant; N < 0 gives 0.
inline uint32_t PackBits(const uint8_t* Bits, int32_t N) {
  uint32_t r = 0;
  for (int32_t k = 0; k <= N; ++k) r = (r << 1) | Bits[k];
  return r;
}

}  // namespace tavo
