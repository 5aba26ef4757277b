// SPDX-License-Identifier: MIT
// One 8-lane step of each mixer kernel, shared by the SSE2 variants and the 8-lane tails
// of the AVX2 ones. Internal linkage on purpose: each file compiles its own copy with its
// own target flags, so a VEX-encoded copy can never be linked into the SSE2 code.
#pragma once

#include <cstdint>

#include <emmintrin.h>

namespace tavo::kernels {
namespace {

// The 4 pair sums of 8 lanes, each shifted on its own.
inline __m128i DotStep8(const int16_t* Inputs, const int16_t* Weights) {
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Inputs));
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Weights));
  return _mm_srai_epi32(_mm_madd_epi16(in, w), 8);
}

// Sum of the 4 lanes, wrapping.
inline int32_t HorizontalSum(__m128i Sum) {
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0x4E));
  Sum = _mm_add_epi32(Sum, _mm_shuffle_epi32(Sum, 0xB1));
  return _mm_cvtsi128_si32(Sum);
}

// E holds the error in every lane, One holds 1.
inline void TrainStep8(const int16_t* Inputs, int16_t* Weights, __m128i E, __m128i One) {
  __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Inputs));
  __m128i* pw = reinterpret_cast<__m128i*>(Weights);
  in = _mm_adds_epi16(in, in);
  const __m128i step = _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(in, E), One), 1);
  _mm_storeu_si128(pw, _mm_adds_epi16(_mm_loadu_si128(pw), step));
}

}  // namespace
}  // namespace tavo::kernels
