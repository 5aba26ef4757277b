// SPDX-License-Identifier: MIT
#include "engine/MemoryBudget.h"

namespace tavo {

// Placeholder until the per-table sums land: nothing is refused.
uint64_t EstimateMemory(const TCompressionFlags&) { return 0; }

uint64_t DefaultMemoryLimit() { return UINT64_MAX; }

void CheckMemory(const TCompressionFlags&, uint64_t) {}

}  // namespace tavo
