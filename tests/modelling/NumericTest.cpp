// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "modelling/Numeric.h"

using namespace tavo;

// The cases show Squash saturating at 4095 for any d of 2047 or more and at 0 already from -1961
// down, and missing symmetry by a step: Squash(1) = 2052 but Squash(-1) = 2044.
TEST(Squash, ReferenceValues) {
  struct Case {
    int32_t d;
    uint32_t p;
  };
  const Case cases[] = {
      {0, 2048},   {2048, 4095}, {2047, 4094}, {100000, 4095}, {-2048, 0}, {-2047, 1}, {-100000, 0}, {-1961, 0},
      {-16, 1984}, {-15, 1989},  {31, 2171},   {16, 2111},     {-2032, 1}, {1, 2052},  {-1, 2044},
  };
  for (const Case& c : cases) EXPECT_EQ(Squash(c.d), c.p) << "d=" << c.d;
}

TEST(Squash, NonNegativeArgumentsInterpolateTheTable) {
  for (int32_t k = 128; k < 256; ++k) {
    // Each table entry covers 16 units of d, with entry 128 at d = 0, so k = 255 gives d = 2032
    // and the last check reaches entry 256.
    const int32_t d = (k - 128) * 16;
    EXPECT_EQ(Squash(d), SquashTable[k]);
    // Linear between neighbours, so monotone over each step.
    for (int32_t r = 1; r < 16; ++r) {
      EXPECT_GE(Squash(d + r), Squash(d + r - 1));
      EXPECT_LE(Squash(d + r), SquashTable[k + 1]);
    }
  }
}

TEST(SquashTable, MatchesTheLogisticCurve) {
  for (int k = 0; k <= 256; ++k) {
    // Entry k is the floor of the logistic curve scaled to 4096 with a slope of 1/16; for example,
    // k = 128 gives exactly 2048.
    const double v = 4096.0 / (1.0 + std::exp(-(k - 128) / 16.0));
    EXPECT_EQ(SquashTable[k], static_cast<uint16_t>(std::floor(v))) << k;
  }
}

TEST(Stretch, ReferenceValues) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, -2048}, {1, -1960}, {100, -945}, {2048, 0}, {2049, 1}, {4000, 956}, {4094, 1944}, {4095, 2047},
  };
  for (auto [p, s] : cases) EXPECT_EQ(Stretch(p), s) << "p=" << p;
}

TEST(Stretch, IsMonotoneAndInvertsSquash) {
  // Stretch must never fall as p rises over the whole 12-bit range.
  for (uint32_t p = 1; p < 4096; ++p) ASSERT_GE(Stretch(p), Stretch(p - 1)) << p;
  // Every probability that Squash can produce maps back onto itself, but for the dips of
  // Squash below some negative multiples of 16.
  for (int32_t d = -2047; d <= 2047; ++d) {
    const uint32_t p = Squash(d);
    // The round trip is exact for d of zero or more and may be off by one for negative d.
    EXPECT_NEAR(Squash(Stretch(p)), p, d < 0 ? 1 : 0) << "d=" << d;
  }
}

TEST(ILog, ReferenceValues) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0},      {1, 0},       {2, 16},
      {3, 25},     {4, 32},      {256, 128},
      {1000, 159}, {65535, 255}, {0x10000 + 256, 128},  // only the low 16 bits
  };
  // The last case shows that bits above the low 16 are dropped: 0x10100 is read as 256, which
  // gives 16 x 8 = 128.
  for (auto [x, l] : cases) EXPECT_EQ(ILog(x), l) << "x=" << x;
}

TEST(ILog, StaysWithinOneOfSixteenLog2) {
  for (uint32_t i = 2; i < 65536; ++i) {
    const double exact = 16.0 * std::log2(static_cast<double>(i));
    // The tolerance is a little over one unit, so rounding may land on either neighbour of 16 log2
    // i.
    ASSERT_NEAR(ILog(i), exact, 1.0002) << i;
  }
}

TEST(BitHelpers, ILog2ByteSwapPopCount) {
  const std::pair<uint32_t, uint32_t> logs[] = {
      {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4096, 12}, {4095, 11}, {0x80000000u, 31}, {0xFFFFFFFFu, 31},
  };
  // ILog2 is the floor of log2, and 0 maps to 0 like 1.
  for (auto [x, l] : logs) EXPECT_EQ(ILog2(x), l) << "x=" << x;
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(ByteSwap32(0xFF000001u), 0x010000FFu);
  EXPECT_EQ(PopCount(0u), 0u);
  EXPECT_EQ(PopCount(0xF0F0F0F1u), 17u);
}

TEST(BitHelpers, PackBitsReadsNPlusOneBitsMostSignificantFirst) {
  const uint8_t bits[] = {1, 0, 1, 1, 0, 0, 0, 1};
  // A negative count gives 0. For n = 2 the first three bits 1, 0, 1 pack to 5, and for n = 7 all
  // eight bits give 10110001 = 0xB1.
  EXPECT_EQ(PackBits(bits, -1), 0u);
  EXPECT_EQ(PackBits(bits, -5), 0u);
  EXPECT_EQ(PackBits(bits, 0), 1u);
  EXPECT_EQ(PackBits(bits, 2), 5u);
  EXPECT_EQ(PackBits(bits, 7), 0xB1u);
}
