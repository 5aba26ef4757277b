// SPDX-License-Identifier: MIT
// The neighbourhood window every image model keeps per channel, and the small quantising
// helpers the image models share. A window slides over one channel's own sample stream,
// so W, N and the rest are neighbours in that channel whatever their distance in bytes.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

#include "modelling/HashTables.h"  // Hash, shared with the general models
#include "modelling/Numeric.h"     // ILog2, PackBits

namespace tavo {

// For tests: the values a model last gave its maps and its context map, before their own
// hashing. A model copies them here only while one is attached (Seen), so production
// objects keep no such arrays.
struct TContextsSeen {
  std::vector<int64_t> Maps;
  std::vector<uint32_t> Contexts;

  template <class M, class K>
  void Take(const M& Maps_, const K& Contexts_) {
    Maps.assign(Maps_.begin(), Maps_.end());
    Contexts.assign(Contexts_.begin(), Contexts_.end());
  }
};

struct TImageContext {
  int32_t Ctx = 0;      // gradient-adjusted prediction of the next sample
  int32_t LOCO = 0;     // median-edge prediction of the next sample
  int32_t deltaH = 0;   // horizontal gradient estimate
  int32_t deltaV = 0;   // vertical gradient estimate
  int32_t Vector = 0;   // 8 bits: neighbours against Ctx
  int32_t VectorN = 0;  // 10 bits: ratios N : NN : NNN
  int32_t VectorW = 0;  // 10 bits: ratios W : WW : WWW
  uint8_t NNN = 0, NN = 0, NNE = 0, NW = 0, N = 0, NE = 0, WWW = 0, WW = 0, W = 0, NWW = 0, NNW = 0, NEE = 0, NNWW = 0,
          NNEE = 0;
  // T0, T1, T2: edge thresholds of the gradient prediction; T3: largest sample value.
  uint8_t Thresholds[4] = {};
};

// Every prediction to 0 and every sample to Value; the thresholds stay as the owner set them.
void InitImageContext(TImageContext& Context, uint8_t Value);

// Shifts the window one sample to the right, taking in the new west sample and the new
// right-hand edge of the rows above (NEE, NNEE) and three rows up (NNN), then recomputes
// the gradients, the predictions and the pattern vectors.
void UpdateImageContext(TImageContext& Context, uint8_t W, uint8_t NEE, uint8_t NNEE, uint8_t NNN);

// Gradient-adjusted prediction from N, W, NE, NW, deltaH, deltaV and the thresholds.
int32_t GapPrediction(const TImageContext& Context);
// Median edge prediction from N, W and NW.
int32_t LocoPrediction(const TImageContext& Context);

// [c]: 1 when c holds, else 0.
constexpr int32_t Is(bool c) { return c ? 1 : 0; }

// x clamped to a byte.
constexpr int32_t Clip(int32_t x) { return std::clamp(x, 0, 255); }

// x clamped to the range spanned by the given neighbours.
template <class... T>
constexpr int32_t ClampToNeighbours(int32_t x, T... Neighbours) {
  static_assert(sizeof...(T) > 0);
  return std::clamp(x, std::min({static_cast<int32_t>(Neighbours)...}),
                    std::max({static_cast<int32_t>(Neighbours)...}));
}

// How far apart two bytes are relative to their mean, on a log scale, with bit 3 telling
// which is larger: 0 when equal, else 0..15.
constexpr int32_t LogMeanDiff(int32_t a, int32_t b) {
  if (a == b) return 0;
  const int32_t d = a > b ? a - b : b - a;
  return (b < a ? 8 : 0) + static_cast<int32_t>(ILog2(static_cast<uint32_t>((a + b) / std::max(2, 2 * d) + 1)));
}

// Flags packed into a number, the first in the most significant bit.
template <class... T>
requires(std::same_as<T, bool>&&...) uint32_t PackBits(T... Flags) {
  const uint8_t Bits[] = {static_cast<uint8_t>(Flags ? 1 : 0)...};
  return PackBits(Bits, static_cast<int32_t>(sizeof...(T)) - 1);
}

// x >> n on the 32-bit pattern (a logical shift, unlike >> on a negative int32).
constexpr uint32_t Lsr(int32_t x, uint32_t n) { return static_cast<uint32_t>(x) >> n; }

}  // namespace tavo
