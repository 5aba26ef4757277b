// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "modelling/StateMaps.h"
#include "modelling/StateTable.h"

using namespace tavo;

TEST(RateTables, Values) {
  EXPECT_EQ(RateTable2[0], 5461);
  EXPECT_EQ(RateTable2[1], 3276);
  EXPECT_EQ(RateTable2[1023], 7);
  EXPECT_EQ(RateTable4[0], 5461);
  EXPECT_EQ(RateTable4[1], 2340);
  EXPECT_EQ(RateTable4[7], 528);
  EXPECT_EQ(RateTable4[1023], 4);
}

TEST(StateMap8b, StartingProbabilities) {
  // The starting probabilities differ by state; state 4 starts at one half.
  TStateMap8b m;
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 4033}, {1, 32}, {2, 4064}, {3, 21}, {4, 2048}, {252, 4094}, {253, 4033}, {255, 4033},
  };
  for (auto [s, p] : cases) EXPECT_EQ(m.Prob1(s), p) << s;
  // Map keeps a 16-bit scale, so the 12-bit reading is far coarser than the stored entry.
  EXPECT_EQ(m.Map[0], 64527);
}

TEST(StateMap, StartsLikeTheSixteenBitMapForEveryState) {
  TStateMap8b m8;
  TStateMap m;
  for (uint32_t s = 0; s < 256; ++s) {
    EXPECT_EQ(m.Prob1(s), m8.Prob1(s)) << s;
    // The low 10 bits of each entry hold the update count, which starts at zero, and the bits
    // above them hold the probability.
    EXPECT_EQ(m.Map[s] & 1023u, 0u) << s;
  }
}

TEST(StateMap8b, UpdateMovesA128thOfTheWayTowardTheBit) {
  TStateMap8b m;
  m.Prob1(4);  // 32768
  m.Update(1);
  // The step toward a 1 is 256 and the step toward a 0 is 255, because both divisions by 128
  // truncate toward zero.
  EXPECT_EQ(m.Map[4], 32768 + 256);  // 32832 / 128 truncated
  TStateMap8b z;
  z.Prob1(4);
  z.Update(0);
  EXPECT_EQ(z.Map[4], 32768 - 255);  // -32704 / 128 truncates toward zero
  // Only the entry read last learns.
  EXPECT_EQ(z.Map[3], TStateMap8b().Map[3]);
  for (int i = 0; i < 3000; ++i) m.Update(1);
  EXPECT_GE(m.Prob1(4), 4090u);
  EXPECT_LE(m.Prob1(4), 4095u);
  for (int i = 0; i < 3000; ++i) m.Update(0);
  EXPECT_LE(m.Prob1(4), 12u);
}

TEST(StateMapN, FreshEntriesAreOneHalfAndTheFirstUpdateUsesRateOne) {
  TStateMapN m(4096);
  EXPECT_EQ(m.Size, 4096u);
  // Every entry of a map of any size starts at one half.
  for (uint32_t s : {0u, 1u, 2047u, 4095u}) EXPECT_EQ(m.Prob1(s), 2048u);
  m.Prob1(77);
  m.Update(1, 1023);
  EXPECT_EQ(m.Map[77] >> 10, 3774463u);
  // Each update raises the count field by one.
  EXPECT_EQ(m.Map[77] & 1023u, 1u);
  EXPECT_EQ(m.Prob1(77), 3686u);
  // A 0 bit: (0 - 3774463) / 8 and the product / 512 both truncate toward zero.
  m.Update(0, 1023);
  EXPECT_EQ(m.Map[77] >> 10, 1618158u);
  EXPECT_EQ(m.Map[77] & 1023u, 2u);
  EXPECT_EQ(m.Prob1(77), 1580u);
}

TEST(StateMapN, CountHalvesAtTheLimit) {
  TStateMapN m(8);
  m.Map[3] = (2097151u << 10) | 1023u;
  m.Prob1(3);
  m.Update(1, 1023);
  // At the limit the count is halved, so 1023 becomes 511, and it then grows again from there.
  EXPECT_EQ(m.Map[3] & 1023u, 511u);
  m.Update(1, 1023);
  EXPECT_EQ(m.Map[3] & 1023u, 512u);
  // Small limits cycle as well, without disturbing the probability bits.
  TStateMapN s(1);
  s.Prob1(0);
  std::vector<uint32_t> counts;
  for (int i = 0; i < 6; ++i) {
    s.Update(i & 1, 4);
    counts.push_back(s.Map[0] & 1023u);
  }
  // With a limit of 4 the count climbs 1, 2, 3, 4, then halves to 2 instead of going to 5.
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 3, 4, 2, 3}));
  // The probability field must stay within its 22 bits, so it cannot spill over.
  EXPECT_LE(s.Map[0] >> 10, 4194303u);
}

// With a limit of 1 the count halves to 0 and the fastest rate meets the largest distance;
// the step must still go toward the bit.
TEST(StateMapN, FastestRateFromTheFarEndStillMovesTowardTheBit) {
  TStateMapN m(1);
  // A value of 1 sets the probability field to 0 and the count to 1.
  m.Map[0] = 1;  // probability 0, count 1
  m.Prob1(0);
  m.Update(1, 1);
  EXPECT_EQ(m.Map[0] & 1023u, 0u);
  EXPECT_EQ(m.Prob1(0), 4095u);
  m.Update(0, 1);  // count 0 -> 1, rate RateTable2[1]
  EXPECT_LT(m.Prob1(0), 1000u);
}

TEST(StateMap, CountSaturatesAtTheLimitAndProbabilityStaysInRange) {
  for (uint32_t limit : {1u, 5u, 1023u}) {
    TStateMap m;
    m.Prob1(0);
    for (int i = 0; i < 8000; ++i) m.Update(1, limit);
    // Unlike the halving in TStateMapN, this map holds the count at the limit once it gets there.
    EXPECT_EQ(m.Map[0] & 1023u, limit);
    EXPECT_EQ(m.Prob1(0), 4095u);
    for (int i = 0; i < 8000; ++i) m.Update(0, limit);
    EXPECT_EQ(m.Map[0] & 1023u, limit);
    EXPECT_LE(m.Prob1(0), 1u);
  }
}

TEST(StateMap, TopProbabilityReadsAs4095) {
  TStateMap m;
  m.Map[9] = 4194303u << 10;
  // An all-ones probability field reads as 4095, the top of the range, not 4096.
  EXPECT_EQ(m.Prob1(9), 4095u);
  TStateMapN n(16);
  n.Map[9] = (4194303u << 10) | 7u;
  EXPECT_EQ(n.Prob1(9), 4095u);
}

TEST(StateMap, AdaptsFastAtFirstAndSlowerLater) {
  TStateMap m;
  m.Prob1(4);
  m.Update(1, 1023);
  const uint32_t firstStep = m.Prob1(4) - 2048;
  for (int i = 0; i < 500; ++i) {
    m.Update(i & 1, 1023);
    m.Prob1(4);
  }
  const uint32_t before = m.Prob1(4);
  m.Update(1, 1023);
  const uint32_t lateStep = m.Prob1(4) - before;
  EXPECT_GT(firstStep, 1000u);
  // After about 500 updates the step is less than a hundredth of the first one, because the rate
  // falls as the count grows.
  EXPECT_LT(lateStep * 100, firstStep);
  EXPECT_NEAR(static_cast<int>(before), 2048, 40);  // learned the 50/50 source
}

TEST(StateMapN, MovesAndKeepsItsTable) {
  TStateMapN a(16);
  a.Prob1(5);
  a.Update(1, 1023);
  // Moving hands over the table and leaves the source's Map null, so the table is never shared
  // between two maps.
  TStateMapN b(std::move(a));
  EXPECT_EQ(b.Size, 16u);
  EXPECT_EQ(b.Prob1(5), 3686u);
  EXPECT_EQ(a.Map, nullptr);
  std::vector<TStateMapN> maps;
  // Growing the vector moves the maps it already holds, and each one keeps its own table.
  for (int i = 0; i < 5; ++i) maps.emplace_back(4096);
  EXPECT_EQ(maps[4].Prob1(4095), 2048u);
}
