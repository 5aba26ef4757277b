// SPDX-License-Identifier: MIT
// The audio model: its set-up by complexity, where the predictor steps and re-solves,
// the saturation and fixed-predictor rules, contexts of chosen bytes worked out by hand,
// round trips of synthetic and real sound through the block driver and through the
// filter, and the checks that keep its floating point identical on every build.
#include "filtermodels/AudioModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/Hash64.h"
#include "filter/FilterParts.h"
#include "filter/FilterTransforms.h"
#include "support/BlockModelDriver.h"
#include "support/ParseTrace.h"

namespace tavo {
namespace {

// Small context map tables keep the tests light.
constexpr uint32_t kSize = 18;

using Bytes = std::vector<uint8_t>;

TParseData AudioBlock(uint32_t Code, uint32_t Size) {
  TParseData d;
  d.Info = Code;
  d.Size = Size;
  return d;
}

// Feeds Block through a fresh model with the driver; returns the model for inspection.
std::unique_ptr<TAudioModel> Feed(uint32_t Code, const Bytes& Block, uint32_t Complexity = 0) {
  auto m = std::make_unique<TAudioModel>(kSize, Complexity);
  test::TBlockModelDriver driver(AudioBlock(Code, static_cast<uint32_t>(Block.size())));
  driver.Begin(*m);
  for (uint8_t b : Block) driver.FeedByte(*m, b);
  return m;
}

// Interleaved samples (channel 0 first) as the bytes of format Code, cut so that the
// block starts at the last byte of the first frame, as the parsers place it.
Bytes AsBlock(uint32_t Code, const std::vector<int32_t>& Samples) {
  Bytes b;
  for (int32_t s : Samples) {
    const uint32_t u = static_cast<uint16_t>(s);
    switch (Code & 6) {
      case 0:
        b.push_back(static_cast<uint8_t>(s + 128));
        break;
      case 4:
        b.push_back(static_cast<uint8_t>(s));
        break;
      case 2:
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
        break;
      default:
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
        break;
    }
  }
  const size_t stride = ((Code & 1) + 1) * ((Code & 2) ? 2 : 1);
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(stride - 1), b.end());
}

Bytes ReadFixture(const char* Name) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The speech fixture's samples (16-bit little-endian mono behind a 44-byte header).
std::vector<int32_t> SpeechSamples(size_t Count) {
  const Bytes wav = ReadFixture("speech_mono_48k16.wav");
  std::vector<int32_t> s;
  for (size_t i = 44; i + 1 < wav.size() && s.size() < Count; i += 2)
    s.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
  return s;
}

// ---- Set-up, step positions and re-solves ----

// The predictor orders, the re-solve interval and lambda by complexity, mono and stereo.
TEST(AudioModel, SetUpByComplexity) {
  struct Case {
    uint32_t Complexity, Code;
    int32_t S, D, Interval;
    double Lambda, Inverse;
  };
  const Case cases[] = {
      {0, 2, 32, 0, 40, 0.996, 1.0040160642570282},  {1, 2, 48, 0, 32, 0.996, 1.0040160642570282},
      {2, 2, 111, 0, 40, 0.997, 1.0030090270812437}, {3, 2, 127, 0, 32, 0.997, 1.0030090270812437},
      {0, 3, 24, 8, 40, 0.996, 1.0040160642570282},  {1, 3, 36, 12, 32, 0.996, 1.0040160642570282},
      {2, 3, 44, 28, 40, 0.997, 1.0030090270812437}, {3, 3, 56, 32, 32, 0.997, 1.0030090270812437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("complexity " + std::to_string(c.Complexity) + " code " + std::to_string(c.Code));
    const auto m = Feed(c.Code, {0}, c.Complexity);
    EXPECT_EQ(m->S, c.S);
    EXPECT_EQ(m->D, c.D);
    EXPECT_EQ(8 * static_cast<int32_t>(m->Complex) + 32, c.Interval);
    EXPECT_EQ(m->a[0], c.Lambda);
    EXPECT_EQ(m->a[1], c.Lambda);
    EXPECT_EQ(m->a2[0], c.Inverse);
    EXPECT_EQ(m->a2[1], c.Inverse);
    EXPECT_EQ(m->F[0][1][0], 1.0) << "channel 0 starts as a one-tap predictor";
    EXPECT_EQ(m->F[1][1][0], c.Code == 3 ? 1.0 : 0.0);
  }
  // Each inverse is the double nearest to the exact quotient: within half an ulp.
  for (const auto& [lambda, inverse] : {std::pair{997.0, audio::kInverseSlow}, {996.0, audio::kInverseFast}}) {
    EXPECT_LT(std::fabs(inverse * lambda / 1000.0 - 1.0), 1.2e-16);
  }
}

// The first step: 8-bit mono at the third byte boundary; 16-bit stereo at the seventh
// (Pos 6) and for channel 1. Until the first solve the prediction is the sample before.
TEST(AudioModel, FirstPredictorStep) {
  struct Case {
    uint32_t Code;
    size_t BytesBefore;  // bytes after which no step has run yet
    uint32_t Channel;    // the channel of the first step
  };
  for (const Case& c : {Case{0, 2, 0}, Case{3, 6, 1}, Case{1, 3, 1}, Case{2, 4, 0}, Case{6, 4, 0}}) {
    SCOPED_TRACE("code " + std::to_string(c.Code));
    Bytes block(c.BytesBefore + 1);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x30 + 7 * i);
    const auto before = Feed(c.Code, Bytes(block.begin(), block.end() - 1));
    EXPECT_EQ(before->Counter[0] + before->Counter[1], 0);
    const auto after = Feed(c.Code, block);
    EXPECT_EQ(after->Counter[c.Channel], 1);
    EXPECT_EQ(after->Counter[1 - c.Channel], 0);
    EXPECT_EQ(after->Pr[c.Channel], after->z[0]) << "the one-tap predictor repeats X(1)";
  }
  // 8-bit unsigned mono 10, 20, 40 (stored +128): X(1..3) = 40, 20, 10.
  const auto m = Feed(0, {138, 148, 168});
  EXPECT_EQ(m->z[0], 40);
  EXPECT_EQ(m->z[1], 20);
  EXPECT_EQ(m->z[2], 10);
  EXPECT_EQ(m->Pr[0], 40);
}

// Mono at complexity 0 (S 32, every 40 steps) solves at its 40th step (Counter 39 > 33);
// at complexity 1 (S 48, every 32 steps) the 32nd step only factorizes (Counter 31) and
// the first coefficients come at the 64th (Counter 63).
TEST(AudioModel, ReSolveCounters) {
  std::vector<int32_t> noise;
  for (uint8_t b : test::NoiseBytes(200, 99)) noise.push_back(b - 128);
  auto afterSteps = [&](uint32_t Complexity, size_t Steps) {
    // 8-bit mono: step k runs at the boundary after byte k + 2.
    const std::vector<int32_t> s(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(Steps + 2));
    return Feed(4, AsBlock(4, s), Complexity);
  };
  auto solved = [](const TAudioModel& m) {
    if (m.F[0][1][0] != 1.0) return true;
    for (int i = 2; i <= m.S; ++i)
      if (m.F[0][i][0] != 0.0) return true;
    return false;
  };
  const auto c0before = afterSteps(0, 39), c0at = afterSteps(0, 40);
  EXPECT_EQ(c0before->n[0], 39);
  EXPECT_FALSE(solved(*c0before));
  EXPECT_EQ(c0at->n[0], 0);
  EXPECT_EQ(c0at->Counter[0], 40);
  EXPECT_TRUE(solved(*c0at));

  const auto c1at32 = afterSteps(1, 32), c1at63 = afterSteps(1, 63), c1at64 = afterSteps(1, 64);
  EXPECT_EQ(c1at32->n[0], 0);
  EXPECT_GT(c1at32->L[1][1], 0.0) << "the factorization ran";
  EXPECT_FALSE(solved(*c1at32)) << "but no coefficients yet";
  EXPECT_FALSE(solved(*c1at63));
  EXPECT_EQ(c1at64->n[0], 0);
  EXPECT_TRUE(solved(*c1at64));
}

// Digital silence makes the matrix singular: every factorization fails at its first pivot,
// the one-tap predictor stays, and the block still codes to almost nothing.
TEST(AudioModel, SilenceKeepsTheOneTapPredictor) {
  const Bytes block = AsBlock(3, std::vector<int32_t>(2 * 600, 0));
  const auto m = Feed(3, block, 1);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(m->F[c][1][0], 1.0);
    for (int i = 2; i <= m->S + m->D; ++i) EXPECT_EQ(m->F[c][i][0], 0.0);
  }
  EXPECT_EQ(m->L[1][1], 0.0) << "no pivot was accepted";
}

// ---- Saturation and the fixed predictors ----

TEST(AudioModel, SaturatedFloor) {
  const struct {
    double Sum;
    int32_t Expected;
  } cases[] = {
      {40000.7, 32767},
      {-40000.2, -32768},
      {-0.5, -1},
      {0.999, 0},
      {32766.9, 32766},
      {-32768.0, -32768},
      {-32768.5, -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
      // A solve gone wrong: decided to predict silence.
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(audio::SaturatedFloor(c.Sum), c.Expected) << c.Sum;
}

// The best fixed predictor is the one with the smallest signed difference z0 - prediction,
// the lowest index on ties. 8-bit signed mono; the first step sees X(1..3) and makes the
// predictions the second step judges (the first step's are all 0: index 0).
TEST(AudioModel, BestFixedPredictor) {
  const struct {
    std::vector<int32_t> Samples;  // oldest first: X(3), X(2), X(1) at step 1, then z0
    int32_t P2, P3;                // 2 z0 - z1 and 3 z0 - 3 z1 + z2 at step 1
    uint32_t Mask;
  } cases[] = {
      // Predictions 0, 100, 120, 90 for z0 = 100: differences 100, 0, -20, 10.
      {{30, 80, 100, 100}, 120, 90, 2},
      // 0, 100, 100, 100: differences 100, 0, 0, 0 -> the lowest index of the tie.
      {{100, 100, 100, 100}, 100, 100, 1},
      // 0, -100, -100, -100 for z0 = -128: 0 lies above the sample, so it wins.
      {{-100, -100, -100, -128}, -100, -100, 0},
      // 0, 40, 70, 90 (rising faster) for z0 = 50: differences 50, 10, -20, -40 -> index 3.
      {{0, 10, 40, 50}, 70, 90, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Samples));
    const Bytes block = AsBlock(4, c.Samples);
    const auto first = Feed(4, Bytes(block.begin(), block.end() - 1));
    EXPECT_EQ(first->Pr[12], c.P2);
    EXPECT_EQ(first->Pr[14], c.P3);
    EXPECT_EQ(first->Mask[0], 0u);
    const auto second = Feed(4, block);
    EXPECT_EQ(second->Mask[0], c.Mask);
  }
}

// ---- Contexts of chosen bytes, worked out by hand ----

struct TContextCase {
  const char* Name;
  uint32_t Code;
  Bytes Block;
  uint32_t Expected[8];  // Hash values of C0..C7
  uint32_t MapContext;   // the direct map's context
};

TEST(AudioModel, ContextsOfChosenBytes) {
  const TContextCase cases[] = {
      // 8-bit unsigned mono 10, 20, 40: P0 = 40, P1 = P2 = 0, fixed 2 z0 - z1 = 60; low case.
      {"8-bit unsigned",
       0,
       {138, 148, 168},
       {Hash(0, 40), Hash(1, 40, 40), Hash(2, 40, 20, 10), Hash(3, 40, 2 * 5 + 1), Hash(4, 60, 4), Hash(5, 40, 60),
        Hash(6, 40), Hash(7, 40, 0)},
       40 + 512},
      // The same negated, 8-bit signed: P0 = -40 (216 in the low byte), fixed -60 (196).
      {"8-bit signed",
       4,
       {0xF6, 0xEC, 0xD8},
       {Hash(0, 216), Hash(1, 216, 216), Hash(2, 24, 44, 54), Hash(3, 216, 2 * 5), Hash(4, 196, 0), Hash(5, 216, 196),
        Hash(6, 216), Hash(7, 216, 128)},
       216 + 512},
      // 8-bit unsigned stereo R0 = 10, L1 = 50, R1 = 20, L2 = 60: the first step, at the
      // fourth boundary (Pos 3), is channel 1's: z = 20, 10 and the fill's -1; P0 = 20
      // (one tap), P1 = P2 = 0, fixed 2 z0 - z1 = 30; h = 16 (second byte of the frame).
      {"8-bit unsigned stereo",
       1,
       {138, 178, 148, 188},
       {Hash(16, 20), Hash(17, 20, 20), Hash(18, 20, 10, 63), Hash(19, 20, 2 * 4 + 1), Hash(20, 30, 4),
        Hash(21, 20, 30), Hash(22, 20), Hash(23, 16, 0)},
       20 + 512},
      // 16-bit little-endian stereo: R0's high byte 1 (its low byte the fill's 127), L1,
      // R1 = 1000, L2. The first step, at Pos 6, is channel 1's: z = 1000, 383 and 32639
      // (both fill bytes); P0 = 1000, fixed 2 z0 - z1 = 1617; low case, h = 32.
      {"16-bit little-endian stereo low byte",
       3,
       {0x01, 0x02, 0x01, 0xE8, 0x03, 0x04, 0x03},
       {Hash(32, 232), Hash(33, 232, 232), Hash(34, 40, 63, 63), Hash(35, 208), Hash(36, 81, 4), Hash(37, 232, 179),
        Hash(38, 232), Hash(39, 232, 128)},
       232 + 512},
      // 16-bit little-endian mono: the block starts with the high byte 0x00 of a sample
      // whose low byte lies before it (ring fill 127), then 258, 772 and the low byte 5
      // of the next: the high byte comes next, Q0 = 5, P0 = 772, z = 772, 258, 127,
      // fixed 2 z0 - z1 = 1286; h = 16 (second byte of the frame).
      {"16-bit little-endian high byte",
       2,
       {0x00, 0x02, 0x01, 0x04, 0x03, 0x05},
       {Hash(16, 3), Hash(16, 5, 1), Hash(16, 0, 0, 0), Hash(16, 6), Hash(16, 5, 0), Hash(16, 5, 1), Hash(16, 2, 21),
        Hash(16, 0, 0)},
       5},
      // 16-bit big-endian mono: the block starts with the low byte 0x00 of a sample whose
      // high byte (127) lies before it, then 258 and 772; the high byte of the next sample
      // comes first, Q0 = 4 (the previous sample's low byte), z2 = 32512; h = 0.
      {"16-bit big-endian high byte",
       6,
       {0x00, 0x01, 0x02, 0x03, 0x04},
       {Hash(0, 3), Hash(0, 6, 1), Hash(0, 0, 0, 7), Hash(0, 6), Hash(0, 5, 0), Hash(0, 6, 1), Hash(0, 3, 21),
        Hash(0, 0, 0)},
       6},
  };
  for (const TContextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto m = Feed(c.Code, c.Block);
    ASSERT_EQ(m->ContextMap.Index, TAudioModel::kContexts);
    for (uint32_t k = 0; k < TAudioModel::kContexts; ++k)
      EXPECT_EQ(m->ContextMap.Contexts[k], ContextHash(c.Expected[k], k)) << "C" << k;
    EXPECT_EQ(m->Map.Context, (c.MapContext * 256) & m->Map.Mask);
  }
}

// Inputs and weight sets stay within the filter's budget, and the refinement context
// stays below 768 with the frame byte in its low two bits, for every format.
TEST(AudioModel, BudgetAndRefinementContext) {
  const std::vector<int32_t> speech = SpeechSamples(600);
  for (uint32_t code = 0; code < 8; ++code) {
    SCOPED_TRACE(code);
    std::vector<int32_t> s;
    for (int32_t v : speech) s.push_back(code & 2 ? v : v / 256);
    const Bytes block = AsBlock(code, s);
    TAudioModel m(kSize, code & 3);
    test::TBlockModelDriver driver(AudioBlock(code, static_cast<uint32_t>(block.size())));
    driver.Begin(m);
    for (uint8_t b : block) {
      for (int k = 7; k >= 0; --k) {
        driver.PredictBit(m);
        ASSERT_LT(driver.LastSelector, 768u);
        ASSERT_EQ(driver.LastSelector & 3, m.ch);
        ASSERT_EQ(driver.Inputs, TAudioModel::InputCount());
        driver.UpdateBit(m, (b >> k) & 1);
      }
    }
    EXPECT_TRUE(driver.Broken.empty()) << driver.Broken;
  }
}

// ---- Round trips ----

std::vector<int32_t> Stereo(size_t Frames, const std::function<std::pair<int32_t, int32_t>(size_t)>& Frame) {
  std::vector<int32_t> s;
  for (size_t i = 0; i < Frames; ++i) {
    const auto [l, r] = Frame(i);
    s.push_back(l);
    s.push_back(r);
  }
  return s;
}

// Small independent noise, -2..2, so that two related channels are not exactly equal.
int32_t Jitter(size_t i) {
  static const Bytes noise = test::NoiseBytes(4096, 5);
  return noise[i % noise.size()] % 5 - 2;
}

int32_t Tone(size_t i, double Amplitude) {
  return static_cast<int32_t>(
      std::lround(Amplitude * (std::sin(0.031 * double(i)) + 0.4 * std::sin(0.17 * double(i)))));
}

// Every kind of block restores exactly at every complexity; the predictor must pay where
// the signal is predictable (bounds measured, with a wide margin).
TEST(AudioModel, RoundTrips) {
  const std::vector<int32_t> speech = SpeechSamples(2000);
  struct Case {
    const char* Name;
    uint32_t Code;
    std::vector<int32_t> Samples;
    double MaxRatio;        // packed / raw
    uint32_t Complexities;  // bit k: run at complexity k
  };
  std::vector<int32_t> speech8;
  for (int32_t v : speech) speech8.push_back(v / 256);
  constexpr uint32_t kAll = 15, kOne = 2;
  const std::vector<Case> cases = {
      {"silence, 16-bit stereo", 3, std::vector<int32_t>(2 * 1000, 0), 0.01, kAll},
      {"full-scale square wave, 16-bit stereo", 3,
       Stereo(1000,
              [](size_t i) {
                return i / 20 % 2 ? std::pair{32767, -32768} : std::pair{-32768, 32767};
              }),
       0.06, kOne},
      {"correlated stereo", 3,
       Stereo(1000,
              [&](size_t i) {
                return std::pair{Tone(i, 9000), Tone(i, 9000) + Jitter(i)};
              }),
       0.45, kAll},
      {"anti-correlated stereo, big-endian", 7,
       Stereo(1000,
              [&](size_t i) {
                return std::pair{Tone(i, 9000), -Tone(i, 9000) + Jitter(i)};
              }),
       0.45, kOne},
      // Each channel repeats the other: the matrix is singular.
      {"identical channels", 3,
       Stereo(1000,
              [](size_t i) {
                return std::pair{Tone(i, 9000), Tone(i, 9000)};
              }),
       0.6, kOne},
      {"speech, 16-bit mono", 2, speech, 0.75, kAll},
      {"speech, 16-bit big-endian mono", 6, speech, 0.75, kOne},
      {"speech, 8-bit unsigned mono", 0, speech8, 0.8, kOne},
      {"8-bit signed stereo", 5,
       Stereo(1000,
              [](size_t i) {
                return std::pair{Tone(i, 50), Tone(i + 7, 40)};
              }),
       0.5, kOne},
      {"8-bit unsigned stereo", 1,
       Stereo(1000,
              [](size_t i) {
                return std::pair{Tone(i, 50), Tone(i + 3, 60)};
              }),
       0.5, kOne},
  };
  for (const Case& c : cases) {
    const Bytes block = AsBlock(c.Code, c.Samples);
    for (uint32_t complexity = 0; complexity < 4; ++complexity) {
      if ((c.Complexities >> complexity & 1) == 0) continue;
      SCOPED_TRACE(std::string(c.Name) + ", complexity " + std::to_string(complexity));
      const auto r = test::RoundTripBlock([complexity] { return std::make_unique<TAudioModel>(kSize, complexity); },
                                          AudioBlock(c.Code, static_cast<uint32_t>(block.size())), block);
      EXPECT_TRUE(r.Broken.empty()) << r.Broken;
      ASSERT_TRUE(r.Restored == block);
      EXPECT_LT(double(r.Packed.size()), c.MaxRatio * double(block.size()));
    }
  }
}

// The other channel pays: a right channel close to the left costs far less than one that
// is unrelated to it.
TEST(AudioModel, TheOtherChannelIsUsed) {
  auto packed = [](const std::vector<int32_t>& s) {
    const Bytes block = AsBlock(3, s);
    return test::RoundTripBlock([] { return std::make_unique<TAudioModel>(kSize, 1); },
                                AudioBlock(3, static_cast<uint32_t>(block.size())), block)
        .Packed.size();
  };
  const std::vector<int32_t> noise = [] {
    std::vector<int32_t> v;
    const Bytes b = test::NoiseBytes(12000, 7);
    for (size_t i = 0; i + 1 < b.size(); i += 2) v.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8) / 16);
    return v;
  }();
  const size_t half = noise.size() / 2;
  const size_t same = packed(Stereo(half, [&](size_t i) { return std::pair{noise[i], noise[i] + Jitter(i)}; }));
  const size_t unrelated = packed(Stereo(half, [&](size_t i) { return std::pair{noise[i], noise[half + i]}; }));
  EXPECT_LT(double(same), 0.75 * double(unrelated)) << same << " vs " << unrelated;
}

// ---- Identical arithmetic on every build ----

// A product that must not be fused into the following sum: (2^30 + 2^-22)(1 + 2^-51)
// rounds to 2^30 + 3 * 2^-22 before 2^30 is taken off; fused, 2^-73 would survive (g++
// fuses here by default where FMA instructions exist, e.g. with -march=native).
TEST(AudioModel, ProductsAreNotFused) {
  const double sum = std::ldexp(1.0, 30) + std::ldexp(1.0, -22);
  const double lambda = 1.0 + std::ldexp(1.0, -51);
  EXPECT_EQ(audio::DecayAndAdd(sum, lambda, -(1 << 30)), 3 * std::ldexp(1.0, -22));
}

// The build keeps the flag on the model's file (where no FMA instruction exists, the
// arithmetic test above cannot tell).
TEST(AudioModel, CompileCommandKeepsContractionOff) {
  std::ifstream f(std::string(TAVO_BINARY_DIR) + "/compile_commands.json");
  if (!f) GTEST_SKIP() << "no compile_commands.json in the build folder";
  std::string line, command;
  while (std::getline(f, line))
    if (line.find("\"command\"") != std::string::npos && line.find("AudioModel.cpp") != std::string::npos &&
        line.find("AudioModelTest") == std::string::npos)
      command = line;
  ASSERT_FALSE(command.empty()) << "the model's compile command is missing";
  EXPECT_NE(command.find("-ffp-contract=off"), std::string::npos) << command;
}

// A job's thread may start with flush-to-zero, denormals-are-zero or another rounding
// mode left by whoever created it (threads inherit them): the model's doubles would then
// differ from those of the other direction. The job's first call puts them right.
TEST(AudioModel, JobThreadsGetStandardFloatingPoint) {
#if !defined(__SSE__)
  GTEST_SKIP() << "no MXCSR on this machine";
#else
  std::thread([] {
    const double tiny = std::ldexp(1.0, -1030), smallest = std::ldexp(1.0, -1022), half = std::ldexp(1.0, -1023);
    volatile double subnormal = tiny, normal = smallest, one = 1.0;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8000u | 0x0040u | 0x6000u);  // FTZ, DAZ, round toward zero
    EXPECT_EQ(subnormal * 1.0, 0.0) << "DAZ is set";
    audio::UseStandardFloatingPoint();
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, 0x1F80u);
    EXPECT_EQ(subnormal * 1.0, tiny) << "subnormal operands kept";
    EXPECT_EQ(normal * 0.5, half) << "subnormal results kept";
    EXPECT_EQ(one / 10.0, 0x1.999999999999ap-4) << "round to nearest";
    _mm_setcsr(saved);
  }).join();
#endif
}

// The coded bytes of real speech at every complexity, pinned: the same on every compiler,
// optimisation level and instruction set (a change here changes the file format).
TEST(AudioModel, CodedSpeechIsPinned) {
  const Bytes block = AsBlock(2, SpeechSamples(3000));
  const struct {
    uint32_t Complexity;
    size_t Size;
    uint64_t Hash;
  } pins[] = {{0, 2613, 11203862216336113791u},
              {1, 2612, 10561193970188792758u},
              {2, 2658, 11290076338027172588u},
              {3, 2651, 10555127953290486633u}};
  for (const auto& p : pins) {
    TAudioModel m(kSize, p.Complexity);
    test::TBlockModelDriver driver(AudioBlock(2, static_cast<uint32_t>(block.size())));
    const Bytes packed = driver.Encode(m, block);
    EXPECT_EQ(packed.size(), p.Size) << p.Complexity;
    EXPECT_EQ(Hash64(packed.data(), packed.size()), p.Hash) << p.Complexity;
  }
}

// ---- Through the filter ----

// Blocks of every format code and an 8-bit delta-coded sample (as tracker modules store
// them, undone by the filter's delta transform) between other bytes: both directions
// parse, code and restore alike with the real model.
TEST(AudioModel, BlocksThroughTheFilter) {
  const std::vector<int32_t> speech = SpeechSamples(700);
  Bytes stream = test::NoiseBytes(300, 3);
  std::vector<test::TFakeReport> reports;
  auto add = [&](uint32_t Code, const Bytes& Block, uint32_t Info2, uint32_t ChunkSize) {
    test::TFakeReport r;
    r.At = static_cast<uint32_t>(stream.size()) - 20;
    r.Status = TFilterStatus::Audio;
    r.Offset = static_cast<uint32_t>(stream.size());
    r.Size = static_cast<uint32_t>(Block.size());
    r.Info = Code;
    r.Info2 = Info2;
    r.ChunkSize = ChunkSize;
    r.FileType = Info2 ? TFileType::XM : TFileType::WAV;
    reports.push_back(r);
    stream.insert(stream.end(), Block.begin(), Block.end());
    const Bytes gap = test::NoiseBytes(90, Code + 11);
    stream.insert(stream.end(), gap.begin(), gap.end());
  };
  for (uint32_t code = 0; code < 8; ++code) {
    std::vector<int32_t> s;
    for (size_t i = 0; i < 300; ++i) s.push_back(code & 2 ? speech[i] : speech[i] / 256);
    add(code, AsBlock(code, s), 0, 0);
  }
  // Delta-coded 8-bit signed mono: each stored byte is the difference to the previous.
  Bytes delta;
  int32_t previous = 0;
  for (size_t i = 0; i < 600; ++i) {
    const int32_t v = speech[i] / 256;
    delta.push_back(static_cast<uint8_t>(v - previous));
    previous = v;
  }
  add(4, delta, 1, 1);

  const TFilterPartsFactory factory = [reports](const TCompressionFlags&, TIOMode Mode, TFilterPartsScope Scope) {
    TFilterParts p;
    p.Parsers.push_back(std::make_unique<test::TFakeParser>(reports));
    if (Scope == TFilterPartsScope::Parsers) return p;
    p.Slot(TBlockModel::Audio).Model = std::make_unique<TAudioModel>(kSize, 1);
    p.DeltaTransform = MakeBlockTransform<TFilterDeltaTransform>(Mode);
    return p;
  };
  TCompressionFlags flags = test::FilterTestFlags();
  flags.SetImageMem(0);
  flags.SetAudioMem(1);
  const test::TFilterRun run = test::ExpectParsersInStep(stream, flags, factory, test::PredictorForFilterTests());
  ASSERT_EQ(run.Compressing.Blocks.size(), reports.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(run.Compressing.Blocks[i].Start, reports[i].Offset);
    EXPECT_EQ(run.Compressing.Blocks[i].Length, reports[i].Size);
    EXPECT_EQ(run.Compressing.Blocks[i].Status, TFilterStatus::Audio);
  }
  EXPECT_EQ(run.Compressed.Last.Counters[TFilterStatus::Audio], static_cast<int>(reports.size()));
}

}  // namespace
}  // namespace tavo
