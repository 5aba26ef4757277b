// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>

#include "modelling/APM.h"

using namespace tavo;

namespace {

// Top 12 bits of each of the 24 cells in a fresh row, rising from 0 to 4094.
const uint32_t kStartCurve[24] = {0,    3,    7,    13,   27,   53,   102,  194,  361,  648,  1101, 1706,
                                  2384, 2994, 3443, 3733, 3901, 3993, 4042, 4068, 4082, 4088, 4092, 4094};

// Row State occupies cells State*24 to State*24+23. A fresh cell has its start value in bits 20
// and up and a count of 6 in the low 20 bits.
void ExpectFreshRow(const TAPM_24& a, uint32_t State) {
  for (uint32_t r = 0; r < 24; ++r) {
    EXPECT_EQ(a.Cell(State * 24 + r) >> 20, kStartCurve[r]) << State << " " << r;
    EXPECT_EQ(a.Cell(State * 24 + r) & 0xFFFFFu, 6u) << State << " " << r;
  }
}

}  // namespace

TEST(APM24, EveryRowStartsOnTheSameCurve) {
  TAPM_24 a(3);
  EXPECT_EQ(a.Size, 72u);
  for (uint32_t s = 0; s < 3; ++s) ExpectFreshRow(a, s);
}

TEST(APM24, RefineInterpolatesAndRemembersTheNearerPoint) {
  TAPM_24 a(4);
  // Index is the cell Refine chose. Input 2048 in row 0 picks point 12, and input 0 in row 2 picks
  // cell 2*24+0 = 48.
  EXPECT_EQ(a.Refine(2048, 0), 2045u);
  EXPECT_EQ(a.Index, 12u);
  EXPECT_EQ(a.Refine(0, 2), 0u);
  EXPECT_EQ(a.Index, 48u);
  a.Refine(4095, 3);  // a = 94185: pair 22/23, w = 4073
  EXPECT_EQ(a.Index, 3u * 24 + 23);
  // Fresh rows are a smooth, rising curve close to the identity.
  uint32_t prev = 0;
  for (uint32_t p = 0; p < 4096; ++p) {
    const uint32_t r = a.Refine(p, 1);
    ASSERT_GE(r, prev) << p;
    // A fresh row never bends the input by more than 64.
    ASSERT_NEAR(static_cast<int>(r), static_cast<int>(p), 64) << p;
    prev = r;
  }
}

TEST(APM24, UpdateTrainsOnlyThePointChosenByRefine) {
  TAPM_24 a(2);
  a.Refine(2048, 1);
  a.Update(1, 255);
  // Count 6 -> 7, rate RateTable4[7] = 528, target 4194303.
  EXPECT_EQ(a.Map[24 + 12], 2731210759u);
  // Only the cell chosen by Refine moves. Its neighbour and all of row 0 keep their start values.
  EXPECT_EQ(a.Map[24 + 11] >> 20, 1706u);
  ExpectFreshRow(a, 0);
  EXPECT_GT(a.Refine(2048, 1), 2045u);
}

TEST(APM24, CountSaturatesAtTheLimit) {
  TAPM_24 a(1);
  for (int i = 0; i < 600; ++i) {
    a.Refine(3000, 0);
    a.Update(i % 3 == 0, 255);
  }
  a.Refine(3000, 0);
  // The count sits in the low 10 bits and stops at the limit passed to Update, 255. The loop's 600
  // updates exceed that limit.
  EXPECT_EQ(a.Map[a.Index] & 1023u, 255u);
}

TEST(APM24, LearnsAContextThatContradictsTheInput) {
  TAPM_24 a(2);
  TAPM& base = a;  // used through the abstract interface as the filter does
  for (int i = 0; i < 2000; ++i) {
    base.Refine(3500, 1);
    base.Update(0, 255);
    base.Refine(3500, 0);
    base.Update(1, 255);
  }
  // The same input of 3500 ends near 0 in row 1 and near 4095 in row 0, because each row learns
  // from its own bits.
  EXPECT_LT(base.Refine(3500, 1), 300u);
  EXPECT_GT(base.Refine(3500, 0), 3800u);
}

TEST(APM24, TrainingPrimesHalfARowThenForgetsTheCounts) {
  TAPM_24 a(3);
  // Training for bit 0 trains cells 0 to 11 of row 1, and training for bit 1 trains cells 12 to 23
  // of row 2. Each trained cell's count becomes 7.
  a.Train(1, 0);
  a.Train(2, 1);
  ExpectFreshRow(a, 0);
  for (uint32_t k = 0; k < 24; ++k) {
    const uint32_t low = a.Cell(24 + k), high = a.Cell(48 + k);
    if (k < 12) {
      EXPECT_EQ(low & 1023u, 7u) << k;
      EXPECT_LE(low >> 20, kStartCurve[k]) << k;
      EXPECT_EQ(high, (kStartCurve[k] << 20) + 6) << k;
    } else {
      EXPECT_EQ(low, (kStartCurve[k] << 20) + 6) << k;
      EXPECT_EQ(high & 1023u, 7u) << k;
      EXPECT_GE(high >> 20, kStartCurve[k]) << k;
    }
  }
  EXPECT_LT(a.Map[24 + 11] >> 20, kStartCurve[11]);  // moved toward 0
  EXPECT_GT(a.Map[48 + 12] >> 20, kStartCurve[12]);  // moved toward 1
  const uint32_t p = a.Map[48 + 12] >> 10;
  // FinishTraining clears the counts but keeps the learned values. Reset then restores every row's
  // start curve.
  a.FinishTraining();
  for (uint32_t i = 0; i < a.Size; ++i) EXPECT_EQ(a.Cell(i) & 1023u, 0u) << i;
  EXPECT_EQ(a.Map[48 + 12] >> 10, p);
  a.Reset();
  for (uint32_t s = 0; s < 3; ++s) ExpectFreshRow(a, s);
}
