// SPDX-License-Identifier: MIT
// Advancing the shared per-bit record (TGlobalInfo) by one coded bit. The predictor,
// dictionary priming and the test drivers all step it through these two functions, so
// every model sees the same fields in the same state whoever drives it.
#pragma once

#include <cstdint>

#include "core/Records.h"
#include "core/RingBuffer.h"
#include "modelling/StateTable.h"

namespace tavo {

// The part every coding loop shares (the filter's blocks use only this): Bit, the miss
// history (Data and State, against the top bit of Prediction), c0 and BitCount; at a
// byte's eighth bit the completed byte goes to Ring (when given), c4, c8 and Position.
inline void AdvanceCodedBit(TGlobalInfo& g, uint32_t Bit, TRingBuffer* Ring) {
  const uint32_t miss = (g.Prediction >> 11) != Bit ? 1u : 0u;
  g.Bit = Bit;
  g.Misses.Data = g.Misses.Data * 2 + miss;
  g.Misses.State = NextState(g.Misses.State, miss);
  g.c0 = (g.c0 * 2 + Bit) & 255;
  g.BitCount += 1;
  if (g.BitCount == 8) {
    const uint32_t c = g.c0;
    if (Ring) Ring->Add(static_cast<uint8_t>(c));
    g.c8 = g.c8 * 256 + (g.c4 >> 24);
    g.c4 = g.c4 * 256 + c;
    g.Position += 1;
  }
}

// Takes in the bit just coded, before any model learns it: the shared part above, the
// older miss history Data2; the Ascii history at a byte's first bit; at its eighth PosOf,
// Text and lowerText. The byte stays in c0 until FinishByte.
inline void AdvanceGlobalInfo(TGlobalInfo& g, uint32_t Bit, TRingBuffer* Ring) {
  g.Misses.Data2 = g.Misses.Data2 * 2 + (g.Misses.Data >> 31);
  AdvanceCodedBit(g, Bit, Ring);
  if (g.BitCount == 1) {
    g.Ascii.Data = g.Ascii.Data * 2 + Bit;
    g.Ascii.State = NextState(g.Ascii.State, Bit);
  } else if (g.BitCount == 8) {
    const uint32_t c = g.c0;
    g.PosOf[c] = g.Position - 1;  // the byte's own position
    const uint32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    g.Text = g.Text * 2 + ((c >= 'a' && c <= 'z') ? 1u : 0u);
    g.lowerText = g.lowerText * 2 + ((lower >= 'a' && lower <= 'z') ? 1u : 0u);
  }
}

// Closes a completed byte once every model has seen its eighth bit.
inline void FinishByte(TGlobalInfo& g) {
  if (g.BitCount == 8) {
    g.c0 = 1;
    g.BitCount = 0;
  }
}

}  // namespace tavo
