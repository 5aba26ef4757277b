// SPDX-License-Identifier: MIT
// Block model for 1-bit images (eight pixels per byte, most significant first). Contexts
// change at every bit; each is a fixed layout of neighbouring pixels used directly as an
// index into one table of bit-history states, so nothing is hashed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/ZeroedTable.h"
#include "filtermodels/FilterModel.h"
#include "modelling/StateMaps.h"

namespace tavo {

class TImg1bModel final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 23;
  static constexpr uint32_t kStates = (1u << 22) + 1;

  explicit TImg1bModel(uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return ContextCount(); }
  uint32_t ContextCount() const { return Complex ? kContexts : 14; }

  std::vector<TStateMap8b> Maps;
  TZeroedTable StateTable;
  uint8_t* States = nullptr;
  std::vector<uint32_t> Contexts;
  // r0: pixels of the current row, newest in bit 0; r1..r3: the rows one, two and three
  // above, each ending eight pixels to the right of the pixel just coded.
  std::array<uint32_t, 4> Row{};
  uint32_t Complex = 0;
  uint32_t Ctx = 0;
  uint32_t Line = 0;
  uint32_t Padding = 0;
};

}  // namespace tavo
