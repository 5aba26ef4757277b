// SPDX-License-Identifier: MIT
// Order-N context model, always present in the predictor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modelling/ContextMaps.h"
#include "modelling/DirectMaps.h"
#include "modelling/StateMaps.h"
#include "models/Model.h"

namespace tavo {

using TWordList = std::vector<std::u16string>;

class TMarkovModel final : public TModel {
 public:
  // Size: log2 of the context map's table in bytes; MaxOrder 6..10; Slow selects TMarkovMap.
  TMarkovModel(uint32_t Size, uint32_t MaxOrder, bool Slow, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t MaxOrder, bool Slow);
  // Inputs a model of this shape adds per bit.
  static uint32_t InputsFor(uint32_t MaxOrder, bool Slow) {
    return 1 + (Slow ? 5 * (MaxOrder - 1) + 2 : MaxOrder - 1) + (MaxOrder > 8 ? 2 : 0);
  }

  void Predict(TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return fInputs; }
  // Primes the model from a word list before the first byte.
  void LoadDic(const TWordList& Dic);

  // Order estimate the predictor reads: highest live context order + 2, else 1 when
  // the direct bit history is not empty, else 0.
  uint32_t OrderEstimate() const {
    const uint32_t h = ContextMap->HighestOrder();
    if (h > 0) return h + 2;
    return *History0 != 0 ? 1 : 0;
  }

  std::unique_ptr<TStationaryMap> sMap0;
  std::unique_ptr<TStationaryMap> sMap1;
  std::unique_ptr<TBaseMap> ContextMap;
  std::vector<uint32_t> Contexts;
  uint8_t Order0[65536] = {};
  uint8_t* History0 = Order0;
  TStateMap8b Map0;
  uint32_t mOrder = 0;

 private:
  static constexpr uint32_t kMaxContexts = 13;  // mOrder at MaxOrder 10

  uint32_t fInputs = 0;
  // The contexts of the byte after c (c4 ends with c), computed from the current ones into
  // Next (mOrder values). The one formula behind both NextByte and PrefetchNextByte.
  void NextContexts(uint32_t c, uint32_t c4, uint32_t* Next) const;
  // Calls Visit with each of contexts C that the context map receives, in order.
  template <class TVisit>
  void ForEachMapContext(const uint32_t* C, TVisit&& Visit) const;
  // Computes and sets the next byte's contexts once byte c completes (c4 ends with c).
  void NextByte(uint32_t c, uint32_t c4);
  // One bit before a byte completes, the next byte's contexts are one of two: fetch the
  // slots of both so the lookups at the byte boundary find them in the cache.
  void PrefetchNextByte(uint32_t c0, uint32_t c4) const;
};

}  // namespace tavo
