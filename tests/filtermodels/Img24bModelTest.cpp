// SPDX-License-Identifier: MIT
// The colour image models: their sizes, the contexts of chosen bytes worked out by hand,
// the channel tracking, and round trips of synthetic images through the block driver.
#include "filtermodels/Img24bModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "support/BlockModelDriver.h"

namespace tavo {
namespace {

// Small context map tables keep the tests light; the direct maps have fixed sizes.
constexpr uint32_t kSize = 16;

template <class TModel>
void Feed(test::TBlockModelDriver& Driver, TModel& Model, const std::vector<uint8_t>& Bytes) {
  Driver.Begin(Model);
  for (uint8_t b : Bytes) Driver.FeedByte(Model, b);
}

TEST(ColourImageModels, InputAndContextCounts) {
  struct Case {
    const char* Name;
    std::unique_ptr<TColourImageModel> Model;
    uint32_t Inputs, Contexts, Maps;
  };
  Case cases[] = {
      {"24-bit simple", std::make_unique<TImg24bModel>(kSize, 0), 16, 10, 3},
      {"24-bit complex", std::make_unique<TImg24bModel>(kSize, 1), 103, 25, 39},
      {"32-bit simple", std::make_unique<TImg32bModel>(kSize, 0), 16, 10, 3},
      {"32-bit complex", std::make_unique<TImg32bModel>(kSize, 1), 44, 24, 10},
  };
  std::vector<uint8_t> Bytes(7 * 4 * 3);
  for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = static_cast<uint8_t>(i * 37);
  for (Case& c : cases) {
    EXPECT_EQ(c.Model->InputCount(), c.Inputs) << c.Name;
    EXPECT_EQ(c.Model->ContextMap.nContexts, c.Contexts) << c.Name;
    EXPECT_EQ(c.Model->Maps.size(), c.Maps) << c.Name;
    // Stride 22 of a 7-pixel row: one padding byte per row for the 24-bit model.
    test::TBlockModelDriver Driver(test::ImageBlock(22, 7, 3));
    Feed(Driver, *c.Model, Bytes);
    EXPECT_EQ(Driver.Inputs, c.Inputs) << c.Name << ": inputs actually added";
    EXPECT_EQ(c.Model->ContextMap.Index, c.Contexts) << c.Name << ": contexts actually set";
    EXPECT_TRUE(Driver.Broken.empty()) << c.Name << ": " << Driver.Broken;
  }
}

TEST(ColourImageModels, MemoryNeededCoversTheTables) {
  for (uint32_t Complexity : {0u, 1u}) {
    const uint64_t Before = TZeroedTable::LiveBytes();
    {
      TImg24bModel m24(kSize, Complexity);
      const uint64_t Held = TZeroedTable::LiveBytes() - Before;
      EXPECT_GE(TImg24bModel::MemoryNeeded(kSize, Complexity), Held);
      EXPECT_LT(TImg24bModel::MemoryNeeded(kSize, Complexity), Held + 65536);
    }
    {
      TImg32bModel m32(kSize, Complexity);
      const uint64_t Held = TZeroedTable::LiveBytes() - Before;
      EXPECT_GE(TImg32bModel::MemoryNeeded(kSize, Complexity), Held);
      EXPECT_LT(TImg32bModel::MemoryNeeded(kSize, Complexity), Held + 65536);
    }
  }
  // 2^22 + 2^18 + 2^18 + 2^20 bytes of tables at the filter's smallest size.
  EXPECT_GE(TImg24bModel::MemoryNeeded(22, 0), (1u << 22) + (1u << 19) + (1u << 20));
}

// A 2 x 2 image with stride 8 (two padding bytes per row):
//   row 0: (10, 20, 30) (40, 50, 60) pad 0 0     positions 0..7
//   row 1: (70, 80, 90) (100, 110, 120) pad 0 0  positions 8..15
// The chosen byte is position 12, channel 1 of the second pixel of row 1 (value 110).
// Its window (channel 1) took in, before positions 1, 4, 9 and 12, the samples
// (W', NEE', NNEE', NNN') = (127, 127, 127, 127), (20, 30, 127, 127), (0, 0, 127, 127)
// and (80, 90, 30, 127); positions before the block read 127. So W = 80, WW = 0, WWW = 20,
// N = 30, NE = 0, NEE = 90, NW = NWW = NN = NNE = NNW = NNWW = NNN = 127, NNEE = 30;
// deltaH = 80 + 97 + 30 = 207, deltaV = 47 + 97 + 127 = 271: no edge, deltaV - deltaH
// = 64 > 32, p = 55 + (-127 div 4 = -31) = 24, so Ctx = (p + W) div 2 = 52. At position 9
// the window gave Ctx = W = 0 (deltaV - deltaH = 224 - 117 > 80): K3 reads that.
// The planes: P1 = 100, P1W = 70, P1N = 40, P1NW = 10, P1NE = 0, P2 = 90, P2W = 0,
// P2N = 30, P2NW = 127, P2NE = 60.
TEST(ColourImageModels, ContextsOfOneByteWorkedOutByHand24) {
  const std::vector<uint8_t> Bytes = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100};
  TImg24bModel Model(kSize, 1);
  test::TBlockModelDriver Driver(test::ImageBlock(8, 2, 2));
  Feed(Driver, Model, Bytes);
  EXPECT_EQ(Model.Color, 1u);
  EXPECT_EQ(Model.Col, 1u);
  const TImageContext& I = Model.Images[1];
  EXPECT_EQ(I.Ctx, 52);
  EXPECT_EQ(Model.pCtx[1], 52) << "K3 stores the channel's Ctx";

  const uint32_t Expected[25] = {
      Hash(32, 30, 209),    Hash(33, 13, 356, 0), Hash(34, 80, 286, 7),   Hash(35, 56, 364, 43),
      Hash(36, 0, 356),     Hash(37, 80, 90),     Hash(38, 30, 542, 31),  Hash(160, -100, 7),
      Hash(39, 100, 23, 0), Hash(10, 90),         Hash(40, 30, 60, 0),    Hash(160, 0),
      Hash(189, 1),         Hash(41, 80, 0, 6),   Hash(42, 45, 2),        Hash(43, 3, 65, 1),
      Hash(44, 80, 100, 4), Hash(0, 0),           Hash(30, 63, 63),       Hash(46, 7, 42),
      Hash(47, 22, 22, 6),  Hash(48, 90, 0),      Hash(49, 16415, 8, 11), Hash(50, 110, 0),
      Hash(51, 0, 0),
  };
  for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(Model.ContextMap.Contexts[i], ContextHash(Expected[i], i)) << "K" << i;

  const int32_t Maps[39] = {-97, -17, 401, 50, 1, 30, 217, 209, 0, 80,  178, 91,  48, 127, 85, 140, 255, 40, 0, 117,
                            255, 127, 30,  0,  0, 0,  30,  127, 0, 160, 256, 160, 80, 0,   22, 27,  31,  0,  22};
  for (uint32_t i = 0; i < 39; ++i)
    EXPECT_EQ(Model.Maps[i].Context, (static_cast<uint32_t>(Maps[i]) * 256u) & Model.Maps[i].Mask) << "M" << i;

  // First bit of the byte: c4 ends in 90, 100; the weight sets follow one another.
  Driver.PredictBit(Model);
  const uint32_t* Sets = Driver.Mixer.Contexts();
  EXPECT_EQ(Sets[0], 3u + 16 + 64 + 256) << "top bits of the last byte, of W and of the byte before";
  EXPECT_EQ(Sets[1], 769u + 1 + 256);
  EXPECT_EQ(Sets[2], 1538u + 430 + 512);
  EXPECT_EQ(Sets[3], 3075u + 0 + 64) << "Col 1 div 3 ILog2(2)";
  EXPECT_EQ(Sets[4], 3331u);
  EXPECT_EQ(Driver.LastSelector, (0xBEu << 2) | 2u);
}

}  // namespace
}  // namespace tavo
