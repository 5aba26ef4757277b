// SPDX-License-Identifier: MIT
// Block model for 8-bit palette images. Arithmetic on palette indices means little, so
// the contexts are mostly the neighbouring indices themselves, hashed in pairs and triples
// or used directly.
#pragma once

#include <cstdint>

#include "filtermodels/Img8bBase.h"

namespace tavo {

class TImg8bModel final : public TImg8bBase {
 public:
  static constexpr uint32_t kMaps = 5;
  static constexpr uint32_t kContexts = 26;

  // Size: log2 of the context map's table in bytes; Complexity 0 or 1.
  TImg8bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return ContextCount() + 2 * MapCount(); }
  uint32_t ContextCount() const { return Complex ? kContexts : 11; }
  uint32_t MapCount() const { return kMaps; }

 private:
  void SetContexts(TRingBuffer& Ring, uint32_t S);
};

}  // namespace tavo
