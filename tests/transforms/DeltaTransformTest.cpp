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

// The bytes one transform codes, with Before(i) called ahead of the unit at position i.
template <typename F>
Bytes CodeWith(TDeltaTransform& t, const Bytes& In, F Before) {
  return RunForward(In, [&](TBufferHandler& b) {
    Before(b.Position());
    t.Process(b);
  });
}

// Sets every predictor's window of R so that a value predicted exactly (cost 1) leaves
// its total at Value.
void CostAfterExactValue(TPredictionResults& R, uint32_t Value) {
  for (TEntropyResult& e : R) e = {{5, Value - 1, 0, 0}, Value + 4, 0};
}

TEST(DeltaTransform, UnitsEndSixtyFourBytesBeforeTheEnd) {
  // Coding 8-bit deltas from the start: the first unit is predicted as 0, so 0xC1 (-63)
  // is stored as 0x80 | 62; the next ones are predicted exactly. Only units starting
  // before N - 64 are coded, and the decompressing side undoes exactly those.
  const struct {
    size_t n;
    size_t coded;
  } cases[] = {{1, 0}, {63, 0}, {64, 0}, {65, 1}, {66, 2}, {130, 66}};
  for (const auto& c : cases) {
    const Bytes in(c.n, 0xC1);
    TDeltaTransform fw(mdInput), inv(mdOutput);
    fw.state = inv.state = TDeltaStatus::d8B;
    const Bytes coded = CodeWith(fw, in, [](uint32_t) {});
    for (size_t i = 0; i < c.n; ++i)
      ASSERT_EQ(coded[i], i >= c.coded ? 0xC1 : i == 0 ? 0xBE : 0x00) << c.n << " at " << i;
    EXPECT_EQ(RunInverse(coded, [&](TBufferHandler& b) { inv.Process(b); }), in) << c.n;
  }
}

TEST(DeltaTransform, CodingStatesGiveUpAndHoldByTheirOwnThresholds) {
  // One unit of zeros from empty rings: every predictor is exact, and the windows are set
  // so that the best total after the unit is Best. Counters move by the table of each
  // state; passing the limit falls back to Off with everything cleared.
  const struct {
    TDeltaStatus state;
    uint32_t best, before, after;
    TDeltaStatus then;
  } cases[] = {
      {TDeltaStatus::d32B, 50, 5, 5, TDeltaStatus::d32B},     {TDeltaStatus::d32B, 51, 5, 6, TDeltaStatus::d32B},
      {TDeltaStatus::d32B, 51, 63, 0, TDeltaStatus::Off},     {TDeltaStatus::d32B, 51, 62, 63, TDeltaStatus::d32B},
      {TDeltaStatus::d32B, 18, 5, 4, TDeltaStatus::d32B},     {TDeltaStatus::d32B, 19, 5, 5, TDeltaStatus::d32B},
      {TDeltaStatus::d32B, 18, 0, 0, TDeltaStatus::d32B},     {TDeltaStatus::d16B, 36, 5, 5, TDeltaStatus::d16B},
      {TDeltaStatus::d16B, 37, 5, 6, TDeltaStatus::d16B},     {TDeltaStatus::d16B, 37, 127, 0, TDeltaStatus::Off},
      {TDeltaStatus::d16B, 37, 126, 127, TDeltaStatus::d16B}, {TDeltaStatus::d16B, 12, 5, 3, TDeltaStatus::d16B},
      {TDeltaStatus::d16B, 12, 2, 0, TDeltaStatus::d16B},     {TDeltaStatus::d16B, 12, 1, 1, TDeltaStatus::d16B},
      {TDeltaStatus::d16B, 13, 5, 5, TDeltaStatus::d16B},     {TDeltaStatus::d8B, 18, 5, 5, TDeltaStatus::d8B},
      {TDeltaStatus::d8B, 19, 5, 6, TDeltaStatus::d8B},       {TDeltaStatus::d8B, 19, 255, 0, TDeltaStatus::Off},
      {TDeltaStatus::d8B, 6, 5, 4, TDeltaStatus::d8B},        {TDeltaStatus::d8B, 7, 5, 5, TDeltaStatus::d8B},
  };
  const Bytes zeros(200, 0);
  for (const auto& c : cases) {
    TDeltaTransform t(mdInput);
    const TDeltaTransform fresh(mdInput);
    const uint32_t w = c.state == TDeltaStatus::d32B ? 4 : c.state == TDeltaStatus::d16B ? 2 : 1;
    uint32_t& counter = w == 4 ? t.Totals.d32[0] : w == 2 ? t.Totals.d16[0] : t.Totals.d8;
    TPredictionResults& r = w == 4 ? t.Results.AsInt32[0] : w == 2 ? t.Results.AsInt16[0] : t.Results.AsInt8;
    const std::string row =
        std::to_string(w) + " bytes, best " + std::to_string(c.best) + ", counter " + std::to_string(c.before);
    CodeWith(t, zeros, [&](uint32_t i) {
      if (i == 0) {
        t.state = c.state;
        counter = c.before;
        CostAfterExactValue(r, c.best);
      }
      if (i != 1) return;
      EXPECT_EQ(t.state, c.then) << row;
      EXPECT_EQ(t.NextPos, w) << row;
      if (c.then == TDeltaStatus::Off) {
        EXPECT_EQ(std::memcmp(&t.Results, &fresh.Results, sizeof(t.Results)), 0) << row;
        EXPECT_EQ(std::memcmp(&t.Totals, &fresh.Totals, sizeof(t.Totals)), 0) << row;
      } else {
        EXPECT_EQ(counter, c.after) << row;
      }
    });
  }
}

TEST(DeltaTransform, ExaminingCountsTowardsAWidthAtItsThreshold) {
  // One examined byte of zeros from empty rings costs 1 for every predictor of every
  // width; only the width whose window is set reaches a low total, the others stay high
  // and so count down.
  const struct {
    uint32_t bytes, best;
    bool up;
  } cases[] = {{1, 8, true}, {1, 9, false}, {2, 24, true}, {2, 25, false}, {4, 40, true}, {4, 41, false}};
  const Bytes zeros(200, 0);
  for (const auto& c : cases) {
    TDeltaTransform t(mdInput);
    uint32_t* counters[3] = {&t.Totals.d8, &t.Totals.d16[0], &t.Totals.d32[0]};
    const uint32_t which = c.bytes == 1 ? 0 : c.bytes == 2 ? 1 : 2;
    CodeWith(t, zeros, [&](uint32_t i) {
      if (i == 0) {
        for (uint32_t* k : counters) *k = 10;
        CostAfterExactValue(c.bytes == 1   ? t.Results.AsInt8
                            : c.bytes == 2 ? t.Results.AsInt16[0]
                                           : t.Results.AsInt32[0],
                            c.best);
      }
      if (i != 1) return;
      for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(*counters[k], k == which && c.up ? 11u : 9u)
            << c.bytes << " bytes, best " << c.best << ", width " << k;
      EXPECT_EQ(t.state, TDeltaStatus::Off);
    });
  }
}

TEST(DeltaTransform, CodesWithTheDifferenceFromTheChosenPredictor) {
  // Rings filled by hand, the chosen predictor forced; the coded unit is the stored form
  // of the value less that prediction.
  // 32-bit ring, newest first: FFFFFFF0, 100, 20, 30; (y0 + yk) / 2 wraps before halving,
  // so the predictions are FFFFFFF0, 42, 2, 7.
  // 16-bit ring: 1000, 2000, 1400, 800; predictions 1000, 2000, 1100, 1700.
  // 8-bit ring: 10, 20, 100, 0, 0, 60; predictions 10, 12, 100, 90.
  const struct {
    TDeltaStatus state;
    uint32_t predictor, value;
    Bytes coded;
  } cases[] = {
      {TDeltaStatus::d32B, 0, 0xFFFFFFF5u, {0x05, 0, 0, 0}},
      {TDeltaStatus::d32B, 1, 0x2F, {0x05, 0, 0, 0}},
      {TDeltaStatus::d32B, 2, 0x10, {0x0E, 0, 0, 0}},
      {TDeltaStatus::d32B, 3, 0x10, {0x09, 0, 0, 0}},
      {TDeltaStatus::d32B, 3, 0x03, {0x03, 0, 0, 0x80}},
      {TDeltaStatus::d16B, 0, 1005, {0x05, 0x00}},
      {TDeltaStatus::d16B, 1, 1990, {0x09, 0x80}},
      {TDeltaStatus::d16B, 2, 1105, {0x05, 0x00}},
      {TDeltaStatus::d16B, 3, 1105, {0x52, 0x82}},
      {TDeltaStatus::d8B, 0, 13, {0x03}},
      {TDeltaStatus::d8B, 1, 12, {0x00}},
      {TDeltaStatus::d8B, 2, 97, {0x82}},
      {TDeltaStatus::d8B, 3, 97, {0x07}},
  };
  for (const auto& c : cases) {
    Bytes in(100, 0);
    for (size_t k = 0; k < c.coded.size(); ++k) in[k] = static_cast<uint8_t>(c.value >> (8 * k));
    TDeltaTransform t(mdInput), inv(mdOutput);
    for (TDeltaTransform* d : {&t, &inv}) {
      d->state = c.state;
      const uint32_t r32[8] = {30, 20, 100, 0xFFFFFFF0u};
      const uint16_t r16[8] = {800, 1400, 2000, 1000};
      const uint8_t r8[8] = {0, 0, 60, 0, 0, 100, 20, 10};
      std::memcpy(d->Data.Data32[0], r32, sizeof(r32));
      std::memcpy(d->Data.Data16[0], r16, sizeof(r16));
      std::memcpy(d->Data.Data8, r8, sizeof(r8));
      d->Data.sample32[0] = d->Data.sample16[0] = 3;
      d->Data.sample8 = 7;
      d->Stats.Best32.Index = d->Stats.Best16.Index = d->Stats.Best8.Index = c.predictor;
    }
    const Bytes coded = CodeWith(t, in, [](uint32_t) {});
    const std::string row = std::to_string(c.coded.size()) + " bytes, predictor " + std::to_string(c.predictor);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(c.coded.size())), c.coded) << row;
    EXPECT_EQ(RunInverse(coded, [&](TBufferHandler& b) { inv.Process(b); }), in) << row;
  }
}

TEST(DeltaTransform, PeriodThreeBytesAreCodedFromTheValueThreeBack) {
  // Only the 8-bit predictors "two back" (y2) and its blend with y5 see a period of three
  // values. Predictor 2's window costs 5, 7, 7 (errors 16, 112, 80 against empty rings)
  // then 1 per value, so its total first reaches 4 (<= 8) at position 6; 256 good steps
  // later, at 261, the state becomes d8B with predictor 2 (the tie with 3 keeps the lower),
  // and every coded unit is exact.
  Bytes in;
  while (in.size() < 1000) in.insert(in.end(), {0x10, 0x90, 0x50});
  in.resize(1000);
  const TForward fw = ForwardTransforms(in, kDelta);
  EXPECT_EQ(fw.Status.at(260), 0u);
  EXPECT_EQ(fw.Status.at(261), 12u);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(fw.Coded[i], i >= 262 && i < 936 ? 0x00 : in[i]) << i;
  EXPECT_FALSE(fw.Diverged);
  EXPECT_EQ(InverseTransforms(fw.Coded, kDelta), in);
}

}  // namespace
