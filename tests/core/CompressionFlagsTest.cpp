// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/CompressionFlags.h"

using tavo::TCompressionFlags;

// Word0 and Word1 are each stored as four little-endian bytes, followed by the extra byte:
// 0x80000001 becomes 01 00 00 80. FromBytes gives back an equal record.
TEST(CompressionFlags, IsNinePackedBytesInContainerOrder) {
  TCompressionFlags f(0x80000001u, 0x00100004u, 0x0D);
  const auto b = f.ToBytes();
  const std::array<uint8_t, 9> want{0x01, 0, 0, 0x80, 0x04, 0, 0x10, 0, 0x0D};
  EXPECT_EQ(b, want);
  EXPECT_EQ(TCompressionFlags::FromBytes(b.data()), f);
}

// Each setter runs on a zeroed record, and the expected words show where its field sits. For
// example, SSELevel 3 becomes 0x180, which is bits 7 and 8, and PPMdOrder 2 becomes 0x08 in the
// extra byte.
TEST(CompressionFlags, FieldsLandOnTheirBits) {
  struct Case {
    const char* name;
    void (TCompressionFlags::*set)(uint32_t);
    uint32_t value, word0, word1;
    uint8_t extra;
  };
  const Case cases[] = {
      {"MarkovMem", &TCompressionFlags::SetMarkovMem, 3, 0x3, 0, 0},
      {"MixerComplexity", &TCompressionFlags::SetMixerComplexity, 2, 0x20, 0, 0},
      {"SSELevel", &TCompressionFlags::SetSSELevel, 3, 0x180, 0, 0},
      {"MatchComplex", &TCompressionFlags::SetMatchComplex, 1, 1u << 13, 0, 0},
      {"BypassMode", &TCompressionFlags::SetBypassMode, 1, 1u << 15, 0, 0},
      {"ExeComplex", &TCompressionFlags::SetExeComplex, 3, 3u << 24, 0, 0},
      {"IndirectComplex", &TCompressionFlags::SetIndirectComplex, 1, 1u << 31, 0, 0},
      {"RAWMem", &TCompressionFlags::SetRAWMem, 2, 0, 2u << 18, 0},
      {"Ludicrous", &TCompressionFlags::SetLudicrous, 1, 0, 1u << 20, 0},
      {"DicGerman", &TCompressionFlags::SetDicGerman, 1, 0, 1u << 23, 0},
      {"EXECondJumps", &TCompressionFlags::SetEXECondJumps, 1, 0, 1u << 30, 0},
      {"EXE", &TCompressionFlags::SetEXE, 1, 0, 1u << 31, 0},
      {"PPMdMem", &TCompressionFlags::SetPPMdMem, 3, 0, 0, 0x03},
      {"PPMdOrder", &TCompressionFlags::SetPPMdOrder, 2, 0, 0, 0x08},
  };
  for (const auto& c : cases) {
    TCompressionFlags f;
    (f.*c.set)(c.value);
    EXPECT_EQ(f.Word0(), c.word0) << c.name;
    EXPECT_EQ(f.Word1(), c.word1) << c.name;
    EXPECT_EQ(f.ExtraByte(), c.extra) << c.name;
  }
}

TEST(CompressionFlags, SettersDoNotSpillIntoNeighbours) {
  TCompressionFlags f(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF);
  // Clearing MatchMem clears only bits 11 and 12. MatchComplex still reads 3 from its own bits
  // above them.
  f.SetMatchMem(0);
  EXPECT_EQ(f.Word0(), 0xFFFFFFFFu & ~(3u << 11));
  EXPECT_EQ(f.MatchComplex(), 3u);
  // 9 keeps only its low two bits, 01, so bit 2 stays set and bit 3 is cleared. 0xFF thus becomes
  // 0xF7.
  f.SetPPMdOrder(9);  // wider than the field: only the field's bits change
  EXPECT_EQ(f.ExtraByte(), 0xF7);
}
