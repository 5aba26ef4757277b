// SPDX-License-Identifier: MIT
// Rewrites the 32-bit relative operands of near CALL and JMP (and, when asked, of the
// two-byte conditional jumps) in x86/x64 code into absolute targets, stored with the
// slowly changing bytes grouped, so that repeated calls to one function look alike. A
// compact opcode classification finds instruction boundaries; nothing is rewritten
// until eight plausible instructions in a row were seen.
#pragma once

#include <array>
#include <cstdint>

#include "transforms/Transform.h"

namespace tavo {

// Opcode classes: 0xF invalid or not handled; 3 a group decided by the ModRM reg field;
// otherwise bits 0-1 the shape (0 no ModRM, 1 special immediate, 2 ModRM follows) and
// bits 2-3 the immediate code.
namespace exe_tables {
using TTable = std::array<uint8_t, 256>;
extern const TTable T1;     // first opcode byte
extern const TTable T0F;    // byte after 0x0F
extern const TTable T0F38;  // byte after 0x0F 0x38
extern const TTable T0F3A;  // byte after 0x0F 0x3A
extern const std::array<uint8_t, 32> TGroup;
// Bytes that cannot start an instruction in 64-bit mode.
bool InS1(uint8_t b);
// Prefixes and 0x40-0x4F bytes that cannot follow a REX prefix.
bool InS2(uint8_t b);
}  // namespace exe_tables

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
