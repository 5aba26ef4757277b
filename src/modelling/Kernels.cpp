// SPDX-License-Identifier: MIT
// SSE2 variants of the mixer kernels (every x86-64 CPU has them) and the run-time choice.
#include "modelling/Kernels.h"

#include "modelling/KernelsSse2.h"

namespace tavo {
namespace kernels {

int32_t DotProductSse2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  // Four steps per turn into two sums keep the loads, not the loop, the limit.
  __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
  uint32_t i = 0;
  for (; n - i >= 32; i += 32) {
    sum0 = _mm_add_epi32(sum0, DotStep8(Inputs + i, Weights + i));
    sum1 = _mm_add_epi32(sum1, DotStep8(Inputs + i + 8, Weights + i + 8));
    sum0 = _mm_add_epi32(sum0, DotStep8(Inputs + i + 16, Weights + i + 16));
    sum1 = _mm_add_epi32(sum1, DotStep8(Inputs + i + 24, Weights + i + 24));
  }
  for (; i < n; i += 8) sum0 = _mm_add_epi32(sum0, DotStep8(Inputs + i, Weights + i));
  return HorizontalSum(_mm_add_epi32(sum0, sum1));
}

void TrainWeightsSse2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  const uint32_t n = PaddedCount(Count);
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(Error));
  const __m128i one = _mm_set1_epi16(1);
  for (uint32_t i = 0; i < n; i += 8) TrainStep8(Inputs + i, Weights + i, e, one);
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace kernels

namespace {

struct TKernelSet {
  int32_t (*Dot)(const int16_t*, const int16_t*, uint32_t);
  void (*Train)(const int16_t*, int16_t*, uint32_t, int32_t);
};

const TKernelSet& ActiveKernels() {
  static const TKernelSet Set = kernels::HasAvx2() ? TKernelSet{kernels::DotProductAvx2, kernels::TrainWeightsAvx2}
                                                   : TKernelSet{kernels::DotProductSse2, kernels::TrainWeightsSse2};
  return Set;
}

}  // namespace

int32_t DotProduct(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  return ActiveKernels().Dot(Inputs, Weights, Count);
}

void TrainWeights(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  ActiveKernels().Train(Inputs, Weights, Count, Error);
}

}  // namespace tavo
