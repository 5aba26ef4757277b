// SPDX-License-Identifier: MIT
// Adaptive probability maps: refine a probability given a context by interpolating
// between learned points of a per-context transfer curve.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "modelling/Numeric.h"
#include "modelling/StateMaps.h"

namespace tavo {

class TAPM {
 public:
  virtual ~TAPM() = default;
  // 12-bit refined probability of Pr (12-bit) in context State.
  virtual uint32_t Refine(uint32_t Pr, uint32_t State) = 0;
  // Trains the entry chosen by the last Refine; Limit 1..1023.
  virtual void Update(uint32_t Bit, uint32_t Limit) = 0;
};

// 24 interpolation points per context over the stretch domain.
// Size is States * 24 cells.
class TAPM_24 final : public TAPM, public TCellTable {
 public:
  explicit TAPM_24(uint32_t States);
  static uint64_t MemoryNeeded(uint32_t States) {
    return sizeof(TAPM_24) + TCellTable::MemoryNeeded(States * 24) + (uint64_t{States} + 63) / 64 * sizeof(uint64_t);
  }

  uint32_t Refine(uint32_t Pr, uint32_t State) override {
    assert(State < Size / 24);
    EnsureRow(State);
    const uint32_t a = static_cast<uint32_t>(Stretch(Pr) + 2048) * 23;
    const uint32_t j = State * 24 + (a >> 12);
    const uint32_t w = a & 4095;
    Index = j + (w >> 11);  // the nearer point of the pair learns
    return ((Map[j] >> 13) * (4096 - w) + (Map[j + 1] >> 13) * w) >> 19;
  }
  void Update(uint32_t Bit, uint32_t Limit) override {
    assert(Limit >= 1 && Limit <= 1023);
    Map[Index] = cell::Update(Map[Index], Bit, Limit, cell::kMaxP22, RateTable4);
  }
  // Every row back to the same starting curve.
  void Reset();
  // Priming without a preceding Refine: a 0 bit trains the lower half of the row, a 1 bit
  // the upper half.
  void Train(uint32_t State, uint32_t Bit);
  // Forgets the priming counts so that real data adapts quickly again.
  void FinishTraining();
  // Cell i as the map stands, whether or not its row has been used yet.
  uint32_t Cell(uint32_t i) const;

 private:
  // Rows get their starting curve when first used, so that a large map costs nothing
  // for the contexts a small file never meets.
  void EnsureRow(uint32_t State) {
    if (!(fRowReady[State >> 6] >> (State & 63) & 1)) InitRow(State);
  }
  void InitRow(uint32_t State);

  std::vector<uint64_t> fRowReady;
  uint32_t fStartCount = 6;  // count of a row not yet used; 0 once training finished
};

}  // namespace tavo
