// SPDX-License-Identifier: MIT
// The Sony and Panasonic compressed raw models: the layouts they decode (tables of
// blocks and groups built by hand), contexts of chosen fields worked out by hand, where
// the Panasonic chunk layout puts the first pixel, hostile records, and round trips of
// synthetic images through the filter with a parser that reports the blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/FilterParts.h"
#include "filter/FilterTransforms.h"
#include "filtermodels/ARWModel.h"
#include "filtermodels/RW2Model.h"
#include "support/BlockModelDriver.h"
#include "support/CameraRawFixtures.h"
#include "support/GroupMapProbe.h"
#include "support/ParseTrace.h"

namespace tavo {
namespace {

using test::TRawBytes;

constexpr uint32_t kSize = 16;  // small tables keep the tests fast
constexpr uint32_t kPattern = 0x02010100;

uint32_t Hash4(uint32_t a, uint32_t b, uint32_t c = 0xFFFFFFFF, uint32_t d = 0xFFFFFFFF) {
  return a * 12345791u ^ b * 23457891u ^ c * 30005491u ^ d * 11000249u;
}

TParseData ARWData(uint32_t Width, uint32_t Height, uint32_t Pattern = kPattern) {
  TParseData d;
  d.Width = Width;
  d.Height = Height;
  d.Info = Width;
  d.Size = Width * Height;
  d.LittleEndian = true;
  d.ARW = TSonyARWImage{0, Width, Height, Pattern};
  return d;
}

TParseData RW2Data(uint32_t Width, uint32_t Height, uint32_t Flags = 0, uint32_t Pattern = kPattern) {
  TParseData d;
  d.Width = Width;
  d.Height = Height;
  d.Info = Width / 14 * 16;
  d.Size = d.Info * Height;
  d.Info2 = Flags;
  d.RW2 = TRW2Image{0, Width, Height, Pattern, Flags};
  return d;
}

void FeedBits(test::TBlockModelDriver& d, TFilterModel& m, uint32_t Value, uint32_t Bits, bool LsbFirst) {
  for (uint32_t k = 0; k < Bits; ++k) {
    const uint32_t bit = (Value >> (LsbFirst ? k : Bits - 1 - k)) & 1;
    d.Globals.Prediction = d.PredictBit(m);
    d.UpdateBit(m, bit);
  }
}

// Bits most significant first, as the Panasonic model reads them.
struct TMsbWriter {
  TRawBytes Bytes;
  uint32_t At = 0;
  void Put(uint32_t v, uint32_t Bits) {
    for (int k = static_cast<int>(Bits) - 1; k >= 0; --k, ++At) {
      if (At / 8 >= Bytes.size()) Bytes.push_back(0);
      Bytes[At / 8] |= static_cast<uint8_t>(((v >> k) & 1) << (7 - At % 8));
    }
  }
};

// ---------------------------------------------------------------------------------------
// Sony

TEST(ARWModel, StepIsTheSmallestThatCoversTheRange) {
  const struct {
    uint32_t Range, Step;
  } cases[] = {{0, 0}, {127, 0}, {128, 1}, {255, 1}, {256, 2}, {511, 2}, {512, 3}, {1023, 3}, {1024, 4}, {2047, 4}};
  for (const auto& c : cases) EXPECT_EQ(TARWModel::StepOf(c.Range), c.Step) << c.Range;
}

// (m shr max(ILog2(m) - c, 0))·16 + ILog2(d), m = d clamped to 0..2047, c a signed 16-bit
// value; a negative difference has ILog2 31.
TEST(ARWModel, Quant11ByHand) {
  const struct {
    int32_t a, b, c;
    uint32_t Expected;
  } cases[] = {
      {1000, 0, 2, 7 * 16 + 9},      // 1000 keeps 3 bits: 7
      {0, 5, 3, 31},                 // negative: m = 0
      {3000, 0, 4, 31 * 16 + 11},    // clamped to 2047, 5 bits kept
      {100, 36, -1, 16 + 6},         // a negative c keeps one bit
      {100, 36, 65535, 16 + 6},      // ... and so does its 16-bit pattern
      {70000, 0, 2, 7 * 16 + 12},    // taken mod 65536: 4464
      {5, 5, 0, 0},                  // no difference at all
      {2047, 0, 11, 2047 * 16 + 10}  // everything kept
  };
  for (const auto& c : cases) EXPECT_EQ(TARWModel::Quant11(c.a, c.b, c.c), c.Expected) << c.a << " " << c.b;
}

// Each block is fed whole; the finished block lands in pBlocks[0] (row 0, column 0) and its
// samples in the pixel ring.
TEST(ARWModel, DecodesTheBlockLayout) {
  auto deltas = [](uint32_t From) {
    std::array<uint32_t, 14> d{};
    for (uint32_t i = 0; i < 14; ++i) d[i] = From + i;
    return d;
  };
  std::array<uint32_t, 14> full{};
  full.fill(127);
  const struct {
    const char* Name;
    test::TARWFields Fields;
    uint32_t Step;
    std::array<uint16_t, 16> Samples;
  } cases[] = {
      {"offsets 0 and 1: deltas fill 2..15",
       {600, 100, 0, 1, deltas(0)},
       2,
       {600, 100, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152}},
      {"range 127, step 0",
       {227, 100, 15, 3, deltas(1)},
       0,
       {101, 102, 103, 100, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 227}},
      {"range 128, step 1",
       {228, 100, 2, 7, deltas(0)},
       1,
       {100, 102, 228, 104, 106, 108, 110, 100, 112, 114, 116, 118, 120, 122, 124, 126}},
      {"delta 127 at step 4 from 1000 clamps to 2047",
       {2047, 1000, 5, 9, full},
       4,
       {2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 2047, 1000, 2047, 2047, 2047, 2047, 2047, 2047}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TARWModel m(kSize, 0);
    test::TBlockModelDriver d(ARWData(32, 1));
    d.Begin(m);
    for (uint8_t b : test::PackARWBlock(c.Fields)) d.FeedByte(m, b);
    EXPECT_TRUE(m.fActive);
    EXPECT_EQ(m.pBlocks[0].Step, c.Step);
    EXPECT_EQ(m.pBlocks[0].DecodedValues, c.Samples);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(m.Pixel(i), c.Samples[i]) << i;
    EXPECT_EQ(m.Pos, 16u);
    EXPECT_EQ(m.Col, 16u);
    EXPECT_EQ(m.State, TARWModel::TState::Max);
  }
}

// A block that breaks the layout ends the model's block right there; equal offsets are
// fine when the block is flat.
TEST(ARWModel, InconsistentBlockEndsTheBlock) {
  const struct {
    const char* Name;
    test::TARWFields Fields;
    uint32_t BitsActive;  // bits after which the model is still active; -1: all 128
  } cases[] = {
      {"min above max", {100, 101, 0, 1, {}}, 21},
      {"equal offsets, max above min", {300, 100, 4, 4, {}}, 29},
      {"equal offsets, flat block", {300, 300, 4, 4, {}}, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TARWModel m(kSize, 0);
    test::TBlockModelDriver d(ARWData(32, 1));
    d.Begin(m);
    const TRawBytes block = test::PackARWBlock(c.Fields);
    uint32_t bits = 0;
    for (uint8_t b : block)
      for (uint32_t k = 0; k < 8; ++k) {
        if (m.fActive) ++bits;
        FeedBits(d, m, (b >> k) & 1, 1, true);
        if (!m.fActive && bits <= c.BitsActive) FAIL() << "inactive after " << bits << " bits";
      }
    EXPECT_EQ(m.fActive, c.BitsActive == 128);
    if (!m.fActive) {
      EXPECT_EQ(bits, c.BitsActive + 1);
      // The rest of the byte: inputs of no weight, the declared count of them.
      d.PredictBit(m);
      EXPECT_EQ(d.Inputs, m.InputCount());
      EXPECT_EQ(d.LastSelector, 0u);
    }
  }
}

// After the first block's Max field (11 bits) of a 32-wide image, pattern 0x02010100:
// State Min, bIndex 0, cell b1 0, colour b2 = top byte = 2, so id 1 and id2 1 + 256 = 257;
// every neighbour is 0. Context 1: Hash(ILog2(0)·8 + 0 + 6144, (0 + 0x80000) shr 0, 257,
// 0x80000); context 3: Hash(257, 0). The next Predict returns 64·2 + 4·(0 shr 7) + 1 = 129.
// After the offsets (Max 1000, Min 200 at 0 and 1; Step 3), the first delta is sample 2:
// W = the Min at index 1 = 200, N = NE = 0, dCode 0, id2 = 4 + 256 = 260. Context 4:
// Hash(Quant11(1000, 200, 2) = 6·16 + 9, (0·128) or (260 and 127), Quant11(200, 0, 0) =
// 1·16 + 7, Quant11(0, 0, 1) = 0). The median prediction is max(W, N) = 200, so Predict
// returns 128 + 4·1 + (Delta − 1) = 135.
TEST(ARWModel, ContextsOfTwoFieldsByHand) {
  TARWModel m(kSize, 0);
  TContextsSeen seen;
  m.Seen = &seen;
  test::TBlockModelDriver d(ARWData(32, 2));
  d.Begin(m);
  FeedBits(d, m, 1000, 11, true);
  EXPECT_EQ(m.State, TARWModel::TState::Min);
  EXPECT_EQ(m.id2, 257u);
  EXPECT_EQ(seen.Contexts.at(0), 0x2c5b23f3u);
  EXPECT_EQ(seen.Contexts.at(0), Hash4(6144, 0x80000, 257, 0x80000));
  EXPECT_EQ(seen.Contexts.at(2), 0xbc7021f5u);
  FeedBits(d, m, 200 & 1, 1, true);  // LastSelector: what the Predict before it returned
  EXPECT_EQ(d.LastSelector, 129u);

  FeedBits(d, m, 200 >> 1, 10, true);
  FeedBits(d, m, 0, 4, true);
  FeedBits(d, m, 1, 4, true);
  EXPECT_EQ(m.State, TARWModel::TState::Delta);
  EXPECT_EQ(m.Block.Index, 2u);
  EXPECT_EQ(m.Block.Step, 3u);
  EXPECT_EQ(m.W, 200);
  EXPECT_EQ(seen.Contexts.at(3), 0x61f1ab0eu);
  FeedBits(d, m, 0, 1, true);
  EXPECT_EQ(d.LastSelector, 135u);
}

// ---------------------------------------------------------------------------------------
// Panasonic

// One group written by hand. Pixels 0 and 1 are first values (8 + 4 bits); then shift
// codes 2, 3, 0, 1 (shifts 2, 4, 0, 1) before pixels 2, 5, 8, 11, and 8-bit differences:
//   2 (even, 1029): 1029 - 512 = 517, + 10·4 = 557      3 (odd): 0 keeps 515
//   4 (even): 557 - 512 = 45, + 200·4 = 845              5 (odd, shift 4): (515 - 2048) and 15 = 3, + 3·16 = 51
//   6 (even): (845 - 2048) and 15 = 13, + 100·16 = 1613  7 (odd): 0 keeps 51
//   8 (even, shift 0): 1613 - 128 + 255 = 1740           9 (odd): (51 - 128) and 0 = 0, + 1 = 1
//   10 (even): 0 keeps 1740                              11 (odd, shift 1): (1 - 256) and 1 = 1, + 128·2 = 257
//   12 (even): 1740 - 256 + 7·2 = 1498                   13 (odd): 0 keeps 257
TRawBytes HandGroup() {
  TMsbWriter w;
  w.Put(64, 8), w.Put(5, 4);  // 1029
  w.Put(32, 8), w.Put(3, 4);  // 515
  w.Put(2, 2), w.Put(10, 8), w.Put(0, 8), w.Put(200, 8);
  w.Put(3, 2), w.Put(3, 8), w.Put(100, 8), w.Put(0, 8);
  w.Put(0, 2), w.Put(255, 8), w.Put(1, 8), w.Put(0, 8);
  w.Put(1, 2), w.Put(128, 8), w.Put(7, 8), w.Put(0, 8);
  return w.Bytes;
}

// Even pixels all zero: pixels 0-10 are a lone 8-bit zero, pixel 12 still has its low part
// (9). Odd pixels: a first value of 16, then differences of 0.
TRawBytes ZeroGroup() {
  TMsbWriter w;
  for (uint32_t i = 0; i < 14; ++i) {
    if (i % 3 == 2) w.Put(0, 2);
    if (i % 2 == 0) {
      w.Put(0, 8);
      if (i == 12) w.Put(9, 4);
    } else {
      w.Put(i == 1 ? 1 : 0, 8);
      if (i == 1) w.Put(0, 4);
    }
  }
  return w.Bytes;
}

TEST(RW2Model, DecodesTheGroupLayout) {
  const struct {
    const char* Name;
    TRawBytes Group;
    std::array<uint16_t, 14> Values;
    std::array<uint8_t, 4> Shifts;
  } cases[] = {
      {"first values, every shift code, differences",
       HandGroup(),
       {1029, 515, 557, 515, 845, 51, 1613, 51, 1740, 1, 1740, 257, 1498, 257},
       {2, 4, 0, 1}},
      {"zero first values; pixel 12 still has a low part",
       ZeroGroup(),
       {0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 9, 16},
       {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(c.Group.size(), 16u);
    TRW2Model m(kSize, 0);
    test::TBlockModelDriver d(RW2Data(28, 2));
    d.Begin(m);
    for (uint8_t b : c.Group) d.FeedByte(m, b);
    EXPECT_EQ(m.pBlocks[0].Decoded.Values, c.Values);
    EXPECT_EQ(m.pBlocks[0].Decoded.Shifts, c.Shifts);
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(m.Pixel(i), c.Values[i]) << i;
    EXPECT_EQ(m.PixelOffset, 14u);
    EXPECT_EQ(m.Block.Index, 0u);
    EXPECT_EQ(m.Block.State, TRW2Model::TState::MSB);
  }
}

// Where the first pixel of a block goes: with the chunk layout 0x2008 the block starts at
// pixel (0x2000·14) shr 4 = 7168 of the image; without it at 0. Width is kept in 16 bits.
TEST(RW2Model, FirstPixelOfTheBlock) {
  const struct {
    uint32_t Flags, Width;
    uint32_t Offset, Row, Col;
  } cases[] = {
      {0x2008, 100, 7168, 71, 68},    {0, 100, 0, 0, 0}, {0x2008, 0, 7168, 7168, 0},  // no width: one pixel a row
      {0x2008, 70000, 7168, 1, 2704},                                                 // 70000 mod 65536 = 4464
      {0x3FFF, 100, 14322, 143, 22},                                                  // (0x3FF0·14) shr 4
  };
  for (const auto& c : cases) {
    TRW2Model m(kSize, 0);
    test::TBlockModelDriver d(RW2Data(c.Width, 4, c.Flags));
    d.Begin(m);
    FeedBits(d, m, 1, 1, false);
    EXPECT_EQ(m.PixelOffset, c.Offset) << c.Flags << " " << c.Width;
    EXPECT_EQ(m.Row, c.Row);
    EXPECT_EQ(m.Col, c.Col);
  }
}

// After pixel 0's first value (8 bits) of a 28-wide block, pattern 0x02010100: State lsb,
// BitIndex 0, cell 0, colour 2: id 1, id2 1 + 64 = 65, every neighbour 0. Context 2:
// Hash(0·256 + 0, 1, (0 + 0x80000) shr 0, 0x80000); context 5: Hash(0 div 1, 0, 65, 0).
// The next Predict returns 64·2 + 4·0 + lsb = 129.
TEST(RW2Model, ContextsOfTheLowPartByHand) {
  TRW2Model m(kSize, 0);
  TContextsSeen seen;
  m.Seen = &seen;
  test::TBlockModelDriver d(RW2Data(28, 2));
  d.Begin(m);
  FeedBits(d, m, 64, 8, false);
  EXPECT_EQ(m.Block.State, TRW2Model::TState::lsb);
  EXPECT_EQ(m.id2, 65u);
  EXPECT_EQ(seen.Contexts.at(1), 0x0b35f063u);
  EXPECT_EQ(seen.Contexts.at(1), Hash4(0, 1, 0x80000, 0x80000));
  EXPECT_EQ(seen.Contexts.at(4), 0x744015b3u);
  FeedBits(d, m, 0, 1, false);  // LastSelector: what the Predict before it returned
  EXPECT_EQ(d.LastSelector, 129u);
}

// The chunk exchange of layout 0x2008, one 16 KiB chunk of hand groups on a 28-wide image
// (the values of HandGroup, pixel i of every group = v[i mod 14]). The block starts at
// pixel 7168; after byte 8 the first group stands at pixel 6 with 4 bits of its delta (after
// byte 7 at pixel 5), so
// it is set aside and the image position moves on by 14 - 6 to 7182. The next 511 groups
// fill 7182 to 14335; after byte 8184 the position falls back by 14336 to 0, and 512
// groups fill 0 to 7167. After byte 16376 the set-aside group comes back at 7168 + 6, and
// its last 8 bytes finish pixels 6 to 13. After byte 16384 the 14322 pixels from 7182 on
// are estimated in order from those two and four rows up (2Wd = 56):
//   7182: (2·P[7126] + P[7128] + P[7070] + 2) div 4 = (2·1029 + 557 + 1029 + 2) div 4 = 911
//   7183: (2·515 + 515 + 515 + 2) div 4 = 515;  7184: (2·557 + 845 + 557 + 2) div 4 = 629
// and the position ends at 7182 + 14322 = 21504.
TEST(RW2Model, ChunkExchangeByHand) {
  const TRawBytes group = HandGroup();
  const std::array<uint16_t, 14> v = {1029, 515, 557, 515, 845, 51, 1613, 51, 1740, 1, 1740, 257, 1498, 257};
  TRW2Model m(kSize, 0);
  test::TBlockModelDriver d(RW2Data(28, 1024, 0x2008));
  d.Begin(m);
  const struct {
    uint32_t AfterByte, Offset, Index;
  } marks[] = {{7, 7173, 5}, {8, 7182, 0}, {8183, 14335, 13}, {8184, 0, 0}, {16376, 7174, 6}, {16384, 21504, 0}};
  std::vector<uint32_t> offsets, indices;
  size_t next = 0;
  for (uint32_t pos = 1; pos <= 16384; ++pos) {
    // Bytes 1-8 and 16377-16384 are the two halves of the interrupted group.
    d.FeedByte(m, group[pos <= 8 ? pos - 1 : pos <= 16376 ? (pos - 9) % 16 : pos - 16369]);
    if (next < std::size(marks) && marks[next].AfterByte == pos) {
      offsets.push_back(m.PixelOffset);
      indices.push_back(m.Block.Index);
      ++next;
    }
  }
  std::vector<uint32_t> wantOffsets, wantIndices;
  for (const auto& k : marks) wantOffsets.push_back(k.Offset), wantIndices.push_back(k.Index);
  EXPECT_EQ(offsets, wantOffsets);
  EXPECT_EQ(indices, wantIndices);
  // The interrupted group is whole at 7168, its neighbours on both sides are whole groups.
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(m.Pixel(7168 + i), v[i]) << 7168 + i;
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(m.Pixel(7154 + i), v[i]) << 7154 + i;
  EXPECT_EQ(m.Pixel(7182), 911);
  EXPECT_EQ(m.Pixel(7183), 515);
  EXPECT_EQ(m.Pixel(7184), 629);
}

// ---------------------------------------------------------------------------------------
// Both models: a block that ends inside a group of four bits leaves the context map's
// pointers part way down their slots, and the next block's first group steps them on, up
// to 28 data bytes into a 16-byte slot. On the table's last slot that passes the bytes
// the lookups reach (2^6 here: four slots, so the last one is hit often); every pointer
// must still stay in the table's memory. Farthest shows the case was reached.
//
// Such walks do not add up over blocks: every block looks its contexts up by its fourth
// bit and is at least a byte long, so however many blocks in a row begin part way through
// a group, no pointer gets more than two groups' steps (14 + 14 bytes) past its lookup.

constexpr uint32_t kTinyTable = 6;
constexpr uint64_t kTwoGroupsOfSteps = 28;

// Feeds one byte bit by bit as the filter hands it over, checking the walk after each.
void FeedByteWalked(test::TBlockModelDriver& d, TFilterModel& m, const T4bitContextMap& Map, uint8_t Byte,
                    test::TSlotWalkWatch& Walk) {
  for (uint32_t k = 0; k < 8; ++k) {
    FeedBits(d, m, (Byte >> (d.Data.LittleEndian ? k : 7 - k)) & 1, 1, true);
    Walk.Check(Map);
  }
}

// Equal offsets while Max differs from Min stop the model after 3 of OffMin's 4 bits.
TEST(ARWModel, ABlockBrokenInsideAGroupKeepsTheNextBlockInTheTable) {
  TARWModel m(kTinyTable, 0);
  test::TBlockModelDriver d(ARWData(32, 2));
  test::TSlotWalkWatch walk;
  for (uint32_t max = 1001; max < 1400; max += 2) {
    walk.BlockStarts(m.ContextMap);
    d.Begin(m);
    const TRawBytes broken = test::PackARWBlock({max, 100, 4, 4, {}});
    for (uint32_t k = 0; k < 4; ++k) FeedByteWalked(d, m, m.ContextMap, broken[k], walk);
    ASSERT_FALSE(m.fActive);
    walk.BlockStarts(m.ContextMap);
    d.Begin(m);
    // Max 2047: the first group's three steps are the longest.
    for (uint8_t b : test::PackARWBlock({2047, max - 1000, 0, 1, {}})) FeedByteWalked(d, m, m.ContextMap, b, walk);
  }
  EXPECT_EQ(walk.Outside, 0u);
  EXPECT_GE(walk.Farthest, uint64_t{1} << kTinyTable);
  // OffMin's bits 0, 0, 1 step by 1 + 2 + 8, the next Max's first three 1s by 2 + 4 + 8.
  EXPECT_EQ(walk.LongestWalk, 25u);
}

// Blocks of 1 to 23 bytes of noise, one straight after another: most end inside a field,
// many inside a group, several in a row.
template <class TModel>
void ExpectShortBlocksWalkNoFartherThanTwoGroups(const TParseData& Data) {
  TModel m(kTinyTable, 0);
  test::TBlockModelDriver d(Data);
  test::TSlotWalkWatch walk;
  const TRawBytes noise = test::NoiseBytes(4000, 11);
  size_t at = 0;
  for (uint32_t block = 0; block < 300; ++block) {
    walk.BlockStarts(m.ContextMap);
    d.Begin(m);
    for (uint32_t k = 0; k < 1 + block % 23; ++k) FeedByteWalked(d, m, m.ContextMap, noise[at++ % noise.size()], walk);
  }
  EXPECT_GE(walk.LongestMidGroupRun, 3u);
  EXPECT_EQ(walk.Outside, 0u);
  EXPECT_GE(walk.Farthest, uint64_t{1} << kTinyTable);
  EXPECT_LE(walk.LongestWalk, kTwoGroupsOfSteps);
}

TEST(CameraRawModels, ManyBlocksInARowEndedInsideAGroupWalkNoFartherThanOne) {
  {
    SCOPED_TRACE("Sony");
    ExpectShortBlocksWalkNoFartherThanTwoGroups<TARWModel>(ARWData(32, 2));
  }
  {
    SCOPED_TRACE("Panasonic");
    ExpectShortBlocksWalkNoFartherThanTwoGroups<TRW2Model>(RW2Data(28, 2));
  }
}

// Should a pointer ever stand on the table's last byte at a block's start (no sound walk
// takes it there, so it is put there), the next block's steps are carried round to the
// table's start before the map touches a byte past its end.
TEST(CameraRawModels, AWalkFromTheTablesLastByteIsCarriedRoundToItsStart) {
  auto walkFromTheEnd = [](auto& m, test::TBlockModelDriver& d) {
    d.Begin(m);
    test::ToTheLastNode(m.ContextMap);
    std::vector<std::vector<uint64_t>> offsets;
    for (uint32_t k = 0; k < 4; ++k) {  // bits 1: steps of 2, 4 and 8, then a lookup
      d.Globals.Prediction = d.PredictBit(m);
      offsets.push_back(test::SlotOffsets(m.ContextMap));
      d.UpdateBit(m, 1);
    }
    return offsets;
  };
  // The first step passes the end by one byte, carried round to 1 at the next access;
  // then 4 and 8 on from there.
  auto want = [](const T4bitContextMap& Map) {
    const uint32_t n = Map.nContexts;
    const uint64_t last = Map.Table.Root.Bytes() - 1;
    return std::vector<std::vector<uint64_t>>{std::vector<uint64_t>(n, last), std::vector<uint64_t>(n, 1),
                                              std::vector<uint64_t>(n, 5), std::vector<uint64_t>(n, 13)};
  };
  TARWModel arw(kTinyTable, 0);
  test::TBlockModelDriver da(ARWData(32, 2));
  EXPECT_EQ(walkFromTheEnd(arw, da), want(arw.ContextMap));
  TRW2Model rw2(kTinyTable, 0);
  test::TBlockModelDriver dr(RW2Data(28, 2));
  EXPECT_EQ(walkFromTheEnd(rw2, dr), want(rw2.ContextMap));
}

// ---------------------------------------------------------------------------------------
// Both models: hostile records and data, through the block driver

TEST(CameraRawModels, HostileRecordsAndDataStayInBoundsAndRoundTrip) {
  const TRawBytes noise = test::NoiseBytes(3000, 7);
  const struct {
    const char* Name;
    bool Sony;
    uint32_t Width, Flags, Pattern;
  } cases[] = {
      {"sony, no width", true, 0, 0, kPattern},
      {"sony, widest", true, 0xFFFFFFFF, 0, 0xFFFFFFFF},
      {"sony, width 1", true, 1, 0, 0x03030303},
      {"panasonic, no width", false, 0, 0x2008, kPattern},
      {"panasonic, widest", false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"panasonic, split of 0", false, 28, 0x10, kPattern},
      {"panasonic, chunk-sized flags", false, 28, 0x4000, kPattern},
      {"panasonic, largest offset", false, 14, 0x3FFF, kPattern},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TParseData data = c.Sony ? ARWData(c.Width, 3, c.Pattern) : RW2Data(c.Width, 3, c.Flags, c.Pattern);
    auto make = [&]() -> std::unique_ptr<TFilterModel> {
      if (c.Sony) return std::make_unique<TARWModel>(kSize, 0);
      return std::make_unique<TRW2Model>(kSize, 0);
    };
    const test::TBlockRoundTrip r = test::RoundTripBlock(make, data, noise);
    EXPECT_EQ(r.Restored, noise);
    EXPECT_EQ(r.Broken, "");
  }
}

TEST(CameraRawModels, InputsMatchTheDeclaredCount) {
  TARWModel a(kSize, 0);
  TRW2Model b(kSize, 0);
  test::TBlockModelDriver da(ARWData(64, 2)), db(RW2Data(28, 2));
  da.Begin(a);
  db.Begin(b);
  const TRawBytes sony = test::EncodeARW(test::SensorImage(64, 2, 11), 64, 2);
  const TRawBytes pana = test::EncodeRW2(test::SensorImage(28, 2, 12), 28, 2, 0);
  for (size_t i = 0; i < 16; ++i) {
    da.FeedByte(a, sony[i]);
    EXPECT_EQ(da.Inputs, a.InputCount());
    db.FeedByte(b, pana[i]);
    EXPECT_EQ(db.Inputs, b.InputCount());
  }
  EXPECT_EQ(da.Broken + db.Broken, "");
}

// ---------------------------------------------------------------------------------------
// Through the filter

// A parser reporting the blocks, both models and the Panasonic transform.
TFilterPartsFactory CameraRawParts(std::vector<test::TCameraRawBlock> Blocks) {
  return [Blocks](const TCompressionFlags&, TIOMode Mode, TFilterPartsScope Scope) {
    TFilterParts parts;
    parts.Parsers.push_back(std::make_unique<test::TCameraRawParser>(Blocks));
    if (Scope == TFilterPartsScope::Parsers) return parts;
    parts.Slot(TBlockModel::ARW).Model = std::make_unique<TARWModel>(kSize, 0);
    parts.Slot(TBlockModel::RW2).Model = std::make_unique<TRW2Model>(kSize, 0);
    parts.RW2Transform = MakeBlockTransform<TRW2Transform>(Mode);
    return parts;
  };
}

struct TImageCase {
  const char* Name;
  TFilterStatus Status;
  uint32_t Width, Height, Flags;
};

// The stream: 100 bytes of text-like filler, the raw data, 50 more bytes.
std::vector<uint8_t> Stream(const TImageCase& c, uint32_t* Size) {
  const bool sony = c.Status == TFilterStatus::SONYcRAW;
  const auto image = test::SensorImage(c.Width, c.Height, sony ? 11 : 12, c.Width + c.Height);
  TRawBytes raw = sony ? test::EncodeARW(image, c.Width, c.Height) : test::EncodeRW2(image, c.Width, c.Height, c.Flags);
  *Size = sony ? c.Width * c.Height : c.Width / 14 * 16 * c.Height;
  std::vector<uint8_t> s;
  for (uint32_t i = 0; i < 100; ++i) s.push_back(static_cast<uint8_t>('a' + i % 26));
  s.insert(s.end(), raw.begin(), raw.end());
  for (uint32_t i = 0; i < 50; ++i) s.push_back(static_cast<uint8_t>('A' + i % 26));
  return s;
}

test::TFilterRun RunImage(const TImageCase& c, uint32_t* Size) {
  const std::vector<uint8_t> s = Stream(c, Size);
  test::TCameraRawBlock b;
  b.Status = c.Status;
  b.At = 90;
  b.Offset = 100;
  b.Width = c.Width;
  b.Height = c.Height;
  b.Flags = c.Flags;
  return test::ExpectParsersInStep(s, test::FilterTestFlags(), CameraRawParts({b}));
}

TEST(CameraRawModels, SyntheticImagesRoundTripThroughTheFilter) {
  const TImageCase cases[] = {
      {"sony 64 x 4", TFilterStatus::SONYcRAW, 64, 4, 0},
      {"sony 40 x 3, not whole blocks", TFilterStatus::SONYcRAW, 40, 3, 0},
      {"sony one row", TFilterStatus::SONYcRAW, 96, 1, 0},
      {"sony narrower than a block pair", TFilterStatus::SONYcRAW, 16, 5, 0},
      {"panasonic 28 x 4", TFilterStatus::ImgRW2, 28, 4, 0},
      {"panasonic 20 x 3, not whole groups", TFilterStatus::ImgRW2, 20, 3, 0},
      {"panasonic one row", TFilterStatus::ImgRW2, 98, 1, 0},
      {"panasonic exchanged chunk", TFilterStatus::ImgRW2, 112, 128, 0x2008},
  };
  for (const TImageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint32_t size = 0;
    const test::TFilterRun run = RunImage(c, &size);
    ASSERT_EQ(run.Compressing.Blocks.size(), 1u);
    EXPECT_EQ(run.Compressing.Blocks[0], (test::TCodedBlock{100, size, c.Status}));
  }
}

// A broken Sony block ends the coded block after its byte; the rest goes to the predictor.
TEST(CameraRawModels, BrokenSonyDataEndsTheBlockEarly) {
  const TImageCase c{"sony", TFilterStatus::SONYcRAW, 64, 4, 0};
  uint32_t size = 0;
  std::vector<uint8_t> s = Stream(c, &size);
  // Block 3: Min (bits 11-21) above Max.
  const TRawBytes bad = test::PackARWBlock({10, 20, 0, 1, {}});
  std::copy(bad.begin(), bad.end(), s.begin() + 100 + 48);
  test::TCameraRawBlock b{TFilterStatus::SONYcRAW, 90, 100, 64, 4};
  const test::TFilterRun run = test::ExpectParsersInStep(s, test::FilterTestFlags(), CameraRawParts({b}));
  ASSERT_EQ(run.Compressing.Blocks.size(), 1u);
  EXPECT_EQ(run.Compressing.Blocks[0].Length, 48u + 3);  // bit 21 is in byte 2
}

uint32_t Fnv(const std::vector<uint8_t>& v) {
  uint32_t h = 2166136261u;
  for (uint8_t b : v) h = (h ^ b) * 16777619u;
  return h;
}

// Any change to what either model computes changes these streams; the round trip alone
// would not notice. The streams are whole files after the name header: header, coded
// stream, padding and trailer.
TEST(CameraRawModels, CompressedStreamsArePinned) {
  const struct {
    TImageCase Image;
    size_t Packed;
    uint32_t Hash;
  } cases[] = {
      {{"sony", TFilterStatus::SONYcRAW, 64, 4, 0}, 431, 1403951870u},
      {{"panasonic", TFilterStatus::ImgRW2, 56, 4, 0}, 432, 3023417853u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Image.Name);
    uint32_t size = 0;
    const test::TFilterRun run = RunImage(c.Image, &size);
    EXPECT_EQ(run.Packed.size(), c.Packed);
    EXPECT_EQ(Fnv(run.Packed), c.Hash);
  }
}

TEST(CameraRawModels, TheRawModelsOptionBuildsBoth) {
  TCompressionFlags f;
  f.SetRAWMem(2);
  const TFilterParts parts = BuildFilterParts(f, mdInput);
  ASSERT_NE(parts.Model(TBlockModel::ARW), nullptr);
  ASSERT_NE(parts.Model(TBlockModel::RW2), nullptr);
  EXPECT_NE(parts.RW2Transform, nullptr);
  EXPECT_GE(parts.MemoryNeeded, TARWModel::MemoryNeeded(24) + TRW2Model::MemoryNeeded(24));
  EXPECT_GT(TARWModel::MemoryNeeded(24), uint64_t{1} << 24);
}

}  // namespace
}  // namespace tavo
