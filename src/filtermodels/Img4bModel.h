// SPDX-License-Identifier: MIT
// Block model for 4-bit images (two pixels per byte, high nibble first). Contexts change
// at every nibble boundary; each owns a slot of bit histories for the nibble's four bits
// in a hash table of its own, so one probe per context serves a whole pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "filtermodels/FilterModel.h"
#include "filtermodels/ImageContext.h"
#include "modelling/HashTables.h"
#include "modelling/StateMaps.h"

namespace tavo {

class TImg4bModel final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 18;

  // Size: log2 of the hash table in bytes; Complexity 0 or 1.
  TImg4bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return ContextCount(); }
  uint32_t ContextCount() const { return Complex ? kContexts : 9; }

  THashTable Table;
  std::vector<TStateMap8b> Maps;
  std::vector<uint8_t*> BH;
  uint32_t Index = 0;
  uint32_t Complex = 0;
  uint32_t Line = 0;
  uint32_t Col = 0;
  uint32_t Run = 0;
  uint32_t Padding = 0;
  uint32_t prvColor = 0;
  uint32_t px = 0;
  // Row stride in bytes; the filter copies it from the block's record before each block.
  uint32_t fWidth = 0;
  TImageContext Image;
  TContextsSeen* Seen = nullptr;

 private:
  void AddContext(uint32_t h) {
    if (Seen) [[unlikely]]
      Seen->Contexts[Index] = h;
    BH[Index] = Table.Find(h);
    ++Index;
  }
  void SetContexts(const TGlobalInfo& Info, const TParseData& Data, TRingBuffer& Ring);
};

}  // namespace tavo
