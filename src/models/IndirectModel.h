// SPDX-License-Identifier: MIT
// Indirect contexts: what followed earlier occurrences of the current order-1 and order-2
// contexts (and of two sparse pairs) predicts what follows now.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TIndirectModel final : public TContextModel {
 public:
  // Size: log2 of the context map's table in bytes. Complexity bit 0 adds four contexts,
  // 2 and above choose the slow map.
  TIndirectModel(uint32_t Size, uint32_t Complexity);
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;

  uint32_t Complex = 0;
  uint32_t T1[256] = {};    // per byte, the last four bytes that followed it
  uint16_t T2[65536] = {};  // per byte pair, the last two bytes that followed it
  uint16_t T3[65536] = {};  // per (byte three back, byte one back), the last two next bytes
  uint8_t T4[65536] = {};   // per (byte four back, byte one back), the last next byte
};

}  // namespace tavo
