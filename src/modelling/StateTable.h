// SPDX-License-Identifier: MIT
// Bit-history state machine stored in the context maps' slot bytes. State 0 is the empty
// history; states 0..252 are used, 253..255 are all zero.
#pragma once

#include <cstdint>

namespace tavo {

struct TStateRecord {
  uint32_t Next0;   // state after a 0 bit
  uint32_t Next1;   // state after a 1 bit
  uint32_t Count0;  // zeros this state stands for
  uint32_t Count1;  // ones this state stands for
};

extern const TStateRecord StateTable[256];

inline uint8_t NextState(uint32_t s, uint32_t bit) {
  return static_cast<uint8_t>(bit ? StateTable[s].Next1 : StateTable[s].Next0);
}

}  // namespace tavo
