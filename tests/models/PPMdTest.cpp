// SPDX-License-Identifier: MIT
// The built-in PPM engine (determinism, its memory bound, learning, its set-up checks,
// its first predictions worked by hand) and the PPMd model adapter around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Error.h"
#include "modelling/APM.h"
#include "modelling/GlobalInfo.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/PPMdModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Codes Data with the engine and returns the ideal code length in bits; each 12-bit
// prediction is also folded into Checksum.
double Feed(TPPMdEngine& E, const std::vector<uint8_t>& Data, uint32_t* Checksum = nullptr) {
  double bits = 0;
  for (uint8_t byte : Data) {
    for (int k = 7; k >= 0; --k) {
      const uint32_t bit = (byte >> k) & 1;
      const uint32_t p0 = E.Predict(4096);
      EXPECT_TRUE(p0 >= 1 && p0 <= 4095) << p0;
      if (Checksum) *Checksum = (*Checksum ^ p0) * 16777619u;
      bits -= std::log2((bit ? 4096.0 - p0 : p0) / 4096.0);
      E.SetBit(bit);
    }
  }
  return bits;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

const std::string kParagraph =
    "It is a truth universally acknowledged, that a single man in possession of a good fortune, "
    "must be in want of a wife. However little known the feelings or views of such a man may be "
    "on his first entering a neighbourhood, this truth is so well fixed in the minds of the "
    "surrounding families, that he is considered the rightful property of some one or other. ";

}  // namespace

// The empty model predicts every byte evenly. After one "a" (0x61) the root holds it with
// count 1; its escape estimator starts from method D's n / 2 escapes in T / 2 occurrences,
// 2 x 32768 / 1, capped at 65472 / 65536. So "a" gets 2^26 - 67043328 = 65536 of the mass,
// each of the other 255 symbols 67043328 div 255 = 262915, every one 1 more: the first
// bit is 0 with 4096 x (127 x 262916 + 65537) / (255 x 262916 + 65537) = 2041.98, and
// after that 0 the second is 0 with 4096 x 64 x 262916 / (127 x 262916 + 65537) = 2060.1.
TEST(PPMdEngine, FirstPredictionsByHand) {
  auto e = TPPMdEngine::Alloc();
  ASSERT_TRUE(e->Init(16, kMiB, 1));
  EXPECT_EQ(e->Predict(4096), 2048u);
  Feed(*e, Bytes("a"));
  EXPECT_EQ(e->Predict(4096), 2041u);
  e->SetBit(0);
  EXPECT_EQ(e->Predict(4096), 2060u);
}

TEST(PPMdEngine, SameBitsGiveTheSamePredictionsInEveryBuild) {
  std::vector<uint8_t> data = Bytes(kParagraph + kParagraph);
  const std::vector<uint8_t> noise = Random(3000, 7);
  data.insert(data.end(), noise.begin(), noise.end());
  uint32_t sums[2] = {2166136261u, 2166136261u};
  for (uint32_t& sum : sums) {
    auto e = TPPMdEngine::Alloc();
    ASSERT_TRUE(e->Init(12, kMiB, 1));
    Feed(*e, data, &sum);
  }
  EXPECT_EQ(sums[0], sums[1]);
  // Pinned: optimised, debug and sanitizer builds must all compute exactly this, and so
  // must every later version, or files made with the PPMd model stop decoding.
  EXPECT_EQ(sums[0], 2655771948u);
}

TEST(PPMdEngine, MemoryStaysWithinItsBoundAndTheModelRestarts) {
  auto e = TPPMdEngine::Alloc();
  constexpr uint64_t kArena = 320 << 10;
  ASSERT_TRUE(e->Init(12, kArena, 1));
  ASSERT_EQ(e->ArenaBytes(), kArena);
  const std::vector<uint8_t> data = Random(150000, 1);
  uint64_t peak = 0;
  for (size_t i = 0; i < data.size(); i += 1000) {
    Feed(*e, std::vector<uint8_t>(data.begin() + i, data.begin() + i + 1000));
    peak = std::max(peak, e->UsedBytes());
    ASSERT_LE(e->UsedBytes(), e->ArenaBytes());
  }
  EXPECT_GT(peak, kArena / 2);
  EXPECT_GE(e->Restarts(), 1u);
  // After restarting it still learns: the same text costs less each time.
  const double first = Feed(*e, Bytes(kParagraph)), second = Feed(*e, Bytes(kParagraph));
  EXPECT_LT(second, first * 3 / 4);
}

// The arena holds 16-byte contexts and 8-byte symbol entries, in arrays of 1, 2, 4, ...
// entries, after 16 unused bytes. Order 2: a fresh model is the root (16) and its array
// of one (8): 40 bytes. "a" fills that array; "b" moves both to an array of two (16 more,
// the old one is kept for reuse); "a" again has occurred twice, so the order-1 context
// after "a" is made (16) and takes the free array of one: 72.
// An update needs (Order + 2) x (16 + 2 x 8 x 256) = 16448 bytes free at its start, or
// the model starts again from the root alone before learning the byte.
TEST(PPMdEngine, ArenaUseAndTheRestartPointByHand) {
  auto e = TPPMdEngine::Alloc();
  constexpr uint64_t kHeadroom = 4 * (16 + 2 * 8 * 256), kArena = 4 * kHeadroom;
  ASSERT_TRUE(e->Init(2, kArena, 1));
  EXPECT_EQ(e->UsedBytes(), 40u);
  const uint64_t used[] = {40, 56, 72};
  const std::string aba = "aba";
  for (size_t k = 0; k < aba.size(); ++k) {
    Feed(*e, Bytes(aba.substr(k, 1)));
    EXPECT_EQ(e->UsedBytes(), used[k]) << k;
  }
  EXPECT_EQ(e->CurrentOrder(), 1u);

  const std::vector<uint8_t> data = Random(20000, 3);
  size_t restartedAt = 0;
  for (size_t i = 0; i < data.size() && !restartedAt; ++i) {
    const uint64_t before = e->UsedBytes();
    Feed(*e, {data[i]});
    if (kArena - before < kHeadroom) {
      restartedAt = i + 1;
      EXPECT_EQ(e->Restarts(), 1u) << i;
      EXPECT_EQ(e->UsedBytes(), 40u) << i;
      EXPECT_EQ(e->CurrentOrder(), 0u);
      EXPECT_EQ(e->Predict(4096), 2048u) << "the root alone predicts every byte evenly";
    } else {
      ASSERT_EQ(e->Restarts(), 0u) << i;
      ASSERT_GE(e->UsedBytes(), before) << i;
    }
  }
  EXPECT_GT(restartedAt, 0u);
}

TEST(PPMdEngine, PredictionsImproveOnRepeatedText) {
  for (uint32_t order : {12u, 18u}) {
    auto e = TPPMdEngine::Alloc();
    ASSERT_TRUE(e->Init(order, 4 * kMiB, 1));
    const double first = Feed(*e, Bytes(kParagraph));
    const double second = Feed(*e, Bytes(kParagraph));
    const double third = Feed(*e, Bytes(kParagraph));
    EXPECT_LT(first / kParagraph.size(), 6.0) << order;  // bits per byte of unseen English
    // A context is kept from its second occurrence on and predicts from its third, so
    // each pass reaches about one order further.
    EXPECT_LT(second, first * 3 / 4) << order;
    EXPECT_LT(third, second / 2) << order;
    EXPECT_GE(e->CurrentOrder(), 3u) << order;
  }
}

TEST(PPMdEngine, RefusesWhatItCannotServe) {
  struct Case {
    uint32_t order;
    uint64_t memory;
  } cases[] = {
      {1, kMiB},                          // order too short
      {65, kMiB},                         // too long
      {16, 1000},                         // far too little memory
      {16, TPPMdEngine::kMaxMemory + 1},  // more than its offsets reach
  };
  for (const Case& c : cases) {
    auto e = TPPMdEngine::Alloc();
    EXPECT_FALSE(e->Init(c.order, c.memory, 1)) << c.order << " " << c.memory;
    EXPECT_FALSE(e->Ready());
    EXPECT_EQ(e->Predict(4096), 2048u);
    e->SetBit(1);  // ignored, no crash
  }
  auto e = TPPMdEngine::Alloc();
  ASSERT_TRUE(e->Init(16, kMiB, 1));
  e->Quit();
  EXPECT_FALSE(e->Ready());
}

// Size 0 gives the engine 1 MiB: enough for these short inputs.
TEST(PPMdModel, InputsInOrderAndContextRolling) {
  InitTables();
  TPPMdModel m(0, 0);
  auto twin = TPPMdEngine::Alloc();
  ASSERT_TRUE(twin->Init(12, kMiB, 1));
  TAPM_24 apm(256), apm2(65536);
  TGlobalInfo g;
  TRingBuffer ring(16);
  TMixer mixer(3, 1, 1, false);
  ASSERT_EQ(m.InputCount(), 3u);
  EXPECT_EQ(m.Ctx, 1u);

  // Ctx after each byte, by hand: 1 -> ((0 x 15952 + 41) x 256 + 61) = 4161 hex after "a";
  // then ((41 x 15952 + 42) x 256 + 62) = 265458274 after "b".
  const uint32_t afterByte[] = {0x4161, 265458274};
  const std::string text = "ab";
  for (size_t i = 0; i < text.size(); ++i) {
    for (int k = 7; k >= 0; --k) {
      const uint32_t bit = (static_cast<uint8_t>(text[i]) >> k) & 1;
      m.Predict(mixer);
      ASSERT_EQ(mixer.InputIndex(), 3u);
      const uint32_t p1 = 4096 - twin->Predict(4096);
      EXPECT_EQ(mixer.pInputs()[0], Stretch(p1));
      EXPECT_EQ(mixer.pInputs()[1], Stretch(apm.Refine(p1, m.Ctx & 0xFF)));
      EXPECT_EQ(mixer.pInputs()[2], Stretch(apm2.Refine(p1, m.Ctx & 0xFFFF)));
      mixer.Predict(0);
      mixer.Update(bit);
      twin->SetBit(bit);
      apm.Update(bit, 255);
      apm2.Update(bit, 255);
      AdvanceGlobalInfo(g, bit, &ring);
      m.Update(g, ring);
      const uint32_t before = i ? afterByte[i - 1] : 1u;
      if (k > 0) {
        EXPECT_EQ(m.Ctx, (before & 0xFFFFFF00u) + g.c0);
      }
      FinishByte(g);
    }
    EXPECT_EQ(m.Ctx, afterByte[i]);
  }
}

TEST(PPMdModel, DictionaryWordsFollowASpaceAndShortOnesAreSkipped) {
  TPPMdModel m(0, 1);
  m.LoadDic({u"a", u"the", u"\u0168x"});  // one letter skipped; only low bytes count
  auto twin = TPPMdEngine::Alloc();
  ASSERT_TRUE(twin->Init(14, kMiB, 1));
  Feed(*twin, {' ', 't', 'h', 'e', ' ', 0x68, 'x'});
  for (uint32_t bit : {0u, 1u, 1u, 0u, 1u}) {
    EXPECT_EQ(m.Instance->Predict(4096), twin->Predict(4096));
    m.Instance->SetBit(bit);
    twin->SetBit(bit);
  }
  EXPECT_EQ(m.Ctx, 1u) << "priming leaves the context alone";
}

TEST(PPMdModel, OptionsOutsideTheListsAreRefused) {
  EXPECT_THROW(TPPMdModel(0, 4), TError);
  EXPECT_THROW(TPPMdModel(12, 0), TError);
}
