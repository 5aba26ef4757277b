// SPDX-License-Identifier: MIT
// The x86/x64 branch transform: its opcode tables, and which operands it rewrites into
// what, with every expected byte worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/X86Opcodes.h"
#include "support/TransformDriver.h"
#include "transforms/EXETransform.h"

using namespace tavo;
using namespace tavo::test;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(EXETables, RowsAndRangeEdges) {
  using namespace x86;
  const struct {
    const char* table;
    const TOpcodeTable* t;
    uint8_t index, want;
  } cases[] = {
      {"one", &kFlagsOneByte, 0x05, 0xC}, {"one", &kFlagsOneByte, 0x0F, 0x0}, {"one", &kFlagsOneByte, 0x69, 0xE},
      {"one", &kFlagsOneByte, 0x6B, 0x6}, {"one", &kFlagsOneByte, 0x7F, 0x9}, {"one", &kFlagsOneByte, 0x9A, 0x5},
      {"one", &kFlagsOneByte, 0xA3, 0x1}, {"one", &kFlagsOneByte, 0xB8, 0xC}, {"one", &kFlagsOneByte, 0xC7, 0xE},
      {"one", &kFlagsOneByte, 0xC8, 0x4}, {"one", &kFlagsOneByte, 0xCE, 0xF}, {"one", &kFlagsOneByte, 0xE8, 0xD},
      {"one", &kFlagsOneByte, 0xE9, 0xD}, {"one", &kFlagsOneByte, 0xEA, 0x1}, {"one", &kFlagsOneByte, 0xEB, 0x9},
      {"one", &kFlagsOneByte, 0xF1, 0xF}, {"one", &kFlagsOneByte, 0xF7, 0x3}, {"one", &kFlagsOneByte, 0xFF, 0x3},
      {"0F", &kFlagsTwoByte, 0x06, 0x0},  {"0F", &kFlagsTwoByte, 0x07, 0xF},  {"0F", &kFlagsTwoByte, 0x18, 0x2},
      {"0F", &kFlagsTwoByte, 0x19, 0xF},  {"0F", &kFlagsTwoByte, 0x37, 0x0},  {"0F", &kFlagsTwoByte, 0x38, 0xF},
      {"0F", &kFlagsTwoByte, 0x7E, 0x2},  {"0F", &kFlagsTwoByte, 0x80, 0xD},  {"0F", &kFlagsTwoByte, 0x8F, 0xD},
      {"0F", &kFlagsTwoByte, 0xA4, 0x6},  {"0F", &kFlagsTwoByte, 0xAE, 0xF},  {"0F", &kFlagsTwoByte, 0xBA, 0xF},
      {"0F", &kFlagsTwoByte, 0xC8, 0x0},  {"0F", &kFlagsTwoByte, 0xFF, 0xF},  {"0F38", &kFlags0F38, 0x0B, 0x2},
      {"0F38", &kFlags0F38, 0x0C, 0xF},   {"0F38", &kFlags0F38, 0x10, 0x2},   {"0F38", &kFlags0F38, 0x11, 0xF},
      {"0F38", &kFlags0F38, 0x16, 0xF},   {"0F38", &kFlags0F38, 0x17, 0x2},   {"0F38", &kFlags0F38, 0x36, 0xF},
      {"0F38", &kFlags0F38, 0x41, 0x2},   {"0F38", &kFlags0F38, 0x42, 0xF},   {"0F38", &kFlags0F38, 0xF1, 0x2},
      {"0F38", &kFlags0F38, 0xF2, 0xF},   {"0F3A", &kFlags0F3A, 0x07, 0xF},   {"0F3A", &kFlags0F3A, 0x08, 0x6},
      {"0F3A", &kFlags0F3A, 0x18, 0xF},   {"0F3A", &kFlags0F3A, 0x63, 0x6},   {"0F3A", &kFlags0F3A, 0x64, 0xF},
  };
  for (const auto& c : cases) EXPECT_EQ((*c.t)[c.index], c.want) << c.table << "[" << std::hex << int(c.index) << "]";

  // Whole-table tallies, counted by hand from the tables.
  auto count = [](const TOpcodeTable& t, uint8_t v) { return std::count(t.begin(), t.end(), v); };
  EXPECT_EQ(count(kFlagsOneByte, 0xF), 2);
  EXPECT_EQ(count(kFlagsOneByte, 0x3), 4);
  EXPECT_EQ(count(kFlagsOneByte, 0xD), 2);
  EXPECT_EQ(count(kFlagsOneByte, 0x9), 21);
  EXPECT_EQ(count(kFlagsTwoByte, 0xF), 47);
  EXPECT_EQ(count(kFlagsTwoByte, 0xD), 16);
  EXPECT_EQ(count(kFlags0F38, 0x2), 50);
  EXPECT_EQ(count(kFlags0F3A, 0x6), 22);

  const uint8_t group[32] = {6, 0xF, 2,   2,   2,   2,   2,   2,   0xE, 0xF, 2, 2,   2, 2,   2, 2,
                             2, 2,   0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 2,   2,   2, 0xF, 2, 0xF, 2, 0xF};
  EXPECT_TRUE(std::equal(kFlagsGroup.begin(), kFlagsGroup.end(), group));

  int s1 = 0, s2 = 0;
  for (int b = 0; b < 256; ++b) {
    s1 += kInvalidIn64BitMode[b];
    s2 += kPrefixBytes[b];
  }
  EXPECT_EQ(s1, 19);
  EXPECT_EQ(s2, 28);
  EXPECT_TRUE(kInvalidIn64BitMode[0xEA] && kInvalidIn64BitMode[0x82] && !kInvalidIn64BitMode[0x90]);
  EXPECT_TRUE(kPrefixBytes[0x9B] && kPrefixBytes[0x4F] && kPrefixBytes[0x67] && !kPrefixBytes[0x68]);
}

Bytes Nops(size_t n) { return Bytes(n, 0x90); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Pads with NOPs to 100 bytes, so that everything below is far from the end.
Bytes Padded(Bytes b) {
  b.resize(100, 0x90);
  return b;
}

struct TRewriteCase {
  const char* name;
  Bytes input;
  bool condJumps;
  uint32_t at;   // first byte expected to change
  Bytes stored;  // what it becomes (empty: nothing changes)
};

// Operand q is the stream position of the operand's first byte; the stored form is
// swap(sext25(e + q)), written out by hand.
const TRewriteCase kRewrites[] = {
    // Eighth instruction in a row: 0x10 + 8 = 0x18 -> 00 18 00 00 swapped -> B0 B0 A8 00.
    {"eighth instruction is rewritten",
     Padded(Cat({Nops(7), {0xE8, 0x10, 0, 0, 0}})),
     false,
     8,
     {0xB0, 0xB0, 0xA8, 0x00}},
    {"seventh instruction is not", Padded(Cat({Nops(6), {0xE8, 0x10, 0, 0, 0}})), false, 0, {}},
    // A far target (top byte 0x12) stays, and its four bytes are skipped: the CALL after
    // it is decoded at 13, operand 14: 0x10 + 14 = 0x1E -> B0 B0 AE 00.
    {"far call left alone",
     Padded(Cat({Nops(8), {0xE8, 0, 0, 0, 0x12}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     14,
     {0xB0, 0xB0, 0xAE, 0x00}},
    // 0xFFFFFF00 + 9 is negative: stored as FF B9 4F 4F (LE 4F 4F B9 FF) and the count
    // starts again, so the CALL right after it stays.
    {"negative target resets the count",
     Padded(Cat({Nops(8), {0xE8, 0, 0xFF, 0xFF, 0xFF}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     9,
     {0x4F, 0x4F, 0xB9, 0xFF, 0xE8, 0x10, 0, 0, 0}},
    {"conditional jump when asked",
     Padded(Cat({Nops(8), {0x0F, 0x85, 0x10, 0, 0, 0}})),
     true,
     10,
     {0xB0, 0xB0, 0xAA, 0x00}},
    {"conditional jump otherwise left", Padded(Cat({Nops(8), {0x0F, 0x85, 0x10, 0, 0, 0}})), false, 0, {}},
    // 0xC4 then a byte with both top bits set, not in 64-bit code: the count restarts and
    // decoding resumes at the next byte (C0 C0 01 is one instruction), so the CALL at 18
    // is the eighth instruction again: 0x10 + 19 = 0x23 -> B0 B0 93 00.
    {"0xC4 rule, eighth after it",
     Padded(Cat({Nops(8), {0xC4, 0xC0, 0xC0, 0x01}, Nops(6), {0xE8, 0x10, 0, 0, 0}})),
     false,
     19,
     {0xB0, 0xB0, 0x93, 0x00}},
    {"0xC4 rule, seventh after it",
     Padded(Cat({Nops(8), {0xC4, 0xC0, 0xC0, 0x01}, Nops(5), {0xE8, 0x10, 0, 0, 0}})),
     false,
     0,
     {}},
    // 0xC4 with a plain ModRM is an instruction like any other: 0x10 + 11 = 0x1B.
    {"0xC4 as an instruction",
     Padded(Cat({Nops(8), {0xC4, 0x00}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     11,
     {0xB0, 0xB0, 0xAB, 0x00}},
    // Decoding paths: after eight NOPs one instruction of the path at 8, then a CALL. The
    // CALL is rewritten only where the instruction's length was decoded right: operand at
    // q gives B0 B0 (0x10 + q) ^ B0 00. An invalid entry restarts the count instead.
    // REX before a conditional jump: 48 0F 85 rel32, the operand at 11.
    {"REX then conditional jump",
     Padded(Cat({Nops(8), {0x48, 0x0F, 0x85, 0x10, 0, 0, 0}})),
     true,
     11,
     {0xB0, 0xB0, 0xAB, 0x00}},
    // REX before another two-byte opcode: 48 0F B6 C0 (ModRM, nothing more).
    {"REX then 0F",
     Padded(Cat({Nops(8), {0x48, 0x0F, 0xB6, 0xC0}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     13,
     {0xB0, 0xB0, 0xAD, 0x00}},
    // 0F 38 00 C0: the third table, a ModRM byte.
    {"0F 38",
     Padded(Cat({Nops(8), {0x0F, 0x38, 0x00, 0xC0}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     13,
     {0xB0, 0xB0, 0xAD, 0x00}},
    {"0F 38 invalid entry", Padded(Cat({Nops(8), {0x0F, 0x38, 0x0C, 0xC0}, {0xE8, 0x10, 0, 0, 0}})), false, 0, {}},
    // 0F 3A 0F C1 08: the fourth table, a ModRM byte and one immediate byte.
    {"0F 3A",
     Padded(Cat({Nops(8), {0x0F, 0x3A, 0x0F, 0xC1, 0x08}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     14,
     {0xB0, 0xB0, 0xAE, 0x00}},
    {"0F 3A invalid entry",
     Padded(Cat({Nops(8), {0x0F, 0x3A, 0x00, 0xC1, 0x08}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     0,
     {}},
    // 66 0F 6F C1 and 66 0F 3A 0F C1 08: the operand-size prefix before two-byte opcodes.
    {"66 0F",
     Padded(Cat({Nops(8), {0x66, 0x0F, 0x6F, 0xC1}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     13,
     {0xB0, 0xB0, 0xAD, 0x00}},
    {"66 0F 3A",
     Padded(Cat({Nops(8), {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     15,
     {0xB0, 0xB0, 0xAF, 0x00}},
    // Group F6/F7 by the ModRM reg field: F6 /0 has one immediate byte, F7 /0 four, or two
    // after 66; F6 /1 is invalid.
    {"F6 /0", Padded(Cat({Nops(8), {0xF6, 0xC0, 0x05}, {0xE8, 0x10, 0, 0, 0}})), false, 12, {0xB0, 0xB0, 0xAC, 0x00}},
    {"F6 /1 invalid", Padded(Cat({Nops(8), {0xF6, 0xC8, 0x05}, {0xE8, 0x10, 0, 0, 0}})), false, 0, {}},
    {"F7 /0",
     Padded(Cat({Nops(8), {0xF7, 0xC0, 1, 2, 3, 4}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     15,
     {0xB0, 0xB0, 0xAF, 0x00}},
    {"66 F7 /0",
     Padded(Cat({Nops(8), {0x66, 0xF7, 0xC0, 1, 2}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     14,
     {0xB0, 0xB0, 0xAE, 0x00}},
    // 66 B8 and 66 05: two-byte immediates after the prefix, four without it.
    {"66 B8", Padded(Cat({Nops(8), {0x66, 0xB8, 1, 2}, {0xE8, 0x10, 0, 0, 0}})), false, 13, {0xB0, 0xB0, 0xAD, 0x00}},
    {"B8", Padded(Cat({Nops(8), {0xB8, 1, 2, 3, 4}, {0xE8, 0x10, 0, 0, 0}})), false, 14, {0xB0, 0xB0, 0xAE, 0x00}},
    {"66 05", Padded(Cat({Nops(8), {0x66, 0x05, 1, 2}, {0xE8, 0x10, 0, 0, 0}})), false, 13, {0xB0, 0xB0, 0xAD, 0x00}},
    // 9A and EA carry six bytes (four, then two skipped), C8 three (two skipped, then one).
    {"9A",
     Padded(Cat({Nops(8), {0x9A, 1, 2, 3, 4, 5, 6}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     16,
     {0xB0, 0xB0, 0x90, 0x00}},
    {"EA",
     Padded(Cat({Nops(8), {0xEA, 1, 2, 3, 4, 5, 6}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     16,
     {0xB0, 0xB0, 0x90, 0x00}},
    {"C8", Padded(Cat({Nops(8), {0xC8, 1, 2, 3}, {0xE8, 0x10, 0, 0, 0}})), false, 13, {0xB0, 0xB0, 0xAD, 0x00}},
    // Displacements: mod 1 one byte (8B 45 08; with a SIB byte 8B 44 24 08), mod 2 four,
    // mod 0 with r/m 5 four, mod 0 with a SIB base of 5 four (8B 04 25 disp32).
    {"mod 1", Padded(Cat({Nops(8), {0x8B, 0x45, 0x08}, {0xE8, 0x10, 0, 0, 0}})), false, 12, {0xB0, 0xB0, 0xAC, 0x00}},
    {"mod 1 with SIB",
     Padded(Cat({Nops(8), {0x8B, 0x44, 0x24, 0x08}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     13,
     {0xB0, 0xB0, 0xAD, 0x00}},
    {"mod 2",
     Padded(Cat({Nops(8), {0x8B, 0x85, 1, 2, 3, 4}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     15,
     {0xB0, 0xB0, 0xAF, 0x00}},
    {"mod 0, r/m 5",
     Padded(Cat({Nops(8), {0x8B, 0x05, 1, 2, 3, 4}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     15,
     {0xB0, 0xB0, 0xAF, 0x00}},
    {"mod 0, SIB base 5",
     Padded(Cat({Nops(8), {0x8B, 0x04, 0x25, 1, 2, 3, 4}, {0xE8, 0x10, 0, 0, 0}})),
     false,
     16,
     {0xB0, 0xB0, 0x90, 0x00}},
    {"mod 3", Padded(Cat({Nops(8), {0x8B, 0xC5}, {0xE8, 0x10, 0, 0, 0}})), false, 11, {0xB0, 0xB0, 0xAB, 0x00}},
    // The last instruction start handled is 65 bytes before the end: 0x10 + 36 = 0x34.
    {"65 bytes before the end", Padded(Cat({Nops(35), {0xE8, 0x10, 0, 0, 0}})), false, 36, {0xB0, 0xB0, 0x84, 0x00}},
    {"64 bytes before the end", Padded(Cat({Nops(36), {0xE8, 0x10, 0, 0, 0}})), false, 0, {}},
};

TEST(EXETransform, RewritesExactlyTheOperandsItShould) {
  for (const auto& c : kRewrites) {
    SCOPED_TRACE(c.name);
    const TCompressionFlags f = TransformFlags(true, c.condJumps, false);
    const TForward fw = ForwardTransforms(c.input, f);
    Bytes want = c.input;
    std::copy(c.stored.begin(), c.stored.end(), want.begin() + c.at);
    EXPECT_EQ(fw.Coded, want);
    EXPECT_FALSE(fw.Diverged);
    EXPECT_EQ(InverseTransforms(fw.Coded, f), c.input);
  }
}

TEST(EXETransform, ShortStreamsAreNeverChanged) {
  // Without care for wrap-around, "64 bytes before the end" of a shorter stream lies far
  // ahead: the compressor would rewrite while the decompressor never undoes it.
  for (size_t n : {0, 1, 13, 40, 63, 64}) {
    Bytes in = Cat({Nops(8), {0xE8, 0x10, 0, 0, 0}});
    in.resize(n, 0x90);
    const TCompressionFlags f = TransformFlags(true, true, false);
    EXPECT_EQ(ForwardTransforms(in, f).Coded, in) << n;
    EXPECT_EQ(InverseTransforms(in, f), in) << n;
  }
}

TEST(EXETransform, StatusTracksPlausibleCodeAnd64BitPrefixes) {
  const struct {
    const char* name;
    Bytes input;
    uint32_t at;  // the status after the call for this position
    uint32_t want;
  } cases[] = {
      {"seven instructions", Padded(Nops(8)), 6, 0},
      {"eight instructions", Padded(Nops(8)), 7, 2},
      // 48 89 C3: a REX prefix (the next byte may follow one) before MOV.
      {"REX prefix", Padded(Cat({Nops(8), {0x48, 0x89, 0xC3}})), 8, 3},
      // 0x06 cannot start an instruction in 64-bit code.
      {"byte invalid in 64-bit code", Padded(Cat({Nops(8), {0x48, 0x89, 0xC3, 0x06}})), 11, 2},
      // 0xF1 is not handled: the count restarts.
      {"unhandled opcode", Padded(Cat({Nops(8), {0x48, 0x89, 0xC3, 0xF1}})), 11, 0},
  };
  for (const auto& c : cases) {
    const TForward fw = ForwardTransforms(c.input, TransformFlags(true, false, false));
    EXPECT_EQ(fw.Status.at(c.at), c.want) << c.name;
  }
}

TEST(EXETransform, SwapAndSignExtensionByHand) {
  EXPECT_EQ(TEXETransform::Swap(0x00000018), 0x00A8B0B0u);
  EXPECT_EQ(TEXETransform::Swap(0xFFFFFF09), 0xFFB94F4Fu);
  EXPECT_EQ(TEXETransform::Swap(TEXETransform::Swap(0x12345678)), 0x12345678u);
  EXPECT_EQ(TEXETransform::Sext25(0x01000000), 0xFF000000u);
  EXPECT_EQ(TEXETransform::Sext25(0x7EFFFFFF), 0x00FFFFFFu);
  EXPECT_EQ(TEXETransform::Sext25(0x00FFFFFF + 0x10), 0xFF00000Fu);
}

}  // namespace
