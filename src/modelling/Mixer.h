// SPDX-License-Identifier: MIT
// Gated linear mixer: turns the stretched opinions of all models into one 12-bit
// probability. Each selected weight set contributes a prediction; with more than one set
// a second, internal mixer combines them.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "modelling/Numeric.h"

namespace tavo {

// Recent error statistics of one weight set, driving its learning rate.
struct TMixerErrorInfo {
  uint32_t LogErrors = 0;   // last 8 log-errors, 4 bits each, newest in the low nibble
  uint32_t LogErrors2 = 0;  // the 8 before those
  uint32_t SquareSum = 0;   // sum of the squares of those 16 log-errors
  uint32_t Mask = 0;        // bit per update, newest in bit 0: error did not grow
  uint32_t Collected = 0;   // updates since the last clear, saturating at 2048
};

class TMixer {
 public:
  // NumInputs: most inputs added per bit. NumContexts: total weight vectors, at least the
  // sum of the SetContext ranges per bit. Sets: most SetContext calls per bit.
  TMixer(uint32_t NumInputs, uint32_t NumContexts, uint32_t Sets, bool Adaptive);
  ~TMixer();
  TMixer(const TMixer&) = delete;
  TMixer& operator=(const TMixer&) = delete;

  // Appends a 12-bit probability, stretched.
  void Add(uint32_t p1) {
    assert(InputIndex < nInputs);
    pInputs[InputIndex++] = static_cast<int16_t>(Stretch(p1));
  }
  // Appends a stretch-domain value; only its low 16 bits count.
  void AddStretched(int32_t p1) {
    assert(InputIndex < nInputs);
    pInputs[InputIndex++] = static_cast<int16_t>(p1);
  }
  // Selects weight vector Ctx (below Range) of the next weight set.
  void SetContext(uint32_t Ctx, uint32_t Range) {
    assert(SetIndex < nSets);
    Contexts[SetIndex++] = Ctx + CtxOffset;
    CtxOffset += Range;
  }
  // 12-bit probability of a 1; Ctx (0 or 1) picks the internal mixer's weight vector.
  uint32_t Predict(uint32_t Ctx = 0);
  // Trains with the coded bit and readies the mixer for the next one.
  void Update(uint32_t Bit);
  // Weights back to 128, rates to 7, statistics cleared, also in the internal mixer.
  void Reset();

  uint32_t nInputs = 0;
  uint32_t nContexts = 0;
  uint32_t nSets = 0;
  bool fAdaptive = false;
  uint32_t CtxOffset = 0;
  uint32_t SetIndex = 0;
  uint32_t InputIndex = 0;
  TMixerErrorInfo* Info = nullptr;  // nSets records, only when fAdaptive
  int32_t* Rates = nullptr;
  int16_t* Inputs = nullptr;
  int16_t* Weights = nullptr;
  uint32_t* Contexts = nullptr;
  uint16_t* Predictions = nullptr;
  int16_t* pInputs = nullptr;   // Inputs, 16-byte aligned
  int16_t* pWeights = nullptr;  // Weights, 16-byte aligned
  TMixer* InternalMixer = nullptr;

 private:
  // Room beyond the vectors that absorbs the alignment of pInputs and pWeights.
  static constexpr size_t kSpare = 80;

  uint32_t SetOutput(uint32_t Vector) const;
  void AdaptRate(uint32_t Set, int32_t Err);
  void Release();
};

}  // namespace tavo
