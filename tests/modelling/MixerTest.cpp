// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "modelling/Kernels.h"
#include "modelling/Mixer.h"

namespace tavo {
// The tests' write access to a mixer: weights and rates set directly.
struct TMixerTestAccess {
  static int16_t* Vector(TMixer& m, uint32_t v) { return m.fWeights.Data() + size_t{v} * m.nInputs; }
  static TMixer& Internal(TMixer& m) { return *m.fInternalMixer; }
  static int32_t* Rates(TMixer& m) { return m.fRates.Data(); }
};
}  // namespace tavo

using namespace tavo;

namespace {

int16_t* Vector(TMixer& m, uint32_t v) { return TMixerTestAccess::Vector(m, v); }
TMixer& Internal(TMixer& m) { return TMixerTestAccess::Internal(m); }

// Weight w everywhere in vector v.
void FillVector(TMixer& m, uint32_t v, int16_t w) { std::fill_n(Vector(m, v), m.nInputs, w); }

// Weight for 8 inputs of 2047 whose prediction misses a 1 bit by an error of log2 L.
int16_t WeightForLogError(uint32_t L) {
  alignas(16) int16_t in[8], w[8];
  std::fill_n(in, 8, int16_t{2047});
  for (int32_t x = 0; x <= 32767; ++x) {
    std::fill_n(w, 8, static_cast<int16_t>(x));
    const uint32_t p = Squash(kernels::DotProductScalar(in, w, 8) / 256);
    if (ILog2(4096 - p) == L) return static_cast<int16_t>(x);
  }
  ADD_FAILURE() << "no weight gives log-error " << L;
  return 0;
}

// One bit through a one-set mixer with 8 inputs of 2047, its vector 0 forced to weight w.
uint32_t ForcedStep(TMixer& m, int16_t w, uint32_t bit) {
  FillVector(m, 0, w);
  for (int i = 0; i < 8; ++i) m.AddStretched(2047);
  m.SetContext(0, 1);
  const uint32_t p = m.Predict();
  m.Update(bit);
  return p;
}

}  // namespace

TEST(Mixer, ConstructionRoundsAndClampsSizes) {
  struct Case {
    uint32_t NumInputs, NumContexts, Sets, nInputs, nContexts, nSets;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1, 1},
      {9, 3, 1, 16, 3, 1},
      {472, 10, 2, 472, 10, 2},
      {1, 1, 5, 8, 1, 5},
  };
  for (const Case& c : cases) {
    TMixer m(c.NumInputs, c.NumContexts, c.Sets, false);
    EXPECT_EQ(m.nInputs, c.nInputs);
    EXPECT_EQ(m.nContexts, c.nContexts);
    EXPECT_EQ(m.nSets, c.nSets);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.pInputs()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.pWeights()) % 16, 0u);
    EXPECT_EQ(m.CtxOffset() + m.SetIndex() + m.InputIndex(), 0u);
    for (uint32_t i = 0; i < m.nSets; ++i) {
      EXPECT_EQ(m.Predictions()[i], 2047);
      EXPECT_EQ(m.Rates()[i], 7);
    }
    EXPECT_EQ(m.InternalMixer() != nullptr, c.nSets > 1);
    if (m.InternalMixer()) {
      EXPECT_EQ(m.InternalMixer()->nInputs, (c.nSets + 7) / 8 * 8);
      EXPECT_EQ(m.InternalMixer()->nContexts, 2u);
      EXPECT_EQ(m.InternalMixer()->nSets, 1u);
      EXPECT_EQ(m.InternalMixer()->InternalMixer(), nullptr);
    }
  }
}

TEST(Mixer, EmptyMixerPredictsOneHalf) {
  TMixer m(0, 0, 0, false);
  EXPECT_EQ(m.Predict(), 2048u);
  m.Update(1);
  EXPECT_EQ(m.Predict(), 2048u);
}

TEST(Mixer, FreshSingleSetPredictionAndTraining) {
  TMixer m(8, 4, 1, false);
  for (int i = 0; i < 4; ++i) m.Add(4095);  // stretched to 2047
  for (int i = 0; i < 4; ++i) m.AddStretched(2047);
  m.SetContext(2, 4);
  EXPECT_EQ(m.Predict(), 2171u);  // dot 8188, d 31
  EXPECT_EQ(m.Predictions()[0], 2171);
  m.Update(1);
  // err 1925, times rate 7 = 13475: (((4094 * 13475) >> 16) + 1) >> 1 = 421.
  for (uint32_t v = 0; v < 4; ++v)
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Vector(m, v)[i], v == 2 ? 549 : 128) << v << " " << i;
  EXPECT_EQ(m.CtxOffset() + m.SetIndex() + m.InputIndex(), 0u);

  // A negative dot product is divided truncating toward zero: -8188 / 256 = -31, not -32.
  TMixer n(8, 1, 1, false);
  for (int i = 0; i < 8; ++i) n.AddStretched(-2047);
  EXPECT_EQ(n.Predict(), 1924u);  // Squash(-32) would be 1920
}

TEST(Mixer, PredictPadsInputsWithZeros) {
  TMixer m(16, 1, 1, false);
  for (int i = 0; i < 16; ++i) m.AddStretched(1000);
  m.Predict();
  m.Update(0);
  // Next bit only three inputs: the stale values in slots 3..7 must not count.
  for (int i = 0; i < 3; ++i) m.AddStretched(2047);
  m.Predict();
  EXPECT_EQ(m.InputIndex(), 8u);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(m.pInputs()[i], 0);
  EXPECT_EQ(m.pInputs()[8], 1000);  // beyond the padding nothing is touched
}

TEST(Mixer, WithoutSetContextTheLastVectorIsKept) {
  TMixer m(8, 3, 1, false);
  FillVector(m, 2, 1024);
  m.AddStretched(2047);
  m.SetContext(2, 3);
  const uint32_t first = m.Predict();
  m.Update(1);
  FillVector(m, 2, 1024);
  m.AddStretched(2047);
  EXPECT_EQ(m.Predict(), first);
}

TEST(Mixer, SetContextOffsetsEachSetBehindThePreviousRanges) {
  TMixer m(8, 20, 3, false);
  m.SetContext(3, 10);
  m.SetContext(2, 5);
  m.SetContext(4, 5);
  EXPECT_EQ(m.Contexts()[0], 3u);
  EXPECT_EQ(m.Contexts()[1], 12u);
  EXPECT_EQ(m.Contexts()[2], 19u);
  EXPECT_EQ(m.CtxOffset(), 20u);
  EXPECT_EQ(m.SetIndex(), 3u);
}

TEST(Mixer, TwoSetsFeedTheInternalMixerAndTrainOnlyTheChosenVectors) {
  TMixer m(8, 6, 2, false);
  FillVector(m, 1, 512);
  FillVector(m, 4, -512);
  for (int i = 0; i < 8; ++i) m.AddStretched(1500);
  m.SetContext(1, 3);
  m.SetContext(1, 3);  // vector 4
  const uint32_t p = m.Predict();
  ASSERT_NE(m.InternalMixer(), nullptr);
  const TMixer& im = *m.InternalMixer();
  EXPECT_GT(m.Predictions()[0], 2048);
  EXPECT_LT(m.Predictions()[1], 2048);
  EXPECT_EQ(im.InputIndex(), 8u);  // two inputs, padded
  EXPECT_EQ(im.pInputs()[0], Stretch(m.Predictions()[0]));
  EXPECT_EQ(im.pInputs()[1], Stretch(m.Predictions()[1]));
  for (int i = 2; i < 8; ++i) EXPECT_EQ(im.pInputs()[i], 0);
  EXPECT_EQ(im.Predictions()[0], p);
  EXPECT_EQ(im.Contexts()[0], 0u);

  m.Update(1);
  for (uint32_t v = 0; v < 6; ++v) {
    const int16_t before = v == 1 ? 512 : v == 4 ? -512 : 128;
    if (v == 1 || v == 4)
      EXPECT_GT(Vector(m, v)[0], before) << v;  // bit 1 with positive inputs: weights grow
    else
      EXPECT_EQ(Vector(m, v)[0], before) << v;
  }
  EXPECT_NE(Vector(Internal(m), 0)[0], 128);
  EXPECT_EQ(Vector(Internal(m), 1)[0], 128);
  EXPECT_EQ(m.CtxOffset() + m.SetIndex() + m.InputIndex(), 0u);
  EXPECT_EQ(im.CtxOffset() + im.SetIndex() + im.InputIndex(), 0u);
}

TEST(Mixer, InternalMixerContextSelectsItsSecondVector) {
  uint32_t out[2];
  for (uint32_t ctx = 0; ctx < 2; ++ctx) {
    TMixer m(8, 2, 2, false);
    FillVector(Internal(m), 1, 4096);
    for (int i = 0; i < 8; ++i) m.AddStretched(1000);
    m.SetContext(0, 1);
    m.SetContext(0, 1);
    out[ctx] = m.Predict(ctx);
    EXPECT_EQ(m.InternalMixer()->Contexts()[0], ctx);
  }
  EXPECT_GT(out[1], out[0]);  // heavier weights sharpen the vote of the two sets
}

TEST(Mixer, ZeroErrorLeavesWeightsButCountsTheUpdate) {
  TMixer m(8, 1, 1, true);
  FillVector(m, 0, 32767);
  for (int i = 0; i < 8; ++i) m.AddStretched(-2047);
  m.SetContext(0, 1);
  ASSERT_EQ(m.Predict(), 0u);
  m.Update(0);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Vector(m, 0)[i], 32767);
  EXPECT_EQ(m.Info()[0].Collected, 1u);
  EXPECT_EQ(m.Info()[0].LogErrors, 0u);
  EXPECT_EQ(m.Info()[0].Mask, 1u);  // log-error 0 is not larger than the previous 0
}

TEST(Mixer, ErrorStatisticsFollowTheLogErrors) {
  TMixer m(8, 1, 1, true);
  const int16_t w = WeightForLogError(2);
  const int16_t w2 = WeightForLogError(6);
  ForcedStep(m, w, 1);
  EXPECT_EQ(m.Info()[0].LogErrors, 2u);
  EXPECT_EQ(m.Info()[0].SquareSum, 4u);
  EXPECT_EQ(m.Info()[0].Mask, 0u);  // 2 > 0
  ForcedStep(m, w, 1);
  EXPECT_EQ(m.Info()[0].LogErrors, 0x22u);
  EXPECT_EQ(m.Info()[0].Mask, 1u);
  ForcedStep(m, w2, 1);
  EXPECT_EQ(m.Info()[0].LogErrors, 0x226u);
  EXPECT_EQ(m.Info()[0].SquareSum, 44u);
  EXPECT_EQ(m.Info()[0].Mask, 2u);
  for (int i = 0; i < 5; ++i) ForcedStep(m, w, 1);
  EXPECT_EQ(m.Info()[0].LogErrors, 0x22622222u);
  EXPECT_EQ(m.Info()[0].LogErrors2, 0u);
  ForcedStep(m, w, 1);  // the oldest nibble moves into LogErrors2
  EXPECT_EQ(m.Info()[0].LogErrors2, 0x2u);
  EXPECT_EQ(m.Info()[0].LogErrors, 0x26222222u);
  for (int i = 0; i < 15; ++i) ForcedStep(m, w, 1);  // the 6 has dropped out of both words
  EXPECT_EQ(m.Info()[0].SquareSum, 16u * 4u);
  EXPECT_EQ(m.Info()[0].Collected, 24u);
}

TEST(Mixer, AdaptiveRateStepsDownOnSteadySmallErrorsAndJumpsBack) {
  TMixer m(8, 1, 1, true);
  const int16_t steady = WeightForLogError(2);
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) ForcedStep(m, steady, 1);
  };
  run(2047);
  ASSERT_EQ(m.Rates()[0], 7);
  run(1);  // the 2048th update since creation
  ASSERT_EQ(m.Rates()[0], 6);
  EXPECT_EQ(m.Info()[0].Collected, 0u);

  // The next update trains with the lower rate.
  const uint32_t p = ForcedStep(m, steady, 1);
  alignas(16) int16_t in[8], w[8];
  std::fill_n(in, 8, int16_t{2047});
  std::fill_n(w, 8, steady);
  kernels::TrainWeightsScalar(in, w, 8, static_cast<int32_t>(4096 - p) * 6);
  EXPECT_NE(w[0], steady);
  EXPECT_EQ(Vector(m, 0)[0], w[0]);
  run(2046);
  ASSERT_EQ(m.Rates()[0], 6);
  run(1);
  ASSERT_EQ(m.Rates()[0], 5);

  for (int32_t rate = 5; rate >= 1; --rate) {
    run(2047);
    ASSERT_EQ(m.Rates()[0], rate);
    run(1);
    ASSERT_EQ(m.Rates()[0], std::max(rate - 1, 1));  // never below 1
  }
  // Large errors: the rate is restored once 64 updates have been collected.
  const int16_t half = WeightForLogError(11);
  for (int i = 0; i < 63; ++i) ForcedStep(m, half, 1);
  EXPECT_EQ(m.Rates()[0], 1);
  ForcedStep(m, half, 1);
  EXPECT_EQ(m.Rates()[0], 7);
  EXPECT_EQ(m.Info()[0].Collected, 0u);
}

TEST(Mixer, RateIsRestoredWhenErrorsKeepGrowing) {
  TMixer m(8, 1, 1, true);
  const int16_t steady = WeightForLogError(2);
  for (int i = 0; i < 2048; ++i) ForcedStep(m, steady, 1);
  ASSERT_EQ(m.Rates()[0], 6);
  // Eight log-errors in a row, each larger than the one before, clear the low mask bits.
  for (int i = 0; i < 56; ++i) ForcedStep(m, steady, 1);
  for (uint32_t l = 3; l < 10; ++l) ForcedStep(m, WeightForLogError(l), 1);
  EXPECT_EQ(m.Rates()[0], 6);
  ForcedStep(m, WeightForLogError(10), 1);
  EXPECT_EQ(m.Rates()[0], 7);
  EXPECT_EQ(m.Info()[0].Collected, 0u);
}

TEST(Mixer, WithoutAdaptiveTheRateNeverChanges) {
  TMixer m(8, 1, 1, false);
  EXPECT_EQ(m.Info(), nullptr);
  const int16_t steady = WeightForLogError(2);
  for (int i = 0; i < 3 * 2048; ++i) ForcedStep(m, steady, 1);
  EXPECT_EQ(m.Rates()[0], 7);
}

TEST(Mixer, InternalMixerKeepsItsOwnErrorStatistics) {
  TMixer m(8, 2, 2, true);
  ASSERT_NE(m.InternalMixer()->Info(), nullptr);
  FillVector(m, 0, 3000);
  FillVector(m, 1, -3000);
  for (int i = 0; i < 8; ++i) m.AddStretched(1500);
  m.SetContext(0, 1);
  m.SetContext(0, 1);
  const uint32_t p = m.Predict();
  m.Update(1);
  EXPECT_EQ(m.Info()[0].LogErrors, ILog2(4096 - m.Predictions()[0]));
  EXPECT_EQ(m.Info()[1].LogErrors, ILog2(4096 - m.Predictions()[1]));
  EXPECT_EQ(m.InternalMixer()->Info()[0].LogErrors, ILog2(4096 - p));
  EXPECT_NE(m.Info()[0].LogErrors, m.Info()[1].LogErrors);
  EXPECT_EQ(m.InternalMixer()->Info()[0].Collected, 1u);
}

TEST(Mixer, ResetRestoresWeightsRatesAndStatistics) {
  TMixer m(8, 3, 2, true);
  std::mt19937 rng(7);
  for (int bit = 0; bit < 3000; ++bit) {
    for (int i = 0; i < 8; ++i) m.Add(rng() % 4096);
    m.SetContext(rng() % 2, 2);
    m.SetContext(0, 1);
    m.Predict();
    m.Update(rng() & 1);
  }
  TMixerTestAccess::Rates(m)[1] = 3;
  TMixerTestAccess::Rates(Internal(m))[0] = 2;
  const uint16_t pred0 = m.Predictions()[0];
  m.Reset();
  for (size_t i = 0; i < size_t{m.nInputs} * m.nContexts; ++i) ASSERT_EQ(m.pWeights()[i], 128);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m.Rates()[i], 7);
    EXPECT_EQ(m.Info()[i].Collected, 0u);
    EXPECT_EQ(m.Info()[i].LogErrors, 0u);
  }
  EXPECT_EQ(m.InternalMixer()->Rates()[0], 7);
  EXPECT_EQ(m.InternalMixer()->Info()[0].Collected, 0u);
  EXPECT_EQ(Vector(Internal(m), 1)[0], 128);
  EXPECT_EQ(m.Predictions()[0], pred0);
}

// Behaviour: the mixer learns to trust an informative input, to ignore noise, and to pick
// a separate weight vector for a context in which the informative input lies.
TEST(Mixer, LearnsWhichInputToTrustPerContext) {
  TMixer m(8, 2, 1, true);
  std::mt19937 rng(99);
  uint64_t cost = 0;  // sum of |bit*4096 - p| over the last 1000 bits
  for (int n = 0; n < 6000; ++n) {
    const uint32_t bit = rng() & 1;
    const uint32_t ctx = n & 1;
    const uint32_t good = bit ? 4000 : 96;
    // In context 1 the "good" inputs say the opposite of the truth. A single weight is at
    // most one half, so two agreeing inputs are needed for a confident prediction.
    m.Add(ctx ? 4096 - good : good);
    m.Add(ctx ? 4096 - good : good);
    m.Add(rng() % 4096);  // noise
    m.SetContext(ctx, 2);
    const uint32_t p = m.Predict();
    if (n >= 5000) cost += bit ? 4096 - p : p;
    m.Update(bit);
  }
  EXPECT_LT(cost / 1000, 250u);  // far below the 2048 of a coin flip
  EXPECT_GT(Vector(m, 0)[0], 10000);
  EXPECT_LT(Vector(m, 1)[0], -10000);
  EXPECT_LT(std::abs(Vector(m, 0)[2]), Vector(m, 0)[0] / 4);
  EXPECT_LT(std::abs(Vector(m, 1)[2]), -Vector(m, 1)[0] / 4);
}

// A mixer that knows its exact counts (the predictor's) stops debug and sanitizer builds
// at the first bit that brings another number of inputs or sets, or a context outside its
// set's range: such a fault would otherwise just write other files.
TEST(MixerDeathTest, DebugBuildsCatchWrongCountsAndRanges) {
#ifdef NDEBUG
  GTEST_SKIP() << "the checks are assertions, compiled out of release builds";
#else
  struct Case {
    const char* Fault;
    uint32_t Inputs, Sets;
    std::vector<std::pair<uint32_t, uint32_t> > Contexts;  // (Ctx, Range) per SetContext
    const char* Message;
  };
  const Case cases[] = {
      {"one input fewer than declared", 6, 2, {{0, 2}, {1, 2}}, "differ from the count the models declared"},
      {"one input more than declared", 4, 2, {{0, 2}, {1, 2}}, "differ from the count the models declared"},
      {"a set not selected", 5, 2, {{0, 2}}, "another number of weight sets"},
      {"a set too many", 5, 2, {{0, 2}, {0, 1}, {0, 1}}, "more weight sets selected"},
      {"a context outside its range", 5, 2, {{2, 2}, {0, 2}}, "context outside its range"},
      {"ranges past the vectors", 5, 2, {{0, 3}, {0, 2}}, "past the mixer's vectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    // Four vectors; the bit brings five inputs.
    auto bit = [&] {
      TMixer m(c.Inputs, 4, c.Sets, false, TMixerCounts::Exact);
      for (int i = 0; i < 5; ++i) m.AddStretched(100);
      for (const auto& [ctx, range] : c.Contexts) m.SetContext(ctx, range);
      m.Predict();
    };
    EXPECT_DEATH(bit(), c.Message);
  }
  // The same bit with the declared counts runs, and an at-most mixer takes fewer inputs.
  TMixer exact(5, 4, 2, false, TMixerCounts::Exact), atMost(8, 4, 2, false);
  for (TMixer* m : {&exact, &atMost}) {
    for (int i = 0; i < 5; ++i) m->AddStretched(100);
    m->SetContext(1, 2);
    m->SetContext(1, 2);
    m->Predict();
    m->Update(1);
  }
#endif
}
