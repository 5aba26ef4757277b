// SPDX-License-Identifier: MIT
// The block-model test driver itself: a toy model round-trips through it, sees the
// filter's start state, and a model that breaks its budget is reported.
#include "support/BlockModelDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "modelling/DirectMaps.h"

namespace tavo {
namespace {

// Order-1 toy: one direct map keyed by the byte before. Selector as the test asks.
class TToyModel final : public TFilterModel {
 public:
  explicit TToyModel(uint32_t Selector = 0, uint32_t Sets = 1) : fSelector(Selector), fSets(Sets) {}
  uint32_t Predict(const TGlobalInfo&, TMixer& Mixer) override {
    Map.Predict(Mixer);
    for (uint32_t i = 0; i < fSets; ++i) Mixer.SetContext(0, 1);
    return fSelector;
  }
  void Update(const TGlobalInfo& Info, TParseData&, TRingBuffer& Ring) override {
    Map.Update(Info);
    if (Info.BitCount == 8) Map.SetContext(Ring.ReadBack(1));
    FirstBack = FirstBack < 0 ? Ring.ReadBack(2) : FirstBack;
    FirstPosition = FirstPosition < 0 ? static_cast<int64_t>(Info.Position) : FirstPosition;
  }
  void Reset() override { ++Resets; }

  TDirectMap Map{17};
  int32_t FirstBack = -1;      // B(2) at the first Update
  int64_t FirstPosition = -1;  // Info.Position at the first Update
  int Resets = 0;

 private:
  uint32_t fSelector, fSets;
};

TEST(BlockModelDriver, RoundTripsAndStartsFromTheFilterState) {
  std::vector<uint8_t> Bytes(3000);
  std::mt19937 rng(7);
  for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = i % 3 == 0 ? static_cast<uint8_t>(rng() & 3) : 'a' + i % 5;
  const TParseData Data = test::ImageBlock(30, 10, 100, 1000);

  const test::TBlockRoundTrip r = test::RoundTripBlock([] { return std::make_unique<TToyModel>(); }, Data, Bytes);
  EXPECT_EQ(r.Restored, Bytes);
  EXPECT_TRUE(r.Broken.empty()) << r.Broken;
  EXPECT_LT(r.Packed.size(), Bytes.size() / 2) << "a mostly periodic block must shrink";

  TParseData Reversed = Data;
  Reversed.LittleEndian = true;
  EXPECT_EQ(test::RoundTripBlock([] { return std::make_unique<TToyModel>(); }, Reversed, Bytes).Restored, Bytes);

  TToyModel Model;
  test::TBlockModelDriver Driver(Data, 204);
  Driver.Begin(Model);
  Driver.FeedByte(Model, 1);
  EXPECT_EQ(Model.Resets, 1);
  EXPECT_EQ(Model.FirstBack, 204) << "the ring is filled before the block";
  EXPECT_EQ(Model.FirstPosition, 1000) << "the block starts at Data.Offset";
  EXPECT_EQ(Driver.Globals.Position, 1001u);
  EXPECT_EQ(Driver.Inputs, 1u);
}

TEST(BlockModelDriver, ReportsAModelThatBreaksItsBudget) {
  const TParseData Data = test::ImageBlock(3, 1, 1);
  struct Case {
    const char* Name;
    uint32_t Selector, Sets;
    const char* Message;
  } cases[] = {{"selector", 1024, 1, "selector 1024 >= 1024"}, {"weight sets", 0, 6, "more than 5 weight sets"}};
  for (const Case& c : cases) {
    TToyModel Model(c.Selector, c.Sets);
    test::TBlockModelDriver Driver(Data);
    Driver.Begin(Model);
    Driver.FeedByte(Model, 0x5A);
    EXPECT_NE(Driver.Broken.find(c.Message), std::string::npos) << c.Name << ": " << Driver.Broken;
  }
}

}  // namespace
}  // namespace tavo
