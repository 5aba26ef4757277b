// SPDX-License-Identifier: MIT
// The colour image models: their sizes, the contexts of chosen bytes worked out by hand,
// the channel tracking, and round trips of synthetic images through the block driver.
#include "filtermodels/Img24bModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// The alpha byte of the second pixel of a 2 x 1 32-bit image, stride 8:
//   (10, 20, 30, 40) (50, 60, 70, .)  positions 0..7; the chosen byte is position 7.
// The alpha window took in (127, 127, 127, 127) before position 3 (B(S - 8) = B(0) is the
// slot about to be written, still 127) and (40, 127, 127, 127) before position 7: W = 40,
// everything else 127, deltaH = deltaV = 87, Ctx = p = (127 + 40) div 2 = 83. The alpha
// channel is its own P1 and P2: P1 = P2 = W = 40, their W = WW, N, NW and NE all 127.
TEST(ColourImageModels, ContextsOfTheAlphaByteWorkedOutByHand32) {
  const std::vector<uint8_t> Bytes = {10, 20, 30, 40, 50, 60, 70};
  TImg32bModel Model(kSize, 1);
  test::TBlockModelDriver Driver(test::ImageBlock(8, 2, 1));
  Feed(Driver, Model, Bytes);
  EXPECT_EQ(Model.Color, 3u);
  EXPECT_EQ(Model.Images[3].Ctx, 83);

  const uint32_t Expected[24] = {
      Hash(96, 127, 169),
      Hash(97, 21, 0, 0),
      Hash(98, 40, 0, 6),
      Hash(99, 80, 304, 300),
      Hash(100, 127, 0),
      Hash(101, 485, 0),
      Hash(102, 127, 0, 0),
      Hash(209, 87, 4),
      // K8 and K14 reduce to their alpha values: W < 2 and W = 0 both fail here.
      Hash(103, 40, 0, 0),
      Hash(42, 254),
      Hash(104, 127, 0, 0),
      Hash(209, 1),
      Hash(127, 1),
      Hash(105, 485, 0, 0),
      Hash(106, 0, 3),
      Hash(107, 1, -33, 0),
      Hash(108, 40, 40, 4),
      Hash(31, 0),
      Hash(127, 63, 63),
      Hash(110, 10, 0),
      Hash(111, 10, 10, 5),
      Hash(112, 40, 0),
      Hash(113, 16415, 0, 0),
      Hash(114, 0, 0),
  };
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(Model.ContextMap.Contexts[i], ContextHash(Expected[i], i)) << "K" << i;
  const int32_t Maps[10] = {127, 40, 163, 40, 3, 127, 127, 335, 0, 40};
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(Model.Maps[i].Context, (static_cast<uint32_t>(Maps[i]) * 256u) & Model.Maps[i].Mask) << "M" << i;

  Driver.PredictBit(Model);
  const uint32_t* Sets = Driver.Mixer.Contexts();
  EXPECT_EQ(Sets[0], 2u + 8 + 0 + 768);
  EXPECT_EQ(Sets[1], 1024u + 1 + 768);
  EXPECT_EQ(Sets[2], 2048u + 256 + 1536);
  EXPECT_EQ(Driver.LastSelector, 4u * 0x55 + 3);
}

// A 3 x 4 24-bit image in a stride of 10 (one padding byte per row); the chosen bytes are
// channels 0 and 2 of the middle pixel of the last row, so every neighbour up to NNN lies
// in the image. The expected values follow the window update, the ring positions of the
// planes and every context and map formula in turn.
TEST(ColourImageModels, ContextsOfChannels0And2WorkedOutByHand24) {
  const std::vector<uint8_t> Bytes = {0,   124, 248, 159, 32,  156, 67,  191, 64,  0,   57,  181, 54,  216,
                                      89,  213, 124, 248, 121, 0,   114, 238, 111, 22,  146, 19,  181, 54,
                                      178, 0,   171, 44,  168, 79,  203, 76,  238, 111, 235, 0};
  struct TCase {
    uint32_t Position, Color;
    std::vector<uint32_t> Contexts;
    std::vector<int32_t> Maps;
    std::vector<uint32_t> Set1, Set2;  // weight sets 1 and 2 before each bit of the byte
    uint32_t Selector;
  };
  const TCase Cases[] = {
      {33,
       0,
       {Hash(0, 111, 171),     Hash(1, 42, 0, 0),  Hash(2, 171, 0, 7),     Hash(3, 171, 27, 19),
        Hash(4, 181, 0),       Hash(5, 171, 44),   Hash(6, 111, 207, 112), Hash(32, -85, 7),
        Hash(7, 21, 3, 3),     Hash(0, 181),       Hash(8, 111, 57, 0),    Hash(32, 2),
        Hash(168, 0),          Hash(9, 171, 0, 1), Hash(10, 11, 14),       Hash(11, 5, 93, 1),
        Hash(12, 171, 168, 4), Hash(45, 9),        Hash(111, 54, 31),      Hash(14, 19, 9),
        Hash(15, 0, 0, 5),     Hash(16, 84, 0),    Hash(17, 65536, 8, 8),  Hash(18, 255, 0),
        Hash(19, 255, 9)},
       {168, 282, 0,   241, 0,   111, 0,  668, 0,   47,  232,  134,  253, 201,  85, 237, 104, 204, 247, 255,
        255, 181, 168, 255, 255, 255, 70, 181, 196, 129, 2216, 2303, 481, 2559, 42, 63,  0,   63,  21},
       {770, 771, 774, 779, 789, 810, 852, 936},
       {2045, 2043, 2043, 2043, 2043, 2043, 2043, 2043},
       525},
      {35,
       2,
       {Hash(64, 146, 186),
        Hash(65, 37, 459, 2),
        Hash(66, 168, 415, 7),
        Hash(67, 144, 467, 339),
        Hash(68, 178, 405),
        Hash(69, 168, 79),
        Hash(70, 146, 1081, 119),
        Hash(80, -187, 7),
        Hash(71, 203, 79, 0),
        Hash(79, 222),
        Hash(72, 146, 57, 3),
        Hash(80, 0),
        Hash(203, 0),
        Hash(73, 168, 164, 14),
        Hash(74, 79, 6),
        Hash(75, 6, 130, 1),
        Hash(76, 168, 203, 6),
        Hash(59, 9),
        Hash(146, 25, 28),
        Hash(78, 19, 19),
        Hash(79, 50, 50, 6),
        Hash(80, 203, 101),
        Hash(81, 8221, 1, 9),
        Hash(82, 255, 76),
        Hash(83, 76, 8)},
       {203, 76,  814, 200, 2,   203, 203, 586, 0,  285, 255, 142, 216, 224, 106, 255, 255, 201, 255, 255,
        255, 238, 203, 255, 131, 255, 76,  238, 67, 255, 459, 511, 76,  76,  50,  63,  63,  29,  21},
       {1282, 1283, 1286, 1291, 1301, 1322, 1364, 1447},
       {2989, 2987, 2987, 2987, 2987, 2987, 2987, 2987},
       66},
  };
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Position);
    TImg24bModel Model(kSize, 1);
    test::TBlockModelDriver Driver(test::ImageBlock(10, 3, 4));
    Feed(Driver, Model, std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + c.Position));
    ASSERT_EQ(Model.Color, c.Color);
    EXPECT_EQ(Model.Col, 1u);
    for (uint32_t i = 0; i < 25; ++i)
      EXPECT_EQ(Model.ContextMap.Contexts[i], ContextHash(c.Contexts[i], i)) << "K" << i;
    for (uint32_t i = 0; i < 39; ++i)
      EXPECT_EQ(Model.Maps[i].Context, (static_cast<uint32_t>(c.Maps[i]) * 256u) & Model.Maps[i].Mask) << "M" << i;
    // Every bit of the byte: the partial byte selects set 1, and set 2's eighth flag says
    // whether the bits so far equal the top bits of W.
    const uint8_t b = Bytes[c.Position];
    for (int k = 7; k >= 0; --k) {
      Driver.PredictBit(Model);
      const uint32_t* Sets = Driver.Mixer.Contexts();
      EXPECT_EQ(Sets[1], c.Set1[7 - k]) << "bit " << 7 - k;
      EXPECT_EQ(Sets[2], c.Set2[7 - k]) << "bit " << 7 - k;
      EXPECT_EQ(Driver.LastSelector, c.Selector);
      Driver.UpdateBit(Model, (b >> k) & 1);
    }
  }
}

// A 3 x 4 32-bit image (stride 12); the chosen bytes are channels 0, 1 and 2 of the middle
// pixel of the last row, worked out the same way.
TEST(ColourImageModels, ContextsOfChannels0To2WorkedOutByHand32) {
  const std::vector<uint8_t> Bytes = {0,   102, 204, 50,  100, 202, 48,  150, 200, 46,  148, 250, 85,  187, 33,  135,
                                      185, 31,  133, 235, 29,  131, 233, 79,  170, 16,  118, 220, 14,  116, 218, 64,
                                      114, 216, 62,  164, 255, 101, 203, 49,  99,  201, 47,  149, 199, 45,  147, 249};
  struct TCase {
    uint32_t Position;
    std::vector<uint32_t> Contexts;
    std::vector<int32_t> Maps;
  };
  const TCase Cases[] = {
      {40,
       {Hash(0, 14, 85),     Hash(1, 17, 0, 0),     Hash(2, 255, 0, 7),   Hash(3, 67, 29, 22), Hash(4, 114, 0),
        Hash(5, 255, 101),   Hash(6, 14, 277, 24),  Hash(140, -41, 7),    Hash(7, 25, 6, 4),   Hash(57, 369),
        Hash(8, 14, 0, 0),   Hash(140, 2),          Hash(99, 2),          Hash(9, 255, 0, 1),  Hash(10, 25, 17),
        Hash(11, 6, 109, 1), Hash(12, 255, 203, 4), Hash(3, 0),           Hash(14, 57, 36),    Hash(14, 24, 35),
        Hash(15, 35, 24, 6), Hash(16, 49, 0),       Hash(17, 8213, 3, 9), Hash(18, 255, 0)},
       {355, 355, 0, 355, 0, 355, 426, 268, 0, 396}},
      {41,
       {Hash(32, 116, 85),    Hash(33, 34, 355, 0), Hash(34, 101, 100, 6),   Hash(35, 136, 363, 57),
        Hash(36, 216, 241),   Hash(37, 101, 203),   Hash(38, 116, 554, 119), Hash(242, 215, 4),
        Hash(39, 99, 51, 0),  Hash(5, 317),         Hash(40, 116, 85, 0),    Hash(242, 2),
        Hash(201, 0),         Hash(41, 101, 0, 4),  Hash(42, 102, 4),        Hash(43, 3, -57, 0),
        Hash(44, 101, 99, 4), Hash(54, 8),          Hash(116, 31, 10),       Hash(46, 50, 60),
        Hash(47, 0, 50, 7),   Hash(48, 201, 0),     Hash(49, 65552, 1, 1),   Hash(50, 0, 0)},
       {457, 457, 397, 457, 1, 457, 457, 549, 0, 498}},
      {42,
       {Hash(64, 218, 85),     Hash(65, 52, 457, 2),  Hash(66, 203, 356, 7),   Hash(67, 208, 465, 359),
        Hash(68, 62, 241),     Hash(69, 203, 99),     Hash(70, 218, 1109, 23), Hash(88, -297, 2),
        Hash(71, 201, 99, 0),  Hash(39, 265),         Hash(72, 218, 85, 3),    Hash(88, 0),
        Hash(47, 2),           Hash(73, 203, 100, 6), Hash(74, 99, 5),         Hash(75, 6, 160, 1),
        Hash(76, 203, 201, 6), Hash(54, 9),           Hash(218, 5, 48),        Hash(78, 11, 11),
        Hash(79, 11, 63, 6),   Hash(80, 255, 127),    Hash(81, 16413, 1, 9),   Hash(82, 255, 47)},
       {303, 303, 806, 303, 2, 303, 303, 830, 0, 344}},
  };
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Position);
    TImg32bModel Model(kSize, 1);
    test::TBlockModelDriver Driver(test::ImageBlock(12, 3, 4));
    Feed(Driver, Model, std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + c.Position));
    ASSERT_EQ(Model.Color, c.Position % 4);
    for (uint32_t i = 0; i < 24; ++i)
      EXPECT_EQ(Model.ContextMap.Contexts[i], ContextHash(c.Contexts[i], i)) << "K" << i;
    for (uint32_t i = 0; i < 10; ++i)
      EXPECT_EQ(Model.Maps[i].Context, (static_cast<uint32_t>(c.Maps[i]) * 256u) & Model.Maps[i].Mask) << "M" << i;
  }
}

// Channel and column of the byte about to be coded, after k bytes of a block.
TEST(ColourImageModels, ChannelTracking) {
  struct Case {
    const char* Name;
    bool Is32;
    uint32_t Stride, Width, Offset, Fed, Color, Col;
  } cases[] = {
      {"24-bit, second plane", false, 8, 2, 0, 1, 1, 0},
      {"24-bit, second pixel", false, 8, 2, 0, 3, 0, 1},
      {"24-bit, first padding byte", false, 8, 2, 0, 6, 3, 0},
      {"24-bit, second padding byte", false, 8, 2, 0, 7, 3, 0},
      {"24-bit, next row after padding", false, 8, 2, 0, 8, 0, 0},
      {"24-bit, next row without padding", false, 6, 2, 0, 6, 0, 0},
      {"24-bit, block far into the stream", false, 8, 2, 1000003, 11, 0, 1},
      {"32-bit cycles whatever the stride", true, 7, 2, 5, 7, 3, 0},
      {"32-bit, next pixel", true, 7, 2, 5, 8, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> Bytes(c.Fed, 9);
    test::TBlockModelDriver Driver(test::ImageBlock(c.Stride, c.Width, 2, c.Offset));
    std::unique_ptr<TColourImageModel> Model;
    if (c.Is32)
      Model = std::make_unique<TImg32bModel>(kSize, 0);
    else
      Model = std::make_unique<TImg24bModel>(kSize, 0);
    Feed(Driver, *Model, Bytes);
    EXPECT_EQ(Model->Color, c.Color) << c.Name;
    if (!c.Is32) {
      EXPECT_EQ(Model->Col, c.Col) << c.Name;
    }
  }
}

TEST(ColourImageModels, PaddingBytesHaveAllZeroContexts) {
  TImg24bModel Model(kSize, 1);
  test::TBlockModelDriver Driver(test::ImageBlock(8, 2, 2));
  Feed(Driver, Model, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(Model.Color, 3u);
  for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(Model.ContextMap.Contexts[i], ContextHash(0, i)) << "K" << i;
  EXPECT_EQ(Model.pCtx[3], 0) << "never written";
  // The direct maps are set from the padding window: M4 = C, M7 = [C < 3] Ctx 4 + C.
  EXPECT_EQ(Model.Maps[4].Context, 3u * 256);
  EXPECT_EQ(Model.Maps[7].Context, 3u * 256);
}

// After Reset the first byte is channel 0, column 0, predicted from windows of 127 and a
// width of 0x7FFFFFFF, even when the block before ended inside a row.
TEST(ColourImageModels, FirstByteOfABlockSeesWindowsOf127) {
  TImg24bModel Model(kSize, 0);
  test::TBlockModelDriver Driver(test::ImageBlock(8, 2, 2));
  Feed(Driver, Model, {1, 2, 3, 4, 5, 6, 7});  // ends on padding
  Driver.Begin(Model);
  EXPECT_EQ(Model.Color, 0u);
  EXPECT_EQ(Model.Col, 0u);
  EXPECT_EQ(Model.Width, 0x7FFFFFFFu);
  for (const TImageContext& I : Model.Images) EXPECT_EQ(I.N + I.W + I.NNWW + I.NNN, 4 * 127);
  Model.pCtx[0] = 127;
  Driver.PredictBit(Model);
  const uint32_t* Sets = Driver.Mixer.Contexts();
  EXPECT_EQ(Sets[0], 24u) << "no bytes yet; the top bits of W = 127";
  EXPECT_EQ(Sets[1], 769u + 1);
  EXPECT_EQ(Sets[2], 1538u + 2) << "only the flag that the (empty) partial byte matches W";
  EXPECT_EQ(Sets[3], 3075u);
  EXPECT_EQ(Driver.LastSelector, 1u) << "Ctx 0 after the reset is below no prediction; channel 0";
  Driver.UpdateBit(Model, 0);
  EXPECT_EQ(Model.Width, 2u) << "the first update takes the block's width";
}

// The column weight set: min(Col div (3 ILog2(Width)), 63) for the channel; divisor 1
// when 3 ILog2(Width) is 0.
TEST(ColourImageModels, ColumnWeightSet) {
  struct Case {
    const char* Name;
    uint32_t Stride, Width, Fed, Expected;
  } cases[] = {
      {"width 1000, column 999: 999 div 27", 3000, 1000, 2997, 37},
      {"width 4096, column 2300: 2300 div 36 capped at 63", 12288, 4096, 6900, 63},
      {"width 1: column 0", 3, 1, 6, 0},
  };
  for (const Case& c : cases) {
    TImg24bModel Model(kSize, 0);
    test::TBlockModelDriver Driver(test::ImageBlock(c.Stride, c.Width, 3));
    Feed(Driver, Model, std::vector<uint8_t>(c.Fed, 50));
    ASSERT_EQ(Model.Color, 0u) << c.Name;
    Driver.PredictBit(Model);
    EXPECT_EQ(Driver.Mixer.Contexts()[3], 3075u + c.Expected) << c.Name;
  }
}

// Synthetic images of every kind through both models at both complexities.
struct TImage {
  const char* Name;
  uint32_t Bpp, Stride, Width, Height;
  std::vector<uint8_t> Bytes;
  double MaxRatio;  // packed size / raw size must stay below this
};

std::vector<TImage> SyntheticImages() {
  std::vector<TImage> v;
  auto Make = [&](const char* Name, uint32_t Bpp, uint32_t Width, uint32_t Height, uint32_t Pad, double MaxRatio,
                  auto Pixel) {
    TImage im{Name, Bpp, Width * Bpp + Pad, Width, Height, {}, MaxRatio};
    for (uint32_t y = 0; y < Height; ++y) {
      for (uint32_t x = 0; x < Width; ++x)
        for (uint32_t c = 0; c < Bpp; ++c) im.Bytes.push_back(Pixel(x, y, c));
      for (uint32_t k = 0; k < Pad; ++k) im.Bytes.push_back(0);
    }
    v.push_back(std::move(im));
  };
  std::mt19937 rng(17);
  auto Gradient = [](uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<uint8_t>(c == 3 ? 255 : c == 0 ? x * 7 + y * 3 : c == 1 ? x * 5 + 200 - y : 200 - x - y);
  };
  auto Noise = [&rng](uint32_t, uint32_t, uint32_t) { return static_cast<uint8_t>(rng()); };
  auto Flat = [](uint32_t, uint32_t, uint32_t c) { return static_cast<uint8_t>(77 + c); };
  for (uint32_t Bpp : {3u, 4u}) {
    const uint32_t Pad = Bpp == 3 ? 1 : 0;
    Make("gradient", Bpp, 13, 9, Pad, 0.7, Gradient);
    Make("noise", Bpp, 16, 6, Pad + 2 * (Bpp == 3), 1.1, Noise);
    Make("flat", Bpp, 20, 10, Pad, 0.08, Flat);
    Make("1 x 1", Bpp, 1, 1, Pad, 10, Gradient);
    Make("very wide row", Bpp, 1200, 1, Pad, 0.3, Gradient);
  }
  return v;
}

// Every image of one depth goes through one encoder and one decoder in turn, so all but
// the first start with tables trained by the blocks before, as in a stream with several
// images.
TEST(ColourImageModels, RoundTripsOfSyntheticImages) {
  const std::vector<TImage> Images = SyntheticImages();
  for (uint32_t Bpp : {3u, 4u}) {
    for (uint32_t Complexity : {0u, 1u}) {
      std::unique_ptr<TColourImageModel> Encoder, Decoder;
      if (Bpp == 3) {
        Encoder = std::make_unique<TImg24bModel>(kSize, Complexity);
        Decoder = std::make_unique<TImg24bModel>(kSize, Complexity);
      } else {
        Encoder = std::make_unique<TImg32bModel>(kSize, Complexity);
        Decoder = std::make_unique<TImg32bModel>(kSize, Complexity);
      }
      for (const TImage& im : Images) {
        if (im.Bpp != Bpp) continue;
        const std::string Name =
            std::string(im.Name) + (Bpp == 3 ? ", 24-bit" : ", 32-bit") + (Complexity ? ", complex" : ", simple");
        const TParseData Data = test::ImageBlock(im.Stride, im.Width, im.Height, 54);
        test::TBlockModelDriver Enc(Data), Dec(Data);
        const std::vector<uint8_t> Packed = Enc.Encode(*Encoder, im.Bytes);
        EXPECT_EQ(Dec.Decode(*Decoder, Packed, im.Bytes.size()), im.Bytes) << Name;
        EXPECT_TRUE(Enc.Broken.empty() && Dec.Broken.empty()) << Name << ": " << Enc.Broken;
        EXPECT_LT(static_cast<double>(Packed.size()), im.MaxRatio * static_cast<double>(im.Bytes.size()) + 8)
            << Name << ": " << Packed.size() << " of " << im.Bytes.size();
      }
    }
  }
}

// Two blocks through the same models: the second starts with trained tables and with the
// windows reset, identically in both directions.
TEST(ColourImageModels, SecondBlockRoundTripsWithTrainedTables) {
  const std::vector<TImage> Images = SyntheticImages();
  const TImage& a = Images[0];  // 24-bit gradient
  TImg24bModel Encoder(kSize, 1), Decoder(kSize, 1);
  const TParseData Data = test::ImageBlock(a.Stride, a.Width, a.Height);
  std::vector<std::vector<uint8_t>> Packed;
  for (int k = 0; k < 2; ++k) {
    test::TBlockModelDriver Enc(Data);
    Packed.push_back(Enc.Encode(Encoder, a.Bytes));
  }
  for (int k = 0; k < 2; ++k) {
    test::TBlockModelDriver Dec(Data);
    EXPECT_EQ(Dec.Decode(Decoder, Packed[k], a.Bytes.size()), a.Bytes) << "block " << k;
  }
  EXPECT_LT(Packed[1].size(), Packed[0].size()) << "the second block profits from the first";
}

// A block without width: the filter refuses it; debug builds stop at the model's check,
// release builds still code it within the model's weight sets.
TEST(ColourImageModelsDeathTest, WidthZero) {
  const std::vector<uint8_t> Bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const TParseData Data = test::ImageBlock(3, 0, 3);
  auto Run = [&] {
    const test::TBlockRoundTrip r =
        test::RoundTripBlock([] { return std::make_unique<TImg24bModel>(kSize, 0); }, Data, Bytes);
    if (r.Restored != Bytes || !r.Broken.empty()) std::abort();
    const test::TBlockRoundTrip r32 =
        test::RoundTripBlock([] { return std::make_unique<TImg32bModel>(kSize, 0); }, Data, Bytes);
    if (r32.Restored != Bytes || !r32.Broken.empty()) std::abort();
  };
  EXPECT_DEBUG_DEATH(Run(), "image blocks have a width");
}

// Regression pin: the coded streams of two synthetic images, recorded from this version.
// Any change to what the models compute changes them; stored files would then no longer
// decode, so such a change needs a new model, not a new pin.
TEST(ColourImageModels, CodedStreamsStayTheSame) {
  auto Fnv = [](const std::vector<uint8_t>& v) {
    uint32_t h = 2166136261u;
    for (uint8_t b : v) h = (h ^ b) * 16777619u;
    return h;
  };
  const std::vector<TImage> Images = SyntheticImages();
  struct Case {
    const char* Name;
    size_t Image;
    uint32_t Complexity;
    size_t Size;
    uint32_t Fnv;
  } cases[] = {
      {"24-bit gradient, simple", 0, 0, 213, 3337298837u},
      {"24-bit gradient, complex", 0, 1, 161, 3736453290u},
      {"32-bit gradient, simple", 5, 0, 218, 964567472u},
      {"32-bit gradient, complex", 5, 1, 180, 2987924055u},
  };
  for (const Case& c : cases) {
    const TImage& im = Images[c.Image];
    const TParseData Data = test::ImageBlock(im.Stride, im.Width, im.Height, 54);
    test::TBlockModelDriver Driver(Data);
    std::vector<uint8_t> Packed;
    if (im.Bpp == 3) {
      TImg24bModel Model(kSize, c.Complexity);
      Packed = Driver.Encode(Model, im.Bytes);
    } else {
      TImg32bModel Model(kSize, c.Complexity);
      Packed = Driver.Encode(Model, im.Bytes);
    }
    EXPECT_EQ(Packed.size(), c.Size) << c.Name;
    EXPECT_EQ(Fnv(Packed), c.Fnv) << c.Name;
  }
}

// Real photographic pixels: a 64 x 48 crop stored as a BMP (rows bottom-up, blue first,
// stride 192), coded as the filter would code its pixel array; the same pixels with an
// opaque alpha byte added go through the 32-bit model.
TEST(ColourImageModels, RoundTripsOfAPhoto) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/kodim01_crop_64x48.bmp", std::ios::binary);
  const std::vector<uint8_t> File{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  ASSERT_EQ(File.size(), 54u + 64 * 48 * 3);
  const std::vector<uint8_t> Pixels(File.begin() + 54, File.end());
  std::vector<uint8_t> WithAlpha;
  for (size_t i = 0; i < Pixels.size(); i += 3)
    WithAlpha.insert(WithAlpha.end(), {Pixels[i], Pixels[i + 1], Pixels[i + 2], 255});

  // The 24-bit model at its larger complexity, the 32-bit model at its smaller one.
  const test::TBlockRoundTrip r24 = test::RoundTripBlock([] { return std::make_unique<TImg24bModel>(kSize, 1); },
                                                         test::ImageBlock(192, 64, 48, 54), Pixels);
  EXPECT_EQ(r24.Restored, Pixels);
  EXPECT_TRUE(r24.Broken.empty()) << r24.Broken;
  EXPECT_LT(r24.Packed.size(), Pixels.size() * 7 / 10);

  const test::TBlockRoundTrip r32 = test::RoundTripBlock([] { return std::make_unique<TImg32bModel>(kSize, 0); },
                                                         test::ImageBlock(256, 64, 48, 54), WithAlpha);
  EXPECT_EQ(r32.Restored, WithAlpha);
  EXPECT_TRUE(r32.Broken.empty()) << r32.Broken;
  EXPECT_LT(r32.Packed.size(), Pixels.size() * 7 / 10);
}

}  // namespace
}  // namespace tavo
