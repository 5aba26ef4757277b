// SPDX-License-Identifier: MIT
// Scalar reference of the mixer kernels: the results every vector variant must match bit
// for bit, and the baseline their speed is measured against. The build compiles this file
// without auto-vectorisation, so it stays one element per step.
#include "modelling/Kernels.h"

#include <algorithm>

namespace tavo::kernels {

namespace {

inline int32_t Sat16(int32_t v) { return std::clamp(v, -32768, 32767); }

}  // namespace

int32_t DotProductScalar(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    // Two products of -32768 * -32768 overflow the pair sum; the vector code wraps it.
    const uint32_t pair =
        static_cast<uint32_t>(Inputs[i] * Weights[i]) + static_cast<uint32_t>(Inputs[i + 1] * Weights[i + 1]);
    sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
  }
  return static_cast<int32_t>(sum);
}

void TrainWeightsScalar(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  const uint32_t n = PaddedCount(Count);
  const int32_t e = static_cast<int16_t>(Error);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t a = Sat16(2 * Inputs[i]);
    const int32_t b = (a * e) >> 16;
    const int32_t c = Sat16(b + 1);
    Weights[i] = static_cast<int16_t>(Sat16(Weights[i] + (c >> 1)));
  }
}

}  // namespace tavo::kernels
