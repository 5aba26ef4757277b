// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/MarkovModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

using Driver = tavo::test::TByteDriver;

TEST(MarkovModel, InputsPerBitFollowOrderAndMapKind) {
  InitTables();
  struct Case {
    uint32_t maxOrder;
    bool slow;
    uint32_t inputs;
  } cases[] = {
      {6, false, 1 + 5},      {7, false, 1 + 6},        {8, false, 1 + 7},      {9, false, 1 + 8 + 2},
      {10, false, 1 + 9 + 2}, {7, true, 1 + 5 * 6 + 2}, {10, true, 1 + 47 + 2},
  };
  for (const Case& c : cases) {
    TMarkovModel m(18, c.maxOrder, c.slow);
    TMixer mixer(472, 1, 1, false);
    m.Predict(mixer);
    EXPECT_EQ(mixer.InputIndex(), c.inputs) << "order " << c.maxOrder << " slow " << c.slow;
    EXPECT_EQ(m.mOrder, std::vector<uint32_t>({6, 7, 9, 11, 13})[c.maxOrder - 6]);
  }
}

TEST(MarkovModel, WordContextFoldsCaseAndResetsOnNonLetter) {
  TMarkovModel m(16, 7, false);
  Driver d;
  for (char ch : std::string("Hello")) d.Byte(m, static_cast<uint8_t>(ch));
  uint32_t want = 0;
  for (uint32_t x : {104u, 101u, 108u, 108u, 111u}) want = (want + x) * 56;
  EXPECT_EQ(m.Contexts[m.mOrder - 1], want);
  d.Byte(m, ' ');
  EXPECT_EQ(m.Contexts[m.mOrder - 1], 0u);
}

TEST(MarkovModel, RollingContextsExtendTheOldLowerOrder) {
  TMarkovModel m(16, 8, false);
  Driver d;
  d.Byte(m, 'a');
  d.Byte(m, 'b');
  // Order i hashes the last i bytes: built from the previous byte's order i-1.
  EXPECT_EQ(m.Contexts[0], 0u);
  EXPECT_EQ(m.Contexts[1], uint32_t{'b'} + 1);
  EXPECT_EQ(m.Contexts[2], (uint32_t{'a'} + 1) * 257 + 'b' + 1);
  EXPECT_EQ(m.Contexts[3], ((0u * 257 + 'a' + 1) * 257) + 'b' + 1);
}

TEST(MarkovModel, OrderSixUsesFixedHashesAndOrderOneTable) {
  TMarkovModel m(16, 6, false);
  Driver d;
  d.Byte(m, 0x41);
  d.Byte(m, 0x42);
  const uint32_t c4 = 0x4142;
  EXPECT_EQ(m.Contexts[0], 0x42u * 256);
  EXPECT_EQ(m.Contexts[1], ((c4 & 0xFFFF) * 32) | 0x57000000u);
  EXPECT_EQ(m.Contexts[2], c4 * 768);
  EXPECT_EQ(m.Contexts[3], c4 * 5);
  EXPECT_EQ(m.Contexts[4], ((0x41u * 13) * 352 + 0x42 * 13) & 0x3FFFFFFFu);
  EXPECT_EQ(m.History0, &m.Order0[0x42 * 256 + 1]);
}

TEST(MarkovModel, DictionaryPrimesAndLeavesContextsClear) {
  TMarkovModel primed(16, 8, true), fresh(16, 8, true);
  // One-character entries are skipped: priming with only those changes nothing.
  TMarkovModel single(16, 8, true);
  single.LoadDic({u"a", u"b"});
  EXPECT_EQ(0, std::memcmp(single.Order0, fresh.Order0, sizeof fresh.Order0));

  primed.LoadDic({u"the", u"then", u"there"});
  for (uint32_t c : primed.Contexts) EXPECT_EQ(c, 0u);
  EXPECT_EQ(primed.History0, primed.Order0);
  EXPECT_NE(0, std::memcmp(primed.Order0, fresh.Order0, sizeof fresh.Order0));

  // After priming, the model is more confident about a primed word.
  auto cost = [](TMarkovModel& m) {
    Driver d;
    TMixer mixer(472, 1, 1, false);
    double bits = 0;
    for (char ch : std::string(" there")) {
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (static_cast<uint8_t>(ch) >> k) & 1;
        m.Predict(mixer);
        const uint32_t p = mixer.Predict(0);
        bits += -std::log2((bit ? p : 4096 - p) / 4096.0);
        mixer.Update(bit);
        tavo::test::TeachBit(m, d.g, d.ring, bit);
      }
    }
    return bits;
  };
  EXPECT_LT(cost(primed), cost(fresh));
}

namespace {

// Stands in for the context map and records what the model asks of it.
class TRecordingMap final : public TBaseMap {
 public:
  uint32_t HighestOrder() override { return 0; }
  void SetContext(uint32_t ctx) override { SetNthContext(ctx, static_cast<uint32_t>(Set.size())); }
  void SetNthContext(uint32_t ctx, uint32_t n) override { Set.emplace_back(ctx, n); }
  void Predict(TMixer&, uint32_t) override {}
  void Update(const TGlobalInfo&) override {}
  void Bypass() override {}
  void StartTraining() override {}
  void StopTraining() override {}
  void Reset() override {}
  void PrefetchContext(uint32_t ctx, uint32_t n) const override { Prefetched.insert({ctx, n}); }

  std::vector<std::pair<uint32_t, uint32_t>> Set;
  mutable std::set<std::pair<uint32_t, uint32_t>> Prefetched;
};

}  // namespace

// One bit before a byte ends, the model fetches the slots of both possible next bytes; at
// the boundary it must set exactly the contexts it fetched for the byte that came, at every
// order (the fixed hashes of order 6 and the rolling ones above), through case changes,
// word ends and repeats.
TEST(MarkovModel, PrefetchedSlotsAreTheContextsSetAtTheByteBoundary) {
  const std::string text = "The Quick brown fox; THE quick BROWN fox! 0123 \xff\x80 the end";
  for (uint32_t maxOrder = 6; maxOrder <= 10; ++maxOrder) {
    SCOPED_TRACE(maxOrder);
    TMarkovModel m(16, maxOrder, false);
    auto map = std::make_unique<TRecordingMap>();
    TRecordingMap& rec = *map;
    m.ContextMap = std::move(map);
    Driver d;
    for (char ch : text) {
      rec.Set.clear();
      rec.Prefetched.clear();
      d.Byte(m, static_cast<uint8_t>(ch));
      ASSERT_EQ(rec.Set.size(), maxOrder - 1u);  // MaxOrder - 1 contexts per byte
      for (const auto& slot : rec.Set)
        EXPECT_EQ(rec.Prefetched.count(slot), 1u)
            << "context " << slot.first << " number " << slot.second << " after '" << ch << "'";
      // Two candidates, each with the byte's contexts (the sets may share values).
      EXPECT_LE(rec.Prefetched.size(), 2 * rec.Set.size());
    }
  }
}
