// SPDX-License-Identifier: MIT
// Dot product and weight training of the mixers: 16-bit lanes, counts padded to 8.
// Every implementation gives bit-identical results. A mixer takes the set chosen for the
// process when it is built and keeps it, so the hot calls go straight to the kernels; the
// environment variable TAVO_KERNELS=scalar|sse2|avx2 forces one set, to show that every
// path writes the same files.
#pragma once

#include <cstdint>

namespace tavo {

// Dot product: sum over pairs of (Inputs[2k]*Weights[2k] + Inputs[2k+1]*Weights[2k+1]) >> 8,
// with 32-bit wrap-around, over Count rounded up to a multiple of 8 elements.
// Training: Weights[i] += ((sat16(2*Inputs[i]) * e >> 16) + 1) >> 1 with 16-bit saturation,
// over Count rounded up to a multiple of 8; e is the low 16 bits of Error.
struct TKernelSet {
  const char* Name;  // "scalar", "sse2" or "avx2", as TAVO_KERNELS spells it
  int32_t (*DotProduct)(const int16_t* Inputs, const int16_t* Weights, uint32_t Count);
  void (*TrainWeights)(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error);
};

// The set Request names ("scalar", "sse2", "avx2"), or the fastest one the CPU runs when
// Request is null or empty. Throws TError(Unsupported), naming TAVO_KERNELS, for any other
// name or for AVX2 when Avx2Available is false.
const TKernelSet& ChooseKernels(const char* Request, bool Avx2Available);

// The set of this process: TAVO_KERNELS is read once, at the first call. When it names no
// usable set, every call throws the same TError.
const TKernelSet& SelectedKernels();

namespace kernels {

int32_t DotProductScalar(const int16_t* Inputs, const int16_t* Weights, uint32_t Count);
int32_t DotProductSse2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count);
int32_t DotProductAvx2(const int16_t* Inputs, const int16_t* Weights, uint32_t Count);

void TrainWeightsScalar(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error);
void TrainWeightsSse2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error);
void TrainWeightsAvx2(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error);

// True when the CPU runs the AVX2 variants.
bool HasAvx2();

inline uint32_t PaddedCount(uint32_t Count) { return (Count + 7u) & ~7u; }

}  // namespace kernels
}  // namespace tavo
