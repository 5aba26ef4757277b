// SPDX-License-Identifier: MIT
// Drives a general model bit by bit the way the predictor does: the shared state is
// advanced, the model learns, and the byte boundary is closed after the model has seen it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/Records.h"
#include "core/RingBuffer.h"
#include "models/Model.h"

namespace tavo::test {

// The part of the predictor's bookkeeping the general models read.
inline void AdvanceBit(TGlobalInfo& g, TRingBuffer& Ring, uint32_t Bit) {
  g.Bit = Bit;
  g.c0 = (g.c0 * 2 + Bit) & 255;
  if (++g.BitCount == 8) {
    Ring.Add(static_cast<uint8_t>(g.c0));
    g.c4 = g.c4 * 256 + g.c0;
    g.PosOf[g.c0] = g.Position;
    g.Position++;
  }
}

inline void CloseByte(TGlobalInfo& g) {
  if (g.BitCount == 8) g.c0 = 1, g.BitCount = 0;
}

// Advances the state and updates the model with one bit.
inline void TeachBit(TModel& Model, TGlobalInfo& g, TRingBuffer& Ring, uint32_t Bit) {
  AdvanceBit(g, Ring, Bit);
  Model.Update(g, Ring);
  CloseByte(g);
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
