// SPDX-License-Identifier: MIT
// Contract of the general models driven by the predictor.
#pragma once

#include "core/Records.h"
#include "core/RingBuffer.h"

namespace tavo {

class TMixer;

class TModel {
 public:
  virtual ~TModel() = default;
  // Append this model's inputs for the next bit.
  virtual void Predict(TMixer& Mixer) = 0;
  // Learn the bit just coded; at Info.BitCount == 8 prepare the next byte's contexts.
  virtual void Update(const TGlobalInfo& Info, TRingBuffer& Ring) = 0;
  // Inputs added per bit by Predict: the predictor sizes its mixer's weight vectors by it.
  virtual uint32_t InputCount() const = 0;
};

}  // namespace tavo
