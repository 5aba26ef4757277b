// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/MatchModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

namespace {

// Runs the match model alone over bytes, as the predictor would outside bypass.
struct Harness {
  // Shared bit state: TeachBit advances it after every bit, and Update in the bypass test reads it
  // directly.
  TGlobalInfo g;
  TRingBuffer ring{16};
  TMixer mixer{472, 1, 1, false};
  TMatchModel mm;
  std::vector<uint32_t> inputsPerBit;

  // The last argument, 63, is where the match length stops growing without bypass, as the cap test
  // checks.
  Harness(uint32_t complexity, bool bypass = false) : mm(18, complexity, bypass, 63) { InitTables(); }

  // The input count is read right after the model's Predict, before the mixer predicts and learns.
  // The model learns the bit only afterwards, so each bit sees the state left by the previous one.
  void Bit(uint32_t bit) {
    mm.Predict(mixer);
    inputsPerBit.push_back(mixer.InputIndex());
    mixer.Predict(0);
    mixer.Update(bit);
    tavo::test::TeachBit(mm, g, ring, bit);
  }
  void Byte(uint32_t b) {
    // Most significant bit first, so bit 7 is the first bit of each byte.
    for (int k = 7; k >= 0; --k) Bit((b >> k) & 1);
  }
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // Keeps the low byte of each generator output. The fixed seed gives the same bytes on every run.
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace

TEST(MatchModel, InputsPerBitByComplexityInNormalAndDeltaMode) {
  const auto data = RandomBytes(300, 1);
  for (uint32_t complexity : {0u, 1u, 2u}) {
    Harness h(complexity);
    for (uint8_t b : data) h.Byte(b);
    for (size_t i = 0; i < 100; ++i) h.Byte(data[i]);  // a long match...
    h.Byte(data[100] ^ 0x20);                          // ...broken at bit 2
    for (size_t i = 101; i < 120; ++i) h.Byte(data[i]);
    // Whether there is no match, a match or delta mode, each bit must add the same count for its
    // complexity.
    const uint32_t want[] = {1, 2, 4};
    for (uint32_t n : h.inputsPerBit) ASSERT_EQ(n, want[complexity]) << "complexity " << complexity;
  }
}

TEST(MatchModel, BreakAtBitThreeEntersDeltaModeWithItsLengthClass) {
  Harness h(2);
  // Writing Len and matchCh directly stands in for a 20-byte match that expects 0xB0 next.
  h.mm.Len = 20;
  h.mm.matchCh = 0xB0;  // 1011 0000
  // 100x xxxx: the third bit differs, which shows when three bits are known.
  h.Bit(1);
  h.Bit(0);
  h.Bit(0);
  EXPECT_FALSE(h.mm.Delta);
  // The mismatch shows only at this Predict, after the third bit, so Delta is still false just
  // before it.
  h.mm.Predict(h.mixer);
  EXPECT_TRUE(h.mm.Delta);
  EXPECT_EQ(h.mm.Len, 0u);
  EXPECT_EQ(h.mm.bDelta, 3u);
  EXPECT_EQ(h.mm.lDelta, 0u);
  h.mixer.Predict(0);
  h.mixer.Update(0);
  // The rest of the byte reads the length-and-position map at 8 * (3 + 1).
  h.mm.Predict(h.mixer);
  EXPECT_EQ(h.mm.Map.Index, 32u);
  EXPECT_EQ(h.mm.StateMap.Index, h.mm.Ch);
}

TEST(MatchModel, ShortMatchBreakDoesNotEnterDeltaMode) {
  Harness h(2);
  // A 5-byte match expecting 0x00, broken by a first bit of 1.
  h.mm.Len = 5;
  h.mm.matchCh = 0x00;
  h.Bit(1);
  h.mm.Predict(h.mixer);
  EXPECT_FALSE(h.mm.Delta);
  EXPECT_EQ(h.mm.Len, 0u);
}

TEST(MatchModel, LengthStopsAtCapWithoutBypassAndGrowsWithIt) {
  const auto data = RandomBytes(400, 2);
  for (bool bypass : {false, true}) {
    Harness h(1, bypass);
    for (uint8_t b : data) h.Byte(b);
    // Replaying 200 bytes builds a match well past the 63-byte cap.
    for (size_t i = 0; i < 200; ++i) h.Byte(data[i]);
    if (!bypass) {
      EXPECT_EQ(h.mm.Len, 63u);
      // Length class of a capped match: 2 * (63 / 4) + e + 24, keyed with the last byte.
      h.mm.Predict(h.mixer);
      // e is the top bit of the byte the match expects next. With 63 / 4 = 15 the class is 54 + e,
      // then scaled by 256 and offset by the last byte.
      const uint32_t e = data[200] >> 7;
      EXPECT_EQ(h.mm.StateMap.Index, 256 * (2 * 15 + e + 24) + data[199]);
    } else {
      // With bypass the length keeps growing across nearly all of the 200 replayed bytes.
      EXPECT_GT(h.mm.Len, 190u);
    }
  }
}

TEST(MatchModel, BypassPredictsTheExpectedBitAndGivesUpOnMismatch) {
  Harness h(0, true);
  // A length above 4095 is in bypass range. 0x80 makes the expected first bit 1, hence the
  // confident 4095.
  h.mm.Len = 5000;
  h.mm.matchCh = 0x80;
  h.mm.fBypass = true;
  h.mm.PredictBypass();
  EXPECT_EQ(h.mm.fBypassPrediction, 4095u);
  // The comma expression sets a first bit of 0 (c0 = 2 after one bit) before passing g.
  h.mm.Update((h.g.Bit = 0, h.g.c0 = 2, h.g.BitCount = 1, h.g), h.ring);  // mismatching first bit
  h.mm.PredictBypass();
  EXPECT_EQ(h.mm.Len, 0u);
  // With the match dropped, bypass falls back to an even prediction.
  EXPECT_EQ(h.mm.fBypassPrediction, 2047u);
}
