// SPDX-License-Identifier: MIT
// Contract of the block models the filter drives while it codes a detected block.
#pragma once

#include <cstdint>

#include "core/Records.h"
#include "core/RingBuffer.h"

namespace tavo {

class TMixer;

class TFilterModel {
 public:
  virtual ~TFilterModel() = default;
  // Adds this model's inputs to Mixer and selects its weight sets (at most 5, ranges
  // summing to at most 4104); returns a context below 1024 for the filter's refinement.
  virtual uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) = 0;
  // Learns the bit just coded. Info is the filter's record, already advanced; Ring holds
  // only the bytes of the current block.
  virtual void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) = 0;
  // Called at the start of every block.
  virtual void Reset() = 0;

  // Cleared by the model to end its block early.
  bool fActive = true;
};

}  // namespace tavo
