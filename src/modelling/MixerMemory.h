// SPDX-License-Identifier: MIT
// Bytes a TMixer of the given shape holds, known before it is built: the weight vectors
// (inputs rounded up to 8, 16-bit weights) dominate; per-set records and the internal
// mixer that combines several sets are added too. Kept beside the mixer's own rounding
// rules, which it must follow.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavo {

constexpr uint64_t MixerMemoryNeeded(uint32_t NumInputs, uint32_t NumContexts, uint32_t Sets) {
  const uint64_t Inputs = (uint64_t{NumInputs} + 7) & ~uint64_t{7};
  const uint64_t Contexts = std::max(NumContexts, 1u);
  const uint64_t nSets = std::max(Sets, 1u);
  constexpr uint64_t kSpare = 80;   // alignment room after each vector
  constexpr uint64_t kPerSet = 32;  // rate, context, prediction, error statistics
  const uint64_t Own = 2 * (Inputs + kSpare) + 2 * (Inputs * Contexts + kSpare) + kPerSet * nSets;
  return Own + (nSets > 1 ? MixerMemoryNeeded(static_cast<uint32_t>(nSets), 2, 1) : 0);
}

}  // namespace tavo
