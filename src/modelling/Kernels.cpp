#include "modelling/Kernels.h"

#include <algorithm>

#include <emmintrin.h>

namespace tavo {
namespace kernels {

namespace {

inline int32_t Sat16(int32_t v) { return std::clamp(v, -32768, 32767); }

}  // namespace

int32_t DotProductScalar(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    // Two products of -32768 * -32768 overflow the pair sum; the vector code wraps it.
    const uint32_t pair = static_cast<uint32_t>(Inputs[i] * Weights[i]) +
                          static_cast<uint32_t>(Inputs[i + 1] * Weights[i + 1]);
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

int32_t DotProductSse2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count) {
  const uint32_t n = PaddedCount(Count);
  __m128i sum = _mm_setzero_si128();
  for (uint32_t i = 0; i < n; i += 8) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Inputs + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Weights + i));
    sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(in, w), 8));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

void TrainWeightsSse2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error) {
  const uint32_t n = PaddedCount(Count);
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(Error));
  const __m128i one = _mm_set1_epi16(1);
  for (uint32_t i = 0; i < n; i += 8) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Inputs + i));
    __m128i* pw = reinterpret_cast<__m128i*>(Weights + i);
    in = _mm_adds_epi16(in, in);
    const __m128i step = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(in, e), one), 1);
    _mm_storeu_si128(pw, _mm_adds_epi16(_mm_loadu_si128(pw), step));
  }
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace kernels

namespace {

struct TKernelSet {
  int32_t (*Dot)(const int16_t*, const int16_t*, uint32_t);
  void (*Train)(const int16_t*, int16_t*, uint32_t, int32_t);
};

const TKernelSet& ActiveKernels() {
  static const TKernelSet Set = kernels::HasAvx2()
                                    ? TKernelSet{kernels::DotProductAvx2, kernels::TrainWeightsAvx2}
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
