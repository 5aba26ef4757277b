// SPDX-License-Identifier: MIT
// Contexts of the distance to the last line end, space, capital letter and high byte,
// each with the last bytes: columns of text and fields after landmarks in binary data.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TDistanceModel final : public TContextModel {
 public:
  // Size: log2 of the context map's table in bytes; Slow chooses the slow map.
  TDistanceModel(uint32_t Size, bool Slow);
  static uint64_t MemoryNeeded(uint32_t Size, bool Slow);

  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;

  // Positions at which the last line end, high byte and capital letter were completed.
  uint32_t posNL = 0;
  uint32_t pos00 = 0;
  uint32_t posUpper = 0;
};

}  // namespace tavo
