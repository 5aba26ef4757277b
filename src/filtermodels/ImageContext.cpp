// SPDX-License-Identifier: MIT
// The shared image window: shifting in a sample and the predictions derived from it.
#include "filtermodels/ImageContext.h"

#include <cstdlib>

namespace tavo {

// Only the predictions, gradients and vectors are zeroed, not recomputed from the uniform window,
// so the vectors stay 0 until the first UpdateImageContext.
void InitImageContext(TImageContext& Context, uint8_t Value) {
  TImageContext& I = Context;
  I.Ctx = I.LOCO = I.deltaH = I.deltaV = I.Vector = I.VectorN = I.VectorW = 0;
  I.NNN = I.NN = I.NNE = I.NW = I.N = I.NE = I.WWW = I.WW = I.W = I.NWW = I.NNW = I.NEE = I.NNWW = I.NNEE = Value;
}

int32_t GapPrediction(const TImageContext& I) {
  const int32_t N = I.N, W = I.W, NE = I.NE, NW = I.NW;
  const int32_t T0 = I.Thresholds[0], T1 = I.Thresholds[1], T2 = I.Thresholds[2], T3 = I.Thresholds[3];
  // H and V are one difference with opposite signs. For example, deltaH 100, deltaV 10 and T0 80
  // give H = 90 > T0, so the prediction is N alone.
  const int32_t H = I.deltaH - I.deltaV, V = I.deltaV - I.deltaH;
  int32_t Ctx;
  if (H > T0) {
    Ctx = N;
  } else if (V > T0) {
    Ctx = W;
  } else {
    // Mean of N and W, corrected by a quarter of NE - NW, with both divisions truncating toward
    // zero. For example, N 100, W 60, NE 90, NW 70 gives 80 + 5 = 85.
    const int32_t p = (N + W) / 2 + (NE - NW) / 4;
    if (H > T1)
      Ctx = (p + N) / 2;
    else if (V > T1)
      Ctx = (p + W) / 2;
    else if (H > T2)
      Ctx = (3 * p + N) / 4;
    else if (V > T2)
      Ctx = (3 * p + W) / 4;
    else
      Ctx = p;
  }
  // p can leave the sample range. For example, N = W = 250, NE 255, NW 0 gives 250 + 63 = 313,
  // which is cut to T3.
  return std::clamp(Ctx, 0, T3);
}

int32_t LocoPrediction(const TImageContext& I) {
  const int32_t N = I.N, W = I.W, NW = I.NW;
  // When NW is at or above both N and W, the smaller one is taken, and when at or below both, the
  // larger. For example, N 50, W 80, NW 90 gives 50, while NW 60 falls through to 50 + 80 - 60 =
  // 70.
  if (NW >= std::max(N, W)) return std::min(N, W);
  if (NW <= std::min(N, W)) return std::max(N, W);
  return std::clamp(N + W - NW, 0, static_cast<int32_t>(I.Thresholds[3]));
}

namespace {

// Bits 0..9: a against b, c at the ratios 1:1, 2:3, 3:4, 3:2, 4:3, then b against c alike.
int32_t RatioVector(int32_t a, int32_t b, int32_t c) {
  // Each comparison scales both sides, so byte inputs cannot overflow int32.
  return Is(a < b) | Is(2 * a < 3 * b) << 1 | Is(3 * a < 4 * b) << 2 | Is(3 * a < 2 * b) << 3 | Is(4 * a < 3 * b) << 4 |
         Is(b < c) << 5 | Is(2 * b < 3 * c) << 6 | Is(3 * b < 4 * c) << 7 | Is(3 * b < 2 * c) << 8 |
         Is(4 * b < 3 * c) << 9;
}

}  // namespace

void UpdateImageContext(TImageContext& Context, uint8_t W, uint8_t NEE, uint8_t NNEE, uint8_t NNN) {
  TImageContext& I = Context;
  I.NNN = NNN;
  // Each row moves one position left, reading every field before it is overwritten, left to right
  // along the row.
  I.NNWW = I.NNW, I.NNW = I.NN, I.NN = I.NNE, I.NNE = I.NNEE, I.NNEE = NNEE;
  I.NWW = I.NW, I.NW = I.N, I.N = I.NE, I.NE = I.NEE, I.NEE = NEE;
  I.WWW = I.WW, I.WW = I.W, I.W = W;

  const int32_t w = I.W, ww = I.WW, n = I.N, nn = I.NN, nw = I.NW, ne = I.NE, nne = I.NNE;
  // The gradients are taken after the shift, so they describe the window around the new sample.
  I.deltaH = std::abs(w - ww) + std::abs(n - nw) + std::abs(ne - n);
  I.deltaV = std::abs(w - nw) + std::abs(n - nn) + std::abs(ne - nne);
  // Ctx must be set first: Vector compares the neighbours against it.
  I.Ctx = GapPrediction(I);
  I.LOCO = LocoPrediction(I);

  const int32_t c = I.Ctx;
  I.Vector = Is(n < c) | Is(w < c) << 1 | Is(nw < c) << 2 | Is(ne < c) << 3 | Is(nn < c) << 4 | Is(ww < c) << 5 |
             Is(2 * n - nn < c) << 6 | Is(2 * w - ww < c) << 7;
  I.VectorN = RatioVector(n, nn, I.NNN);
  I.VectorW = RatioVector(w, ww, I.WWW);
}

}  // namespace tavo
