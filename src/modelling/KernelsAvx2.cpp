// AVX2 variants of the mixer kernels; only entered after HasAvx2() said yes.
#include "modelling/Kernels.h"

#include <immintrin.h>

namespace tavo::kernels {

int32_t DotProductAvx2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  __m256i sum256 = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inputs + i));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Weights + i));
    sum256 = _mm256_add_epi32(sum256, _mm256_srai_epi32(_mm256_madd_epi16(in, w), 8));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum256), _mm256_extracti128_si256(sum256, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  uint32_t total = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
  // One group of 8 may be left; the sum wraps, so adding it last changes nothing.
  if (i < n) total += static_cast<uint32_t>(DotProductSse2(Inputs + i, Weights + i, 8));
  return static_cast<int32_t>(total);
}

void TrainWeightsAvx2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  const uint32_t n = PaddedCount(Count);
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(Error));
  const __m256i one = _mm256_set1_epi16(1);
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Inputs + i));
    __m256i* pw = reinterpret_cast<__m256i*>(Weights + i);
    in = _mm256_adds_epi16(in, in);
    const __m256i step =
        _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epi16(in, e), one), 1);
    _mm256_storeu_si256(pw, _mm256_adds_epi16(_mm256_loadu_si256(pw), step));
  }
  if (i < n) TrainWeightsSse2(Inputs + i, Weights + i, 8, Error);
}

}  // namespace tavo::kernels
