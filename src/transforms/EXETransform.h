// SPDX-License-Identifier: MIT
// Rewrites the 32-bit relative operands of near CALL and JMP (and, when asked, of the
// two-byte conditional jumps) in x86/x64 code into absolute targets, stored with the
// slowly changing bytes grouped, so that repeated calls to one function look alike. A
// compact opcode classification finds instruction boundaries; nothing is rewritten
// until eight plausible instructions in a row were seen.
#pragma once

#include <cstdint>

#include "transforms/Transform.h"

namespace tavo {

class TEXETransform final : public TTransform {
 public:
  TEXETransform(TIOMode Mode, bool ConditionalJumps);

  // 2 once more than seven plausible instructions were seen in a row, plus 1 in 64-bit code.
  uint32_t QueryStatus() const override { return (OpCount > 7 ? 2u : 0u) + (x64 ? 1u : 0u); }
  void Process(TBufferHandler& Buffer) override;

  // The stored form of an absolute target: bytes 0 and 2 exchanged, bits 4, 5 and 7 of
  // bytes 0-2 flipped. Its own inverse.
  static uint32_t Swap(uint32_t x) {
    return (x & 0xFF000000u) | (((x & 0xFFu) ^ 0xB0u) << 16) | ((x & 0xFF00u) ^ 0xB000u) |
           (((x >> 16) & 0xFFu) ^ 0xB0u);
  }
  // Keeps bits 0-24 and copies bit 24 into bits 25-31.
  static uint32_t Sext25(uint32_t x) { return (x & 0x01000000u) ? (x | 0xFE000000u) : (x & 0x01FFFFFFu); }

  uint32_t OpCount = 0;
  bool cJumps = false;
  bool x64 = false;

 private:
  void DecodeInstruction(TBufferHandler& Buffer, uint32_t p);
};

}  // namespace tavo
