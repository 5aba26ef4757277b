// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelling/HashTables.h"
#include "models/ExeModel.h"
#include "support/ModelDriver.h"

using namespace tavo;
using tavo::test::TeachBytes;

namespace {

using S = TExeModel;

struct TAfter {
  uint32_t State, BytesRead;
};

std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Each sequence is decoded from a fresh model; after every byte the decoder's state and
// the bytes read of the current field are checked. A final 90 (a one-byte instruction)
// stores the word of the instruction before it, read back as the newest word.
TEST(ExeModel, DecoderFollowsInstructions) {
  struct Case {
    const char* Name;
    std::string Data;
    std::vector<TAfter> After;
    uint32_t Word;    // newest completed instruction word at the end
    uint32_t OpMask;  // at the end
    uint32_t Rex;     // REX kept while the instruction before the final 90 was decoded
  } cases[] = {
      // Call with a 32-bit relative address: form 1, size code 12.
      {"E8 + 4 bytes",
       Bytes({0xE8, 1, 2, 3, 4, 0x90}),
       {{S::READ_32, 0}, {S::READ_32, 1}, {S::READ_32, 2}, {S::READ_32, 3}, {S::START, 0}, {S::START, 0}},
       0xE0000740,
       0b11,
       0},
      // 48 first stands alone; 89 makes it a REX prefix (W) of a mov with ModRM E5.
      {"48 89 E5",
       Bytes({0x48, 0x89, 0xE5, 0x90}),
       {{S::START, 0}, {S::READ_ModRM, 0}, {S::START, 0}, {S::START, 0}},
       0x89 * 8 + 0x2000 + 0x20000 + (0xE5u << 18),
       0b11,
       0x48},
      // 06 does not exist in 64-bit mode: 40 stays an instruction of its own.
      {"40 06", Bytes({0x40, 0x06}), {{S::START, 0}, {S::START, 0}}, 0x40 * 8, 0b11, 0},
      // A prefix, then the two-byte map: 0F 10 takes a ModRM byte; prefix code 7 stays.
      {"F3 0F 10 C1",
       Bytes({0xF3, 0x0F, 0x10, 0xC1, 0x90}),
       {{S::START, 0}, {S::PREF_MULTIBYTE_OP, 0}, {S::READ_ModRM, 0}, {S::START, 0}, {S::START, 0}},
       7 + 0x1000 + 0x10 * 8 + 0x20000 + (0xC1u << 18),
       0b11,
       0},
      // 0F B8 is marked invalid: the word is dropped and the next start records a 0.
      {"F3 0F B8",
       Bytes({0xF3, 0x0F, 0xB8, 0x90}),
       {{S::START, 0}, {S::PREF_MULTIBYTE_OP, 0}, {S::ERROR, 0}, {S::START, 0}},
       0,
       0b10,
       0},
      // The operand-size prefix turns B8's 32-bit immediate into a 16-bit one.
      {"66 B8 + 2 bytes",
       Bytes({0x66, 0xB8, 0x34, 0x12, 0x90}),
       {{S::PREF_OP_SIZE, 0}, {S::READ_16, 0}, {S::READ_16, 1}, {S::START, 0}, {S::START, 0}},
       0xC0000000 + 0x800 + 0xB8 * 8,
       0b11,
       0},
      // Group opcode FF /2: flags from the group table; no displacement is read, so the
      // next byte (00, an add with ModRM) starts an instruction.
      {"FF 15 00",
       Bytes({0xFF, 0x15, 0x00, 0xC0, 0x90}),
       {{S::EXTRA_FLAGS, 0}, {S::START, 0}, {S::READ_ModRM, 0}, {S::START, 0}, {S::START, 0}},
       0x00 * 8 + 0x20000 + (0xC0u << 18),
       0b111,
       0},
      // The same ModRM 05 after an ordinary opcode (mod 0, r/m 5) does take a 32-bit
      // displacement.
      {"01 05 + disp32",
       Bytes({0x01, 0x05, 1, 2, 3, 4, 0x90}),
       {{S::READ_ModRM, 0},
        {S::READ_32_modRM, 0},
        {S::READ_32_modRM, 1},
        {S::READ_32_modRM, 2},
        {S::READ_32_modRM, 3},
        {S::START, 0},
        {S::START, 0}},
       0x01 * 8 + 0x20000 + (0x05u << 18) + 0x40000000u,
       0b11,
       0},
      // An opcode marked 15 in the two-byte map.
      {"0F 0B", Bytes({0x0F, 0x0B, 0x90}), {{S::PREF_MULTIBYTE_OP, 0}, {S::ERROR, 0}, {S::START, 0}}, 0, 0b10, 0},
      // ModRM with a SIB byte whose base is 5 and mod 0: a 32-bit displacement follows.
      {"8B 04 25 + disp32",
       Bytes({0x8B, 0x04, 0x25, 1, 2, 3, 4, 0x90}),
       {{S::READ_ModRM, 0},
        {S::READ_SIB, 0},
        {S::READ_32_modRM, 0},
        {S::READ_32_modRM, 1},
        {S::READ_32_modRM, 2},
        {S::READ_32_modRM, 3},
        {S::START, 0},
        {S::START, 0}},
       0x8B * 8 + 0x20000 + (0x04u << 18) + 0x40000000u,
       0b11,
       0},
      // Far call: a 16-bit field first (read as READ_16_f), then form 1 with size code 4.
      {"9A + 16-bit field",
       Bytes({0x9A, 1, 2, 3, 4, 5, 6, 0x90}),
       {{S::READ_16_f, 0},
        {S::READ_16_f, 1},
        {S::READ_32, 0},
        {S::READ_32, 1},
        {S::READ_32, 2},
        {S::READ_32, 3},
        {S::START, 0},
        {S::START, 0}},
       0x9A * 8 + 0x20000000 + 0x40000000,
       0b11,
       0},
      // REX before a two-byte conditional jump: 0F is neither invalid in 64-bit code nor a
      // prefix, so 48 becomes REX (0x2000); 85 replaces the opcode (0x1000 for the map)
      // and its rel32 is form 1 with size code 12.
      {"48 0F 85 + rel32",
       Bytes({0x48, 0x0F, 0x85, 1, 2, 3, 4, 0x90}),
       {{S::START, 0},
        {S::PREF_MULTIBYTE_OP, 0},
        {S::READ_32, 0},
        {S::READ_32, 1},
        {S::READ_32, 2},
        {S::READ_32, 3},
        {S::START, 0},
        {S::START, 0}},
       0x85 * 8 + 0x1000 + 0x2000 + 0x20000000 + 0xC0000000,
       0b11,
       0x48},
      // REX before a two-byte opcode with a register ModRM.
      {"48 0F B6 C0",
       Bytes({0x48, 0x0F, 0xB6, 0xC0, 0x90}),
       {{S::START, 0}, {S::PREF_MULTIBYTE_OP, 0}, {S::READ_ModRM, 0}, {S::START, 0}, {S::START, 0}},
       0xB6 * 8 + 0x1000 + 0x2000 + 0x20000 + (0xC0u << 18),
       0b11,
       0x48},
      // Three-byte maps: 0F 38 00 takes a ModRM byte; 0F 3A 0F a ModRM and one byte.
      {"0F 38 00 C0",
       Bytes({0x0F, 0x38, 0x00, 0xC0, 0x90}),
       {{S::PREF_MULTIBYTE_OP, 0}, {S::READ_OP3_38, 0}, {S::READ_ModRM, 0}, {S::START, 0}, {S::START, 0}},
       0x1000 + 0x4000 + 0x20000 + (0xC0u << 18),
       0b11,
       0},
      {"0F 3A 0F C1 08",
       Bytes({0x0F, 0x3A, 0x0F, 0xC1, 0x08, 0x90}),
       {{S::PREF_MULTIBYTE_OP, 0},
        {S::READ_OP3_3A, 0},
        {S::READ_ModRM, 0},
        {S::READ_8, 0},
        {S::START, 0},
        {S::START, 0}},
       0x0F * 8 + 0x1000 + 0x8000 + 0x20000 + (0xC1u << 18),
       0b11,
       0},
      // After 66 a 0F is looked up in the one-byte table: a complete instruction.
      {"66 0F",
       Bytes({0x66, 0x0F, 0x90}),
       {{S::PREF_OP_SIZE, 0}, {S::START, 0}, {S::START, 0}},
       0x0F * 8 + 0x800,
       0b11,
       0},
      // Group F6 by the reg field: /0 has an 8-bit immediate (no displacement for group
      // opcodes), /1 is invalid and records a 0.
      {"F6 C0 05",
       Bytes({0xF6, 0xC0, 0x05, 0x90}),
       {{S::EXTRA_FLAGS, 0}, {S::READ_8, 0}, {S::START, 0}, {S::START, 0}},
       0xF6 * 8 + 0x10000 + 0x20000 + (0xC0u << 18),
       0b11,
       0},
      {"F6 C8", Bytes({0xF6, 0xC8, 0x90}), {{S::EXTRA_FLAGS, 0}, {S::ERROR, 0}, {S::START, 0}}, 0, 0b10, 0},
      // 66 with size code 12: F7 /0 and 05 read a 16-bit immediate and add 0xC0000000.
      {"66 F7 C0 + imm16",
       Bytes({0x66, 0xF7, 0xC0, 0x34, 0x12, 0x90}),
       {{S::PREF_OP_SIZE, 0}, {S::EXTRA_FLAGS, 0}, {S::READ_16, 0}, {S::READ_16, 1}, {S::START, 0}, {S::START, 0}},
       0xF7 * 8 + 0x800 + 0x10000 + 0x20000 + (0xC0u << 18) + 0xC0000000u,
       0b11,
       0},
      {"66 05 + imm16",
       Bytes({0x66, 0x05, 0x34, 0x12, 0x90}),
       {{S::PREF_OP_SIZE, 0}, {S::READ_16, 0}, {S::READ_16, 1}, {S::START, 0}, {S::START, 0}},
       0x05 * 8 + 0x800 + 0xC0000000u,
       0b11,
       0},
      // EA: the 16-bit field, then form 1 with size code 0 (no size addition). C8: the
      // 16-bit field, then one immediate byte.
      {"EA + 16-bit field",
       Bytes({0xEA, 1, 2, 3, 4, 5, 6, 0x90}),
       {{S::READ_16_f, 0},
        {S::READ_16_f, 1},
        {S::READ_32, 0},
        {S::READ_32, 1},
        {S::READ_32, 2},
        {S::READ_32, 3},
        {S::START, 0},
        {S::START, 0}},
       0xEA * 8 + 0x20000000,
       0b11,
       0},
      {"C8 + 3 bytes",
       Bytes({0xC8, 1, 2, 3, 0x90}),
       {{S::READ_16_f, 0}, {S::READ_16_f, 1}, {S::READ_8, 0}, {S::START, 0}, {S::START, 0}},
       0xC8 * 8,
       0b11,
       0},
      // mod 1: one displacement byte, with and without a SIB byte (scale bits 0x80 are
      // added at bit 20).
      {"8B 45 08",
       Bytes({0x8B, 0x45, 0x08, 0x90}),
       {{S::READ_ModRM, 0}, {S::READ_8_modRM, 0}, {S::START, 0}, {S::START, 0}},
       0x8B * 8 + 0x20000 + (0x45u << 18),
       0b11,
       0},
      {"8B 44 88 08",
       Bytes({0x8B, 0x44, 0x88, 0x08, 0x90}),
       {{S::READ_ModRM, 0}, {S::READ_SIB, 0}, {S::READ_8_modRM, 0}, {S::START, 0}, {S::START, 0}},
       0x8B * 8 + 0x20000 + (0x44u << 18) + (0x80u << 20),
       0b11,
       0},
  };
  for (const Case& c : cases) {
    TExeModel m(16, 0);
    TGlobalInfo g;
    TRingBuffer ring(16);
    ASSERT_EQ(c.Data.size(), c.After.size()) << c.Name;
    for (size_t i = 0; i < c.Data.size(); ++i) {
      if (i + 1 == c.Data.size()) {
        EXPECT_EQ(m.REX, c.Rex) << c.Name;
      }
      TeachBytes(m, g, ring, c.Data.substr(i, 1));
      EXPECT_EQ(m.state, c.After[i].State) << c.Name << ", byte " << i;
      EXPECT_EQ(m.bytesRead, c.After[i].BytesRead) << c.Name << ", byte " << i;
    }
    EXPECT_EQ(m.DecodedOps[(m.OpIndex - 1) & 15], c.Word) << c.Name;
    EXPECT_EQ(m.OpMask, c.OpMask) << c.Name;
  }
}

TEST(ExeModel, StatusPacksStateBytesReadRexWAndOpcodeClass) {
  TExeModel m(16, 0);
  TGlobalInfo g;
  TRingBuffer ring(16);
  TeachBytes(m, g, ring, Bytes({0xE8, 1}));  // READ_32, one byte read, class 12
  EXPECT_EQ(m.Status(), 11u + 16 * 1 + 128 * 12);
  TeachBytes(m, g, ring, Bytes({2, 3, 4, 0x48, 0x89}));  // REX.W mov: READ_ModRM, class 4
  EXPECT_EQ(m.Status(), 13u + 64 + 128 * 4);
}

// The instruction words wrap modulo 2^32 and the ring of 16 words is indexed modulo 16
// however many instructions were seen.
TEST(ExeModel, WordRingWrapsAfterSixteenInstructions) {
  TExeModel m(16, 0);
  TGlobalInfo g;
  TRingBuffer ring(16);
  for (int i = 0; i < 40; ++i) TeachBytes(m, g, ring, Bytes({0xE8, 0, 0, 0, 0}));
  TeachBytes(m, g, ring, Bytes({0x90}));
  EXPECT_EQ(m.OpIndex, 41u);
  for (uint32_t k = 1; k <= 16; ++k) EXPECT_EQ(m.DecodedOps[(m.OpIndex - k) & 15], 0xE0000740u) << k;
}

// The contexts after E8 01 at the highest complexity, worked out by hand: state READ_32
// with one byte read (S = 27), word E0000740 (masked mostly to 740), class 12, flags D,
// one instruction started (OpMask 1), the previous words all 0; position 2, no zero byte
// coded yet (its position reads 0); B(1) = 01, B(2) = E8, older bytes 0.
TEST(ExeModel, ContextsOfAChosenByteMatchTheirHandWorkedValues) {
  TExeModel m(16, 3);
  TGlobalInfo g;
  TRingBuffer ring(16);
  TeachBytes(m, g, ring, Bytes({0xE8, 0x01}));
  const uint32_t S = 27;
  const std::vector<uint32_t> want = {
      Hash(0, S, 0x740, 0),
      Hash(Hash(0, 0, 0), S + 64 * 0, 0x740),
      Hash(S, 0x740, 8 * 12 + 1, 0b001),
      8 * 2 + 0x01 + 256 * 0b01101 + 8192 * 1,
      S,
      Hash(Hash(0, 0), Hash(0, 0), S, 0x740),
      Hash(0x740, S, 0xD, 0),
      Hash(0, 0b000000111111110),
      Hash(0, 11, 2, 0x740),
      Hash(0, 256 * 0b001011111100 + 0x01),
      0,
      0x01 + (4 * 11 + 1 + 64 * 11) * 16384 + 256 * 0b000100,
      Hash(0, 0, S, 0x740),
      (0xE8 << 4) | (0x01 << 12) | (2 << 20),
      Hash(0, 256 * 0b00111000 + 0x01),
  };
  auto* map = dynamic_cast<TContextMap*>(m.ContextMap.get());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->Index, want.size());
  for (uint32_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(map->Contexts[i], ContextHash(want[i], i)) << "context " << i + 1;
}

TEST(ExeModel, ComplexityChoosesTheNumberOfContexts) {
  for (uint32_t complexity = 0; complexity < 4; ++complexity) {
    TExeModel m(16, complexity);
    TGlobalInfo g;
    TRingBuffer ring(16);
    TeachBytes(m, g, ring, Bytes({0x55, 0x48, 0x89, 0xE5}));
    auto* map = dynamic_cast<TContextMap*>(m.ContextMap.get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Index, 4 * complexity + 3);
    EXPECT_EQ(map->nContexts, 4 * complexity + 3);
  }
}
