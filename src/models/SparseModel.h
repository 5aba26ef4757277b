// SPDX-License-Identifier: MIT
// Contexts of bytes at gaps (skipping the latest bytes, or every second or fourth one),
// for binary structures whose fields are not adjacent.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TSparseModel final : public TContextModel {
 public:
  // Size: log2 of the context map's table in bytes. Complexity bit 0 adds five contexts,
  // 2 and above choose the slow map.
  TSparseModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;

  uint32_t Complex = 0;
};

}  // namespace tavo
