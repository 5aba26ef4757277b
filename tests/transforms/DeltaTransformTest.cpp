// SPDX-License-Identifier: MIT
// The delta transform: its stored difference form, when it switches and what it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/TransformDriver.h"
#include "transforms/DeltaTransform.h"

using namespace tavo;
using namespace tavo::test;

namespace {

using Bytes = std::vector<uint8_t>;

const TCompressionFlags kDelta = TransformFlags(false, false, true);

TEST(DeltaTransform, StoredDifferenceForm) {
  const struct {
    int32_t d;
    uint32_t bits, stored;
  } cases[] = {
      {0, 8, 0x00},      {5, 8, 0x05},          {127, 8, 0x7F},       {-1, 8, 0x80},
      {-6, 8, 0x85},     {-128, 8, 0xFF},       {-1, 16, 0x8000},     {-32768, 16, 0xFFFF},
      {300, 16, 0x012C}, {-1, 32, 0x80000000u}, {INT32_MIN, 32, ~0u}, {INT32_MAX, 32, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDeltaTransform::ToStored(static_cast<uint32_t>(c.d), c.bits), c.stored) << c.d << "/" << c.bits;
    const uint32_t mask = c.bits == 32 ? ~0u : (1u << c.bits) - 1;
    EXPECT_EQ(TDeltaTransform::FromStored(c.stored, c.bits), static_cast<uint32_t>(c.d) & mask);
  }
  // One-to-one on every 8- and 16-bit value.
  for (uint32_t bits : {8u, 16u}) {
    std::vector<bool> seen(1u << bits);
    for (uint32_t d = 0; d < (1u << bits); ++d) {
      const uint32_t t = TDeltaTransform::ToStored(d, bits);
      ASSERT_FALSE(seen[t]);
      seen[t] = true;
      ASSERT_EQ(TDeltaTransform::FromStored(t, bits), d);
    }
  }
}

TEST(DeltaTransform, ConstantBytesSwitchTo8BitDeltas) {
  // The 8-bit costs fall to 4 from position 4 on; 256 good steps later (position 259)
  // the state becomes d8B and coding starts at 260; the last 64 bytes are never units.
  const Bytes in(1000, 0x41);
  std::vector<uint32_t> back;
  const TForward fw = ForwardTransforms(in, kDelta);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(fw.Coded[i], i >= 260 && i <= 935 ? 0x00 : 0x41) << i;
  EXPECT_EQ(fw.Status.at(258), 0u);
  EXPECT_EQ(fw.Status.at(259), 12u);
  EXPECT_EQ(fw.Status.back(), 12u);
  EXPECT_FALSE(fw.Diverged);
  EXPECT_EQ(InverseTransforms(fw.Coded, kDelta, &back), in);
  // The decompressing side takes the same states, 64 calls (63 bytes) later.
  for (size_t p = 0; p + 64 < in.size(); ++p) ASSERT_EQ(back.at(p + 63), fw.Status[p]) << p;
}

TEST(DeltaTransform, SixteenBitSeriesCodedAsItsStep) {
  // 1000, 1003, 1006, ... little-endian from position 0.
  Bytes in;
  for (uint32_t v = 1000; in.size() < 2400; v += 3) {
    in.push_back(static_cast<uint8_t>(v));
    in.push_back(static_cast<uint8_t>(v >> 8));
  }
  const TForward fw = ForwardTransforms(in, kDelta);
  size_t first = 0;
  while (first < in.size() && fw.Coded[first] == in[first]) ++first;
  ASSERT_LT(first, in.size());
  EXPECT_EQ(first % 2, 0u) << "lane 0";
  EXPECT_EQ(fw.Status.at(first - 1), 8u) << "d16B";
  for (size_t p = first; p + 64 + 2 <= in.size(); p += 2) {
    ASSERT_EQ(fw.Coded[p], 0x03) << p;
    ASSERT_EQ(fw.Coded[p + 1], 0x00) << p;
  }
  EXPECT_EQ(InverseTransforms(fw.Coded, kDelta), in);
}

// Examines units one at a time through a reader over In, handing each call to Step.
template <typename F>
void ForEachUnit(TDeltaTransform& t, const Bytes& In, F Step) {
  TMemoryStream s(In);
  TReader r(&s);
  for (size_t i = 0; i < In.size(); ++i) {
    Step(i);
    t.Process(r);
    r.NextByte();
  }
}

TEST(DeltaTransform, ThirtyTwoBitWinsOverEightBitOnTheSameStep) {
  TDeltaTransform t(mdInput);
  const Bytes zeros(200, 0);
  ForEachUnit(t, zeros, [&](size_t i) {
    if (i == 16) {  // both counters one step from switching, and all costs low by now
      t.Totals.d8 = 255;
      t.Totals.d32[0] = 63;
    }
    if (i == 17) {
      EXPECT_EQ(t.state, TDeltaStatus::d32B);
      EXPECT_EQ(t.NextPos, 20u);
      EXPECT_EQ(t.Totals.d8, 0u);
      EXPECT_EQ(t.Totals.d32[0], 0u);
    }
  });
}

TEST(DeltaTransform, ThirtyTwoBitUnitsKeepTheirAlignment) {
  // Smooth data lets every width switch; push lane 1's 32-bit counter to its limit at
  // position 17 so that d32B starts there, then follow the units it codes.
  Bytes in;
  for (uint32_t k = 0; in.size() < 600; ++k) in.push_back(static_cast<uint8_t>(k / 64));
  TDeltaTransform t(mdInput);
  size_t coded = 0;
  ForEachUnit(t, in, [&](size_t i) {
    if (i == 17) t.Totals.d32[1] = 63;
    if (i == 18) {
      EXPECT_EQ(t.state, TDeltaStatus::d32B);
    }
    if (t.state == TDeltaStatus::d32B && t.NextPos == i) {
      ++coded;
      EXPECT_EQ(i % 4, 1u) << i;
    }
  });
  EXPECT_GT(coded, 100u);
}

TEST(DeltaTransform, FallBackForgetsEverything) {
  // Constant bytes to enter d8B, then noise until it gives up.
  Bytes in(400, 0x41);
  std::mt19937 rng(7);
  while (in.size() < 3000) in.push_back(static_cast<uint8_t>(rng()));
  TDeltaTransform t(mdInput);
  const TDeltaTransform fresh(mdInput);
  bool entered = false, fell = false;
  TDeltaStatus before = TDeltaStatus::Off;
  ForEachUnit(t, in, [&](size_t) {
    if (before == TDeltaStatus::d8B && t.state == TDeltaStatus::Off && !fell) {
      fell = true;
      EXPECT_EQ(std::memcmp(&t.Data, &fresh.Data, sizeof(t.Data)), 0);
      EXPECT_EQ(std::memcmp(&t.Results, &fresh.Results, sizeof(t.Results)), 0);
      EXPECT_EQ(std::memcmp(&t.Totals, &fresh.Totals, sizeof(t.Totals)), 0);
      EXPECT_EQ(t.NextPos, t.Position + 1);
    }
    entered = entered || t.state == TDeltaStatus::d8B;
    before = t.state;
  });
  EXPECT_TRUE(entered);
  EXPECT_TRUE(fell);
}

TEST(DeltaTransform, ShortStreamsAreNeverChanged) {
  for (size_t n : {1, 30, 63, 64}) {
    const Bytes in(n, 0x41);
    EXPECT_EQ(ForwardTransforms(in, kDelta).Coded, in) << n;
  }
}

}  // namespace
