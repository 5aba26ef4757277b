// SPDX-License-Identifier: MIT
// AVX2 variants of the mixer kernels; only entered after HasAvx2() said yes. Counts are
// padded to 8, so at most one group of 8 is left after the 16-lane steps; it is done here
// with 128-bit VEX code rather than by calling the SSE2 variant, which would cost a call
// and a vzeroupper on every mixer whose width is an odd multiple of 8 (e.g. 472).
#include "modelling/Kernels.h"

#include <cstdint>

#include <immintrin.h>

#include "modelling/KernelsSse2.h"

namespace tavo::kernels {

namespace {

inline __m256i DotStep16(const int16_t* Inputs, const int16_t* Weights) {
  const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inputs));
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Weights));
  return _mm256_srai_epi32(_mm256_madd_epi16(in, w), 8);
}

inline void TrainStep16(const int16_t* Inputs, int16_t* Weights, __m256i E, __m256i One) {
  __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inputs));
  __m256i* pw = reinterpret_cast<__m256i*>(Weights);
  in = _mm256_adds_epi16(in, in);
  const __m256i step = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(in, E), One), 1);
  _mm256_storeu_si256(pw, _mm256_adds_epi16(_mm256_loadu_si256(pw), step));
}

}  // namespace

int32_t DotProductAvx2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  __m128i sum = _mm_setzero_si128();
  uint32_t i = 0;
  if (n >= 16) {
    // Two steps per turn into two sums keep the loads, not the loop, the limit.
    __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256();
    for (; n - i >= 32; i += 32) {
      sum0 = _mm256_add_epi32(sum0, DotStep16(Inputs + i, Weights + i));
      sum1 = _mm256_add_epi32(sum1, DotStep16(Inputs + i + 16, Weights + i + 16));
    }
    if (n - i >= 16) {
      sum0 = _mm256_add_epi32(sum0, DotStep16(Inputs + i, Weights + i));
      i += 16;
    }
    sum0 = _mm256_add_epi32(sum0, sum1);
    sum = _mm_add_epi32(_mm256_castsi256_si128(sum0), _mm256_extracti128_si256(sum0, 1));
  }
  // The sum wraps, so the order in which the groups are added does not matter.
  if (i < n) sum = _mm_add_epi32(sum, DotStep8(Inputs + i, Weights + i));
  return HorizontalSum(sum);
}

void TrainWeightsAvx2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  const uint32_t n = PaddedCount(Count);
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(Error));
  const __m256i one = _mm256_set1_epi16(1);
  const __m128i e8 = _mm256_castsi256_si128(e), one8 = _mm256_castsi256_si128(one);
  uint32_t i = 0;
  // Weights are only 16-byte aligned; a 32-byte store across a cache line costs far more
  // than a load does, so one group of 8 is done first when that aligns the rest.
  if (n >= 16 && (reinterpret_cast<uintptr_t>(Weights) & 31u) != 0) {
    TrainStep8(Inputs, Weights, e8, one8);
    i = 8;
  }
  for (; n - i >= 16; i += 16) TrainStep16(Inputs + i, Weights + i, e, one);
  if (i < n) TrainStep8(Inputs + i, Weights + i, e8, one8);
}

}  // namespace tavo::kernels
