// SPDX-License-Identifier: MIT
// Drives a general model bit by bit the way the predictor does: the shared state is
// advanced, the model learns, and the byte boundary is closed after the model has seen it.
#pragma once

#include <cstdint>

#include "core/Records.h"
#include "core/RingBuffer.h"
#include "modelling/GlobalInfo.h"
#include "models/Model.h"

namespace tavo::test {

// Advances the state and updates the model with one bit.
inline void TeachBit(TModel& Model, TGlobalInfo& g, TRingBuffer& Ring, uint32_t Bit) {
  AdvanceGlobalInfo(g, Bit, &Ring);
  Model.Update(g, Ring);
  FinishByte(g);
}

}  // namespace tavo::test
