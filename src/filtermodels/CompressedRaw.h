// SPDX-License-Identifier: MIT
// What the compressed camera raw models share: the tables of decoded samples and of
// finished blocks by row position, a gradient-adjusted prediction that leans towards the
// smoother direction, and the median edge predictor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/ZeroedTable.h"

namespace tavo {

// Decoded samples in a ring of 65536 and a summary of the last finished block at each of
// 2048 row positions (TDecoded), both cleared at every block start.
template <class TDecoded>
class TRawDecodeTables {
 public:
  static constexpr uint32_t kPixels = 65536, kColumns = 2048;

  explicit TRawDecodeTables(const TAllocHints& Hints)
      : PixelTable(kPixels * sizeof(uint16_t), Hints), ColumnTable(kColumns * sizeof(TDecoded), Hints) {
    Pixels = reinterpret_cast<uint16_t*>(PixelTable.Data());
    Columns = reinterpret_cast<TDecoded*>(ColumnTable.Data());
  }
  static constexpr uint64_t Bytes() { return kPixels * sizeof(uint16_t) + kColumns * sizeof(TDecoded); }
  void Zero() {
    PixelTable.Zero();
    ColumnTable.Zero();
  }
  uint16_t& Pixel(uint64_t At) { return Pixels[At & (kPixels - 1)]; }
  TDecoded& Column(uint32_t Index) { return Columns[Index & (kColumns - 1)]; }

 private:
  TZeroedTable PixelTable, ColumnTable;
  uint16_t* Pixels = nullptr;
  TDecoded* Columns = nullptr;
};

namespace rawpred {

// Unclamped: W if the vertical activity exceeds the horizontal one by more than 640, N
// in the opposite case, else the planar estimate moved towards W or N the more one
// direction dominates.
inline int32_t Gradient(int32_t W, int32_t WW, int32_t N, int32_t NW, int32_t NE, int32_t NN, int32_t NNE) {
  const int32_t dh = std::abs(W - WW) + std::abs(N - NW) + std::abs(NE - N);
  const int32_t dv = std::abs(W - NW) + std::abs(N - NN) + std::abs(NE - NNE);
  if (dv - dh > 640) return W;
  if (dh - dv > 640) return N;
  int32_t c = ((W + N) >> 1) + (NE - NW) / 4;  // the division truncates toward zero
  if (dv - dh > 256)
    c = (c + W) >> 1;
  else if (dh - dv > 256)
    c = (c + N) >> 1;
  else if (dv - dh > 64)
    c = (3 * c + W) >> 2;
  else if (dh - dv > 64)
    c = (3 * c + N) >> 2;
  return c;
}

// The median edge predictor; Planar clamps W + N - NW in the smooth case.
template <class TClamp>
inline int32_t Median(int32_t W, int32_t N, int32_t NW, TClamp Planar) {
  if (NW >= std::max(W, N)) return std::min(W, N);
  if (NW <= std::min(W, N)) return std::max(W, N);
  return Planar(W + N - NW);
}

}  // namespace rawpred
}  // namespace tavo
