// SPDX-License-Identifier: MIT
// SSE2 variants of the mixer kernels (every x86-64 CPU has them) and the choice of a set.
#include "modelling/Kernels.h"

#include <cstdlib>
#include <string>

#include "core/Error.h"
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

constexpr TKernelSet kScalar{"scalar", kernels::DotProductScalar, kernels::TrainWeightsScalar};
constexpr TKernelSet kSse2{"sse2", kernels::DotProductSse2, kernels::TrainWeightsSse2};
constexpr TKernelSet kAvx2{"avx2", kernels::DotProductAvx2, kernels::TrainWeightsAvx2};

// What the first call of SelectedKernels found: a set, or the message of its failure.
struct TSelection {
  const TKernelSet* Set = nullptr;
  std::string Error;
};

TSelection Select() {
  TSelection s;
  try {
    s.Set = &ChooseKernels(std::getenv("TAVO_KERNELS"), kernels::HasAvx2());
  } catch (const TError& e) {
    s.Error = e.what();
  }
  return s;
}

}  // namespace

const TKernelSet& ChooseKernels(const char* Request, bool Avx2Available) {
  const std::string name = Request ? Request : "";
  if (name.empty()) return Avx2Available ? kAvx2 : kSse2;
  if (name == kScalar.Name) return kScalar;
  if (name == kSse2.Name) return kSse2;
  if (name == kAvx2.Name) {
    Require(Avx2Available, TErrorKind::Unsupported, "TAVO_KERNELS=avx2, but this CPU has no AVX2");
    return kAvx2;
  }
  throw TError(TErrorKind::Unsupported,
               "TAVO_KERNELS=" + name + " names no kernel set; use scalar, sse2 or avx2, or leave it unset");
}

const TKernelSet& SelectedKernels() {
  static const TSelection Selection = Select();
  Require(Selection.Set != nullptr, TErrorKind::Unsupported, Selection.Error);
  return *Selection.Set;
}

}  // namespace tavo
