// SPDX-License-Identifier: MIT
// Predicts that the byte which followed the most recent occurrence of the current
// context follows again; alone decides the bits of very long matches (bypass).
#pragma once

#include <cstdint>
#include <memory>

#include "modelling/HashTables.h"
#include "modelling/StateMaps.h"
#include "models/Model.h"

namespace tavo {

class TMatchModel final : public TModel {
 public:
  TMatchModel(uint32_t Size, uint32_t Complexity, bool BypassAllowed, uint32_t MaxLength,
              const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);
  // Inputs a model of this complexity adds per bit.
  static uint32_t InputsFor(uint32_t Complexity) { return Complexity == 0 ? 1 : Complexity == 1 ? 2 : 4; }
  TMatchModel(const TMatchModel&) = delete;
  TMatchModel& operator=(const TMatchModel&) = delete;

  void Predict(TMixer& Mixer) override;
  // Bypass mode: no mixer; only sets fBypassPrediction.
  void PredictBypass() {
    if (Len > 0 && Expected() != Ch) Len = 0;
    fBypassPrediction = Len > 0 ? ExpectedBit() * 4095 : 2047;
  }
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return InputsFor(Complex); }

  uint32_t hashSize = 0;
  uint32_t Hash1 = 0;
  uint32_t Hash2 = 0;
  uint32_t Ch = 1;
  uint32_t bCount = 0;
  uint32_t bDelta = 0;
  uint32_t matchCh = 0;
  uint32_t prevCh = 0;
  uint32_t Len = 0;
  uint32_t lDelta = 0;
  uint32_t MaxLen = 0;
  uint32_t MatchIndex = 0;
  uint32_t Complex = 0;
  bool Delta = false;
  bool fBypassAllowed = false;
  bool fBypass = false;
  uint32_t fBypassPrediction = 0;
  TZeroedTable Root;
  uint32_t* Hashes = nullptr;
  TStateMap8b Map;
  TStateMapN StateMap{kStates};
  std::unique_ptr<TStateMapN> AltMap;
  std::unique_ptr<TStateMapN> DeltaMap;

  // Entries of StateMap and AltMap, and of DeltaMap.
  static constexpr uint32_t kStates = 14336, kDeltaStates = 65536;

 private:
  // The leading 1 followed by the first bCount bits of the predicted byte.
  uint32_t Expected() const { return (matchCh + 256) >> (8 - bCount); }
  uint32_t ExpectedBit() const { return (matchCh >> (7 - bCount)) & 1; }
  void Search(uint32_t h, const TRingBuffer& Ring);
};

}  // namespace tavo
