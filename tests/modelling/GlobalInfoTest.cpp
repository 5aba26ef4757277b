// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include "core/RingBuffer.h"
#include "modelling/GlobalInfo.h"

using namespace tavo;

namespace {

// Feeds one byte, most significant bit first, with a fixed prediction for every bit.
void FeedByte(TGlobalInfo& g, TRingBuffer* Ring, uint32_t Byte, uint32_t Prediction) {
  g.Prediction = Prediction;
  for (int k = 7; k >= 0; --k) {
    AdvanceGlobalInfo(g, (Byte >> k) & 1, Ring);
    if (k > 0) FinishByte(g);  // does nothing inside a byte
  }
}

}  // namespace

// Three bytes worked through by hand. Misses: a prediction of 3000 says 1 (3000 >> 11), so
// 'A' = 01000001 misses 10111110; a prediction of 0 says 0, so every 1 bit is a miss.
// The top bits of the history move into Data2 as they drop out of Data.
TEST(GlobalInfo, AdvancesEveryFieldAsTheBytesComplete) {
  struct Step {
    uint32_t Byte, Prediction;
    uint32_t c4, c8, MissData, MissData2, Ascii, Text, lowerText;
  };
  const Step steps[] = {
      // 'A': upper case, a letter only once folded.
      {'A', 3000, 0x22334441, 0x11, 0x000001BE, 0x80, 0b0, 0b0, 0b1},
      // 'b': a lower-case letter; misses 01100010 shift in, 0x1BE's zero top byte moves on.
      {'b', 0, 0x33444162, 0x1122, 0x0001BE62, 0x8000, 0b00, 0b01, 0b11},
      // 0xC3: not a letter; its first bit 1 enters the Ascii history.
      {0xC3, 0, 0x444162C3, 0x112233, 0x01BE62C3, 0x800000, 0b001, 0b010, 0b110},
  };
  TRingBuffer ring(16);
  TGlobalInfo g;
  g.c4 = 0x11223344;
  g.Misses.Data = 0x80000001;
  uint32_t position = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Byte);
    FeedByte(g, &ring, s.Byte, s.Prediction);
    // Until the models have seen it the byte stays in c0 with BitCount 8.
    EXPECT_EQ(g.c0, s.Byte);
    EXPECT_EQ(g.BitCount, 8u);
    EXPECT_EQ(g.Bit, s.Byte & 1);
    EXPECT_EQ(g.c4, s.c4);
    EXPECT_EQ(g.c8, s.c8);
    EXPECT_EQ(g.Misses.Data, s.MissData);
    EXPECT_EQ(g.Misses.Data2, s.MissData2);
    EXPECT_EQ(g.Ascii.Data, s.Ascii);
    EXPECT_EQ(g.Text, s.Text);
    EXPECT_EQ(g.lowerText, s.lowerText);
    EXPECT_EQ(g.PosOf[s.Byte], position);
    EXPECT_EQ(g.Position, position + 1);
    EXPECT_EQ(ring.ReadBack(1), s.Byte);
    FinishByte(g);
    EXPECT_EQ(g.c0, 1u);
    EXPECT_EQ(g.BitCount, 0u);
    ++position;
  }
  EXPECT_EQ(ring.uPosition, 3u);
}

// Inside a byte only the per-bit fields move; the Ascii history takes the first bit alone.
TEST(GlobalInfo, BitsInsideAByteLeaveTheByteFieldsAlone) {
  TGlobalInfo g;
  g.c4 = 0x41;
  AdvanceGlobalInfo(g, 1, nullptr);
  EXPECT_EQ(g.c0, 3u);
  EXPECT_EQ(g.BitCount, 1u);
  EXPECT_EQ(g.Ascii.Data, 1u);
  EXPECT_NE(g.Ascii.State, 0u);
  AdvanceGlobalInfo(g, 1, nullptr);
  EXPECT_EQ(g.c0, 7u);
  EXPECT_EQ(g.Ascii.Data, 1u);      // not the second bit
  EXPECT_EQ(g.Misses.Data, 0b11u);  // prediction 0 against two 1 bits
  EXPECT_EQ(g.c4, 0x41u);
  EXPECT_EQ(g.Position, 0u);
  FinishByte(g);  // not at a byte's end: nothing to close
  EXPECT_EQ(g.c0, 7u);
  EXPECT_EQ(g.BitCount, 2u);
}
