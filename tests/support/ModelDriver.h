// SPDX-License-Identifier: MIT
// Drives a general model bit by bit the way the predictor does: the shared state is
// advanced, the model learns, and the byte boundary is closed after the model has seen it.
#pragma once

#include <cstdint>
#include <string_view>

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

// Teaches the model every bit of Bytes, most significant bit first.
inline void TeachBytes(TModel& Model, TGlobalInfo& g, TRingBuffer& Ring, std::string_view Bytes) {
  for (char ch : Bytes)
    for (int k = 7; k >= 0; --k) TeachBit(Model, g, Ring, (static_cast<uint8_t>(ch) >> k) & 1);
}

// Whole bytes through one model, with the shared state it reads.
struct TByteDriver {
  TGlobalInfo g;
  TRingBuffer ring{16};

  void Byte(TModel& Model, uint32_t Byte) {
    for (int k = 7; k >= 0; --k) TeachBit(Model, g, ring, (Byte >> k) & 1);
  }
  void Text(TModel& Model, std::string_view s) {
    for (char ch : s) Byte(Model, static_cast<uint8_t>(ch));
  }
};

}  // namespace tavo::test
