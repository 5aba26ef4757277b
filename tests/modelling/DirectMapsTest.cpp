// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modelling/DirectMaps.h"

namespace {

using namespace tavo;

// The inputs a map adds for one bit.
template <class TMap>
std::vector<int16_t> InputsOf(TMap& Map) {
  TMixer m(8, 1, 1, false);
  Map.Predict(m);
  return {m.pInputs(), m.pInputs() + m.InputIndex()};
}

TGlobalInfo BitInfo(uint32_t Bit, uint32_t c0) {
  TGlobalInfo g;
  g.Bit = Bit;
  g.c0 = c0;
  return g;
}

// Owners predict and update before their first SetContext; that must use cell 0.
TEST(DirectMaps, WorkOnCellZeroBeforeTheFirstSetContext) {
  TStationaryMap s(10);
  EXPECT_EQ(InputsOf(s), std::vector<int16_t>{static_cast<int16_t>(Stretch(2047))});
  s.Update(BitInfo(1, 5));
  EXPECT_NE(s.Table[0], 0x7FF0);
  EXPECT_EQ(s.p, s.Table + 5);

  TStationaryMap32 s32(11, 0);
  EXPECT_EQ(InputsOf(s32).size(), 2u);
  s32.Update(BitInfo(0, 6), 1023);
  EXPECT_EQ(s32.Table[0] & 1023, 1u);
  EXPECT_EQ(s32.p, s32.Table + 6);

  TDirectMap d(10);
  EXPECT_EQ(InputsOf(d), std::vector<int16_t>{static_cast<int16_t>(Stretch(2047))});
  d.Update(BitInfo(1, 7));
  EXPECT_EQ(d.Table[0], 4095 * 16 + 1);
  EXPECT_EQ(d.p, d.Table + 7);
}

// Contexts wrap at the table size; the first bit of a block uses cell 0, later bits the
// cell of the partial byte.
TEST(DirectMaps, ContextSelectsABlockOf256Cells) {
  TDirectMap d(11);  // 1024 cells: four blocks
  struct Case {
    uint32_t Ctx, Block;
  };
  const Case Cases[] = {{0, 0}, {3, 3}, {4, 0}, {7, 3}, {0x01000001u, 1}, {0xFFFFFFFFu, 3}};
  for (const Case& c : Cases) {
    d.SetContext(c.Ctx);
    EXPECT_EQ(d.Context, c.Block * 256) << c.Ctx;
    EXPECT_EQ(d.p, d.Table + c.Block * 256);
    d.Update(BitInfo(1, 3));
    EXPECT_EQ(d.p, d.Table + c.Block * 256 + 3);
  }
  TStationaryMap s(10);
  s.SetContext(3);
  EXPECT_EQ(s.Context, 256u);
  TStationaryMap32 s32(12, 0);
  s32.SetContext(6);
  EXPECT_EQ(s32.Context, 512u);
}

TEST(StationaryMap, UpdateRoundsTheStepHalfAwayFromZero) {
  struct Case {
    uint16_t Cell;
    uint32_t Bit;
    uint16_t After;
  };
  const Case Cases[] = {
      {32752, 1, 33008}, {32752, 0, 32496}, {63, 0, 63}, {64, 0, 63}, {65473, 1, 65473}, {65472, 1, 65473},
      {65344, 1, 65346}, {192, 0, 190},     {0, 1, 512}, {0, 0, 0},   {65535, 1, 65535}, {65535, 0, 65023},
  };
  for (const Case& c : Cases) {
    TStationaryMap s(9);
    s.Table[0] = c.Cell;
    s.Update(BitInfo(c.Bit, 1));
    EXPECT_EQ(s.Table[0], c.After) << c.Cell << " bit " << c.Bit;
  }
}

TEST(StationaryMap, StaysWithinItsRangeAndPredictsAValidProbability) {
  TStationaryMap s(9);
  std::mt19937 rng(1);
  for (int n = 0; n < 200000; ++n) {
    // Long runs of one bit push the cell to its limits.
    const uint32_t Bit = (n / 5000) % 3 == 2 ? rng() & 1 : (n / 5000) % 3;
    InputsOf(s);
    s.Update(BitInfo(Bit, 0));
    s.SetContext(0);
    ASSERT_GE(s.Table[0], 63);
    ASSERT_LE(s.Table[0], 65473);
  }
}

TEST(StationaryMap32, ResetStoresHalfWithTheCountCapped) {
  struct Case {
    uint32_t Rate, Cell;
  };
  const Case Cases[] = {{0, 0x7FF00000u}, {40, 0x7FF00028u}, {1023, 0x7FF003FFu}, {5000, 0x7FF003FFu}};
  for (const Case& c : Cases) {
    TStationaryMap32 s(10, 7);
    s.Reset(c.Rate);
    EXPECT_EQ(s.Table[0], c.Cell) << c.Rate;
    EXPECT_EQ(s.Table[255], c.Cell);
  }
}

TEST(StationaryMap32, PredictsAHalvedStretchAndALinearTerm) {
  struct Case {
    uint32_t Cell;
    int16_t First, Second;
  };
  const Case Cases[] = {
      {0x7FF00000u, static_cast<int16_t>(Stretch(2047) / 2), -1},
      {100u << 20, -472, 50 - 1024},  // Stretch(100) = -945 halves toward zero
      {0xFFFFFC00u, static_cast<int16_t>(Stretch(4095) / 2), 1023},
      {0, static_cast<int16_t>(Stretch(0) / 2), -1024},
  };
  for (const Case& c : Cases) {
    TStationaryMap32 s(10, 0);
    s.Table[0] = c.Cell;
    EXPECT_EQ(InputsOf(s), (std::vector<int16_t>{c.First, c.Second})) << c.Cell;
  }
}

TEST(StationaryMap32, UpdateCountsUpToTheCappedLimit) {
  struct Case {
    uint32_t Cell, Bit, Limit, After;
  };
  const Case Cases[] = {
      {0x7FF00000u, 1, 1023, (3774259u << 10) + 1},  // n = 1: rate 16384 / 5
      {0x7FF00000u, 0, 1023, (419635u << 10) + 1},
      {0x7FF003FFu, 1, 5000, (2099713u << 10) + 1023},  // the count never passes 1023
      {0x7FF00002u, 1, 2, (3294793u << 10) + 2},
      {0x7FF00005u, 0, 3, (1164743u << 10) + 3},  // a lower limit pulls the count down
  };
  for (const Case& c : Cases) {
    TStationaryMap32 s(10, 0);
    s.Table[0] = c.Cell;
    s.Update(BitInfo(c.Bit, 1), c.Limit);
    EXPECT_EQ(s.Table[0], c.After) << std::hex << c.Cell << " limit " << std::dec << c.Limit;
  }
}

TEST(DirectMap, CountRulesAndErrorDivisor) {
  struct Case {
    uint16_t q, Count;
    uint32_t Bit;
    uint16_t qAfter, CountAfter;
  };
  const Case Cases[] = {
      {2047, 0, 1, 4095, 1},    // first update takes the whole error, then clamps
      {1000, 15, 1, 1030, 10},  // error 3096 >= 2560 cuts n = 16 to 10
      {2000, 15, 1, 2008, 15},  // settled: error / 256
      {2000, 15, 0, 1993, 15},  // -2000 / 256 truncates toward zero
      {2000, 14, 0, 1992, 15},  // n = 15
      {3000, 0, 0, 0, 1},       // cut of n = 1 stays at 1
      {4000, 1, 0, 0, 1},       // n = 2 cut to 1
      {100, 4, 1, 544, 3},      // n = 5 cut to 3: 3996 / 9
      {1536, 15, 1, 1561, 10},  // error exactly 2560 is cut
      {1537, 15, 1, 1546, 15},  // error 2559 is not
      {2560, 15, 0, 2535, 10},  // error -2560 is cut
  };
  for (const Case& c : Cases) {
    TDirectMap d(9);
    d.Table[0] = static_cast<uint16_t>(c.q * 16 + c.Count);
    d.Update(BitInfo(c.Bit, 1));
    EXPECT_EQ(d.Table[0] >> 4, c.qAfter) << c.q << "/" << c.Count << " bit " << c.Bit;
    EXPECT_EQ(d.Table[0] & 15, c.CountAfter) << c.q << "/" << c.Count << " bit " << c.Bit;
  }
}

TEST(DirectMap, CountSaturatesAtFifteenThenTheErrorIsDividedBy256) {
  TDirectMap d(9);
  for (int n = 1; n <= 20; ++n) {
    d.SetContext(0);
    d.Update(BitInfo(1, 1));
    ASSERT_EQ(d.Table[0] & 15, std::min(n, 15)) << n;
  }
  d.Table[0] = static_cast<uint16_t>(2048 * 16 + 15);
  d.SetContext(0);
  d.Update(BitInfo(1, 1));
  EXPECT_EQ(d.Table[0] >> 4, 2048 + 2048 / 256);
}

}  // namespace
