// SPDX-License-Identifier: MIT
// Dot product and weight training of the mixers: 16-bit lanes, counts padded to 8.
// Every implementation gives bit-identical results; the fastest one the CPU supports is
// chosen once at first use.
#pragma once

#include <cstdint>

namespace tavo {

// Sum over pairs of (Inputs[2k]*Weights[2k] + Inputs[2k+1]*Weights[2k+1]) >> 8, with
// 32-bit wrap-around, over Count rounded up to a multiple of 8 elements.
int32_t DotProduct(const int16_t* Inputs, const int16_t* Weights, uint32_t Count);

// Weights[i] += ((sat16(2*Inputs[i]) * e >> 16) + 1) >> 1 with 16-bit saturation, over
// Count rounded up to a multiple of 8; e is the low 16 bits of Error.
void TrainWeights(const int16_t* Inputs, int16_t* Weights, uint32_t Count, int32_t Error);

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
