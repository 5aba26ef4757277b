// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "modelling/StateTable.h"

using namespace tavo;

TEST(StateTable, SpotRows) {
  struct Row {
    uint32_t s, n0, n1, c0, c1;
  };
  // Each row gives a state, its two successor states, and its counts of zeros and ones.
  const Row rows[] = {
      {0, 1, 2, 0, 0},        {1, 3, 5, 1, 0},        {2, 4, 6, 0, 1},        {41, 53, 43, 6, 0},
      {52, 50, 66, 0, 6},     {100, 88, 111, 1, 9},   {145, 150, 107, 14, 1}, {200, 120, 204, 0, 28},
      {249, 249, 135, 41, 0}, {252, 140, 252, 0, 41},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StateTable[r.s].Next0, r.n0) << r.s;
    EXPECT_EQ(StateTable[r.s].Next1, r.n1) << r.s;
    EXPECT_EQ(StateTable[r.s].Count0, r.c0) << r.s;
    EXPECT_EQ(StateTable[r.s].Count1, r.c1) << r.s;
    EXPECT_EQ(NextState(r.s, 0), r.n0);
    EXPECT_EQ(NextState(r.s, 1), r.n1);
  }
  // Entries 253 to 255 are all zero: no transition leads to them.
  for (uint32_t s = 253; s < 256; ++s) {
    EXPECT_EQ(StateTable[s].Next0 | StateTable[s].Next1 | StateTable[s].Count0 | StateTable[s].Count1, 0u);
  }
}

// Structural checks over the whole table: they catch a mistyped entry anywhere.
TEST(StateTable, EveryTransitionRecordsTheBitAndStaysInUse) {
  // Only states 0 to 252 are reached, and no count goes above 41.
  for (uint32_t s = 0; s < 253; ++s) {
    const TStateRecord& r = StateTable[s];
    ASSERT_LT(r.Next0, 253u) << s;
    ASSERT_LT(r.Next1, 253u) << s;
    ASSERT_LE(r.Count0, 41u) << s;
    ASSERT_LE(r.Count1, 41u) << s;
    const TStateRecord& a = StateTable[r.Next0];
    const TStateRecord& b = StateTable[r.Next1];
    // The seen bit is counted, the other count never grows.
    EXPECT_GE(a.Count0, 1u) << s;
    // Seeing a bit can shrink the opposite count but never increase it.
    EXPECT_LE(a.Count1, r.Count1) << s;
    EXPECT_GE(b.Count1, 1u) << s;
    EXPECT_LE(b.Count0, r.Count0) << s;
    // Below the caps a repeated bit adds exactly one.
    if (r.Count1 == 0 && r.Count0 < 41) {
      EXPECT_EQ(a.Count0, r.Count0 + 1) << s;
    }
    if (r.Count0 == 0 && r.Count1 < 41) {
      EXPECT_EQ(b.Count1, r.Count1 + 1) << s;
    }
  }
}

TEST(StateTable, LongRunsSaturate) {
  uint32_t s = 0;
  // Starting from state 0, a hundred zeros end at state 249, with Count0 stuck at 41 and the state
  // no longer changing.
  for (int i = 0; i < 100; ++i) s = NextState(s, 0);
  EXPECT_EQ(s, 249u);
  EXPECT_EQ(StateTable[s].Count0, 41u);
  s = 0;
  for (int i = 0; i < 100; ++i) s = NextState(s, 1);
  // A run of ones ends at state 252 instead, with Count1 capped at 41.
  EXPECT_EQ(s, 252u);
  EXPECT_EQ(StateTable[s].Count1, 41u);
}
