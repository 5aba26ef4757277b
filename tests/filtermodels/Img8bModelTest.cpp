// SPDX-License-Identifier: MIT
// The 8-bit image models: their input and context counts, the mirror table against a
// plain search, contexts of one pixel worked out by hand, padding, and round trips of
// synthetic images through the block driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img4bModel.h"
#include "filtermodels/Img8bGrayScaleModel.h"
#include "filtermodels/Img8bModel.h"
#include "support/BlockModelDriver.h"

namespace tavo {
namespace {

constexpr uint32_t kSize = 18;  // small context-map tables keep the tests quick

std::vector<uint8_t> Pixels(uint32_t Stride, uint32_t Height, const std::function<uint8_t(uint32_t, uint32_t)>& f) {
  std::vector<uint8_t> v(size_t{Stride} * Height);
  for (uint32_t r = 0; r < Height; ++r)
    for (uint32_t c = 0; c < Stride; ++c) v[size_t{r} * Stride + c] = f(r, c);
  return v;
}

// ---------------------------------------------------------------------------------------
// Counts

TEST(ImageModelCounts, InputsAndContextsPerModelAndComplexity) {
  struct TRow {
    const char* Model;
    uint32_t Complexity, Inputs, Contexts;
    std::function<std::unique_ptr<TFilterModel>()> Make;
  };
  const TParseData Data = test::ImageBlock(16, 16, 4, 100);
  const TRow Rows[] = {
      {"grey", 0, 25, 7, [] { return std::make_unique<TImg8bGrayScaleModel>(kSize, 0); }},
      {"grey", 1, 107, 15, [] { return std::make_unique<TImg8bGrayScaleModel>(kSize, 1); }},
      {"palette", 0, 21, 11, [] { return std::make_unique<TImg8bModel>(kSize, 0); }},
      {"palette", 1, 36, 26, [] { return std::make_unique<TImg8bModel>(kSize, 1); }},
      {"4-bit", 0, 9, 9, [] { return std::make_unique<TImg4bModel>(kSize, 0); }},
      {"4-bit", 1, 18, 18, [] { return std::make_unique<TImg4bModel>(kSize, 1); }},
      {"1-bit", 0, 14, 14, [] { return std::make_unique<TImg1bModel>(0); }},
      {"1-bit", 1, 23, 23, [] { return std::make_unique<TImg1bModel>(1); }},
  };
  for (const TRow& r : Rows) {
    SCOPED_TRACE(std::string(r.Model) + " complexity " + std::to_string(r.Complexity));
    auto m = r.Make();
    uint32_t Declared = 0, Contexts = 0;
    if (auto* g = dynamic_cast<TImg8bGrayScaleModel*>(m.get())) {
      Declared = g->InputCount(), Contexts = g->ContextCount();
      EXPECT_EQ(g->ContextMap.nContexts, Contexts);
      EXPECT_EQ(g->Maps.size(), r.Complexity ? 46u : 9u);
    } else if (auto* p = dynamic_cast<TImg8bModel*>(m.get())) {
      Declared = p->InputCount(), Contexts = p->ContextCount();
      EXPECT_EQ(p->ContextMap.nContexts, Contexts);
      EXPECT_EQ(p->Maps.size(), 5u);
    } else if (auto* f = dynamic_cast<TImg4bModel*>(m.get())) {
      Declared = f->InputCount(), Contexts = f->ContextCount();
      f->fWidth = Data.Info;
    } else if (auto* b = dynamic_cast<TImg1bModel*>(m.get())) {
      Declared = b->InputCount(), Contexts = b->ContextCount();
    }
    EXPECT_EQ(Declared, r.Inputs);
    EXPECT_EQ(Contexts, r.Contexts);
    // What Predict really adds, at every bit of a few bytes.
    test::TBlockModelDriver d(Data);
    d.Begin(*m);
    for (uint32_t i = 0; i < 40; ++i) {
      for (int k = 7; k >= 0; --k) {
        d.PredictBit(*m);
        ASSERT_EQ(d.Inputs, r.Inputs) << "byte " << i;
        d.UpdateBit(*m, (i * 37 >> k) & 1);
      }
    }
    EXPECT_TRUE(d.Broken.empty()) << d.Broken;
  }
}

// What each model says it needs covers the tables it allocates, and not by much more.
TEST(ImageModelCounts, MemoryNeededCoversTheTables) {
  struct TRow {
    const char* Model;
    uint32_t Complexity;
    uint64_t Needed;
    std::function<std::unique_ptr<TFilterModel>()> Make;
  };
  const TRow Rows[] = {
      {"grey", 0, TImg8bGrayScaleModel::MemoryNeeded(20, 0),
       [] { return std::make_unique<TImg8bGrayScaleModel>(20, 0); }},
      {"grey", 1, TImg8bGrayScaleModel::MemoryNeeded(20, 1),
       [] { return std::make_unique<TImg8bGrayScaleModel>(20, 1); }},
      {"palette", 0, TImg8bModel::MemoryNeeded(20, 0), [] { return std::make_unique<TImg8bModel>(20, 0); }},
      {"palette", 1, TImg8bModel::MemoryNeeded(20, 1), [] { return std::make_unique<TImg8bModel>(20, 1); }},
      {"4-bit", 0, TImg4bModel::MemoryNeeded(20, 0), [] { return std::make_unique<TImg4bModel>(20, 0); }},
      {"4-bit", 1, TImg4bModel::MemoryNeeded(20, 1), [] { return std::make_unique<TImg4bModel>(20, 1); }},
      {"1-bit", 0, TImg1bModel::MemoryNeeded(0), [] { return std::make_unique<TImg1bModel>(0); }},
      {"1-bit", 1, TImg1bModel::MemoryNeeded(1), [] { return std::make_unique<TImg1bModel>(1); }},
  };
  for (const TRow& r : Rows) {
    SCOPED_TRACE(std::string(r.Model) + " complexity " + std::to_string(r.Complexity));
    const uint64_t Before = TZeroedTable::LiveBytes();
    auto m = r.Make();
    const uint64_t Tables = TZeroedTable::LiveBytes() - Before;
    EXPECT_LE(Tables, r.Needed);
    EXPECT_GE(Tables, r.Needed / 10 * 9);
  }
}

// ---------------------------------------------------------------------------------------
// Mirror table

// The search written out as the design states it, quadratic when nothing matches.
std::vector<uint16_t> PlainJumps(const uint8_t* P, uint32_t Width) {
  std::vector<uint16_t> J(TMirrorIndex::kRowBytes, 0);
  const int32_t last = static_cast<int32_t>(std::min(Width - 1u, TMirrorIndex::kRowBytes - 1));
  auto Same = [P](int32_t a, int32_t b) { return (P[a] & 0xFE) == (P[b] & 0xFE); };
  int32_t j = last - 3, i = 0;
  while (i + 4 <= last) {
    int32_t Found = -1;
    for (int32_t k = j; k >= i + 4; --k)
      if (Same(k, i + 3) && Same(k + 1, i + 2) && Same(k + 2, i + 1) && Same(k + 3, i)) {
        Found = k;
        break;
      }
    if (Found >= 0) {
      const int32_t k = Found, len = (k + 2 - i) / 2;
      for (int32_t m = 0; m <= len; ++m) {
        if (m >= 4 && !Same(i + m, k + 3 - m)) break;
        J[k + 3 - m] = static_cast<uint16_t>(k - i - 2 * m + 3);
      }
      i = k + 3;
      j = k - 1;
    }
    i += 1;
    if (i > j) j = last - 3;
  }
  return J;
}

TEST(MirrorIndex, HandWorkedRow) {
  // 10 20 30 40 | 40 30 20 10: the right half mirrors the left; distances 1, 3, 5, 7.
  std::vector<uint8_t> Row(TMirrorIndex::kRowBytes, 127);
  const uint8_t Left[] = {10, 20, 30, 40, 41, 31, 21, 11};  // low bits are ignored
  std::copy(std::begin(Left), std::end(Left), Row.begin());
  std::vector<uint16_t> J(TMirrorIndex::kRowBytes, 99);
  TMirrorIndex Index;
  Index.BuildJumps(Row.data(), 8, J.data());
  const std::vector<uint16_t> Want = {0, 0, 0, 0, 1, 3, 5, 7};
  EXPECT_EQ(std::vector<uint16_t>(J.begin(), J.begin() + 8), Want);
  EXPECT_TRUE(std::all_of(J.begin() + 8, J.end(), [](uint16_t x) { return x == 0; }));
  // Too short for a run of four pairs: nothing.
  Index.BuildJumps(Row.data(), 4, J.data());
  EXPECT_TRUE(std::all_of(J.begin(), J.end(), [](uint16_t x) { return x == 0; }));
}

TEST(MirrorIndex, SameTableAsThePlainSearch) {
  struct TRow {
    const char* Kind;
    uint32_t Width;
    uint32_t Alphabet;  // random bytes drawn from this many values (times 2, plus a random low bit)
    bool Mirrored;      // each stretch followed by its mirror image
  };
  const TRow Rows[] = {
      {"random", 2500, 256, false},
      {"four values", 3000, 4, false},
      {"two values", 16384, 2, false},
      {"mirrored", 2000, 256, true},
      {"mirrored, few values", 1999, 3, true},
      {"wider than the table", 20000, 2, false},
      {"empty", 0, 2, false},
      {"one byte", 1, 2, false},
      {"five bytes", 5, 2, true},
  };
  std::mt19937 rng(17);
  TMirrorIndex Index;
  std::vector<uint16_t> J(TMirrorIndex::kRowBytes);
  for (const TRow& r : Rows) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(r.Kind) + " trial " + std::to_string(trial));
      std::vector<uint8_t> P(TMirrorIndex::kRowBytes);
      for (auto& b : P) b = static_cast<uint8_t>(2 * (rng() % r.Alphabet) + (rng() & 1));
      if (r.Mirrored) {
        for (uint32_t x = 0; x + 1 < P.size();) {
          const uint32_t n = 2 + rng() % 40;
          for (uint32_t m = 0; m < n && x + n + m < P.size(); ++m) P[x + n + m] = P[x + n - 1 - m] ^ (rng() & 1);
          x += 2 * n + rng() % 7;
        }
      }
      Index.BuildJumps(P.data(), r.Width, J.data());
      const std::vector<uint16_t> Want = PlainJumps(P.data(), r.Width);
      ASSERT_EQ(J, Want);
      if (r.Mirrored && r.Width > 100) {
        EXPECT_LT(std::count(J.begin(), J.end(), 0), static_cast<long>(J.size())) << "mirrored rows must find runs";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Contexts of one pixel, worked out by hand

// 8 x 3 grey image, pixel (r, c) = 40 + 16r + 3c; the rows above the block read 127.
// After 19 bytes the next pixel is (2, 3):
//   W 78  WW 75  WWW 72  N 65  NW 62  NWW 59  NE 68  NEE 71
//   NN 49  NNW 46  NNWW 43  NNE 52  NNEE 55  NNN 127
uint8_t Ramp(uint32_t r, uint32_t c) { return static_cast<uint8_t>(40 + 16 * r + 3 * c); }

TEST(Img8bGrayScaleModel, ContextsOfOnePixelByHand) {
  TImg8bGrayScaleModel m(kSize, 1);
  TContextsSeen Seen;
  m.Seen = &Seen;
  test::TBlockModelDriver d(test::ImageBlock(8, 8, 3, 1000));
  d.Begin(m);
  const auto Image = Pixels(8, 3, Ramp);
  for (uint32_t i = 0; i < 19; ++i) d.FeedByte(m, Image[i]);

  EXPECT_EQ(m.Col, 3u);
  EXPECT_EQ(m.Padding, 0u);
  struct TMap {
    uint32_t i;
    int32_t Want;
  };
  const TMap Maps[] = {
      {0, 156},   // 2 * clamp(78 + 65 - 62 into 62..78) + [65 < 62]
      {1, 157},   // 2 * clamp(65 + 68 - 52 into 65..78) + [52 < 68]
      {2, 175},   // Clip(3*65 - 3*49 + 127)
      {7, 146},   // (75 + 71) and 0x1FE, + [|75 - 71| > 16]
      {16, 96},   // (65 + 127) div 2
      {22, 81},   // Clip(78 + 65 - 62)
      {33, 73},   // Clip(B(11) 56 + 78 - B(12) 61)
      {34, 75},   // (78 + 72) div 2
      {36, 127},  // B(48), before the block
      {42, 127},  // B(32), before the block
      {45, 0},
  };
  for (const TMap& x : Maps) EXPECT_EQ(Seen.Maps.at(x.i), x.Want) << "M" << x.i;
  // The row above climbs steadily, so no mirror: K13 falls back to Col div (Width div 4).
  EXPECT_TRUE(std::all_of(m.Jumps.begin(), m.Jumps.end(), [](uint16_t x) { return x == 0; }));
  const uint32_t Keys[][2] = {
      {1, Hash(1, 5, 4, 1)},  // (78+8)>>4, (65+8)>>4, 3 div (8 div 4)
      {9, Hash(9, 68, 55)},   {10, Hash(10, 65, 49)}, {11, Hash(11, 78, 75)},
      {12, Hash(12, 62, 43)}, {13, Hash(13, 1)},      {14, Hash(14, 32, 15)},
  };
  for (const auto& k : Keys) EXPECT_EQ(Seen.Contexts.at(k[0]), k[1]) << "K" << k[0];

  d.PredictBit(m);
  const uint32_t* Sel = d.Mixer.Contexts();
  EXPECT_EQ(Sel[0], 195u);                   // 3 + 16*0b100 + (143 and 0x180)
  EXPECT_EQ(Sel[1], 512 + 831u);             // flags 1100111111
  EXPECT_EQ(Sel[2], 512 + 1025 + 5u);        // 1 + 4*[ILog2(434) > 6]
  EXPECT_EQ(Sel[3], 512 + 1025 + 2048u);     // 3 div 9
  EXPECT_EQ(d.LastSelector, 448 + 48 + 3u);  // 64*0b0111 + 8*ILog2(78) + 3 div 1
}

TEST(Img8bModel, ContextsOfOnePixelByHand) {
  TImg8bModel m(kSize, 1);
  TContextsSeen Seen;
  m.Seen = &Seen;
  test::TBlockModelDriver d(test::ImageBlock(8, 8, 3, 1000));
  d.Begin(m);
  const auto Image = Pixels(8, 3, Ramp);
  for (uint32_t i = 0; i < 19; ++i) d.FeedByte(m, Image[i]);

  const std::vector<int64_t> Maps = {156, 118, 104, 142, 130};  // 2W, 2NWW, 2NNE, 2NEE, 2N
  EXPECT_EQ(Seen.Maps, Maps);
  const uint32_t Keys[][2] = {
      // clamp(2*68 - 55 into 68..78) = 78 -> 39; clamp((195 + 234 - 136 + 1) div 4 = 73);
      // R = 8 or ILog2(75 div 3 + 1) = 12
      {0, Hash(21, 39, 73, 12)},
      {1, Hash(0, 78, 65)},
      {11, 130},               // direct 2N
      {17, 124},               // direct 2NW
      {20, Hash(15, 74, 77)},  // B(5), B(4): pixels (1, 6) and (1, 7)
      {21, 0},
      {25, Hash(20, 78, 72)},
  };
  for (const auto& k : Keys) EXPECT_EQ(Seen.Contexts.at(k[0]), k[1]) << "K" << k[0];

  d.PredictBit(m);
  const uint32_t* Sel = d.Mixer.Contexts();
  EXPECT_EQ(Sel[0], 5u);                  // 4*c0 + 3 div 2
  EXPECT_EQ(Sel[1], 1024 + 624u);         // 8*78 + 0
  EXPECT_EQ(Sel[2], 1024 + 2048 + 467u);  // flags 111010011
  EXPECT_EQ(d.LastSelector, 261u);        // 4*65 + [8 <= 12]
}

// An 8 x 5 image in a stride of 9 with varied bytes (no mirrored runs): every map and
// every context of both 8-bit models for a pixel of the last row (position 39) and for a
// padding byte (position 35), and for the pixel the weight sets that change within a
// byte, before each of its bits; each value follows the window update and its formula.
const std::vector<uint8_t> kVaried = {0,   97,  194, 50,  147, 3,   100, 197, 0,   203, 59,  156, 12,  109, 206,
                                      62,  159, 0,   165, 21,  118, 215, 71,  168, 24,  121, 0,   127, 224, 80,
                                      177, 33,  130, 227, 83,  0,   89,  186, 42,  139, 236, 92,  189, 45,  0};

struct TEveryContextCase {
  uint32_t Position, Padding;
  std::vector<int64_t> Maps;
  std::vector<uint32_t> Contexts;
  std::vector<uint32_t> SetA, SetB;  // weight sets SetIndex[0], [1] before each bit; empty: not checked
};

template <class TModel>
void CheckEveryContext(const TEveryContextCase& c, const uint32_t (&SetIndex)[2]) {
  SCOPED_TRACE(c.Position);
  TModel m(kSize, 1);
  TContextsSeen Seen;
  m.Seen = &Seen;
  test::TBlockModelDriver d(test::ImageBlock(9, 8, 5, 1000));
  d.Begin(m);
  for (uint32_t i = 0; i < c.Position; ++i) d.FeedByte(m, kVaried[i]);
  ASSERT_EQ(m.Padding, c.Padding);
  if constexpr (requires { m.Jumps; }) {
    ASSERT_TRUE(std::all_of(m.Jumps.begin(), m.Jumps.end(), [](uint16_t x) { return x == 0; }));
  }
  ASSERT_EQ(Seen.Maps.size(), c.Maps.size());
  for (size_t i = 0; i < c.Maps.size(); ++i) EXPECT_EQ(Seen.Maps[i], c.Maps[i]) << "M" << i;
  ASSERT_EQ(Seen.Contexts.size(), c.Contexts.size());
  for (size_t i = 0; i < c.Contexts.size(); ++i) EXPECT_EQ(Seen.Contexts[i], c.Contexts[i]) << "K" << i;
  for (size_t k = 0; k < c.SetA.size(); ++k) {
    d.PredictBit(m);
    EXPECT_EQ(d.Mixer.Contexts()[SetIndex[0]], c.SetA[k]) << "bit " << k;
    EXPECT_EQ(d.Mixer.Contexts()[SetIndex[1]], c.SetB[k]) << "bit " << k;
    d.UpdateBit(m, (kVaried[c.Position] >> (7 - k)) & 1);
  }
}

TEST(Img8bGrayScaleModel, EveryContextOfTwoBytes) {
  // Weight sets 0 and 2 change within a byte.
  const TEveryContextCase Cases[] = {
      {39,
       0,
       {278, 278, 0,   0, 139, 33,  255, 317, 67, 139, 139, 0,  69, 139, 139, 0, 94, 21, 0,   33, 0,   0,  139,
        0,   235, 101, 0, 200, 139, 0,   0,   33, 0,   169, 65, 20, 127, 139, 0, 0,  0,  139, 50, 148, 10, 0},
       {Hash(0, 177, 8), Hash(1, 3, 11, 1), Hash(2, 149, 8), Hash(3, 89, 1), Hash(4, 139, 0), Hash(5, 43, 81),
        Hash(6, 130), Hash(7, 47, 0), Hash(8, 33, 0), Hash(9, 33, 168), Hash(10, 177, 215), Hash(11, 42, 186),
        Hash(12, 80, 21), Hash(13, 1), Hash(14, 88, 1)},
       {227, 227, 227, 243, 243, 243, 243, 243},
       {1550, 1934, 2190, 2446, 2702, 2958, 3214, 3470}},
      {35,
       1,
       {1, 0,   0,  420, 0,  0, 0, 450, 146, 203, 0,   360, 0,  233, 0, 0,  0,   86,  0,   0,   0,   0,  0,
        0, 116, 85, 219, 15, 0, 0, 0,   0,   0,   180, 106, 89, 127, 0, 35, 180, 255, 233, 127, 169, 73, 0},
       {Hash(32, 0, 0), Hash(33, 5, 0, 4), Hash(34, 169, 16), Hash(35, 0, 0), Hash(36, 0, 0), Hash(37, 94, 132),
        Hash(38, 0), Hash(39, 0, 0), Hash(40, 53, 0), Hash(41, 127, 21), Hash(42, 0, 0), Hash(43, 83, 227),
        Hash(44, 121, 62), Hash(45, 4), Hash(46, 0, 0)},
       {},
       {}},
  };
  for (const auto& c : Cases) CheckEveryContext<TImg8bGrayScaleModel>(c, {0, 2});
}

TEST(Img8bModel, EveryContextOfTwoBytes) {
  // Weight sets 0 and 1 change within a byte.
  const TEveryContextCase Cases[] = {
      {39,
       0,
       {84, 448, 142, 260, 354},
       {Hash(21, 17, 148, 0),
        Hash(0, 42, 177),
        Hash(1, 177, 215),
        Hash(2, 42, 33),
        Hash(3, 42, 186),
        Hash(4, 33, 168),
        Hash(5, 80, 21),
        Hash(6, 42, 130),
        Hash(7, 33, 130),
        Hash(8, 71, 177),
        Hash(9, 80, 224),
        354,
        84,
        Hash(11, 5, 11, 5),
        66,
        Hash(12, 22, 13, 0),
        Hash(13, 42, 177, 80),
        160,
        260,
        Hash(14, 118, 215),
        Hash(15, 227, 83),
        0,
        Hash(16, 22, 30),
        Hash(17, 177, 12),
        Hash(18, 186, 215),
        Hash(20, 42, 89)},
       {5, 13, 25, 49, 97, 197, 393, 789},
       {1360, 1361, 1362, 1363, 1364, 1365, 1366, 1367}},
      {35,
       1,
       {167, 49, 331, 449, 1},
       {Hash(53, 112, 0, 0),
        Hash(32, 83, 0),
        Hash(33, 0, 0),
        Hash(34, 83, 127),
        Hash(35, 83, 227),
        Hash(36, 127, 21),
        Hash(37, 121, 62),
        Hash(38, 83, 224),
        Hash(39, 127, 224),
        Hash(40, 165, 0),
        Hash(41, 121, 24),
        1,
        167,
        Hash(43, 10, 14, 8),
        255,
        Hash(44, 0, 0, 0),
        Hash(45, 83, 0, 121),
        243,
        449,
        Hash(46, 159, 0),
        Hash(47, 80, 177),
        1,
        Hash(48, 0, 30),
        Hash(49, 0, 0),
        Hash(50, 227, 0),
        Hash(52, 83, 130)},
       {},
       {}},
  };
  for (const auto& c : Cases) CheckEveryContext<TImg8bModel>(c, {0, 1});
}

// R of the palette model's first context at its edges.
TEST(Img8bModel, FirstContextRatioEdges) {
  struct TRow {
    uint8_t WW, W;
    uint32_t R;
  };
  // R never reaches 8 through ILog2 alone: that needs min(W, WW) >= 255 one apart.
  const TRow Rows[] = {{90, 90, 0}, {254, 255, 15}, {255, 254, 7}, {10, 200, 8}, {200, 10, 0}, {100, 101, 14}};
  for (const TRow& r : Rows) {
    TImg8bModel m(kSize, 0);
    TContextsSeen Seen;
    m.Seen = &Seen;
    test::TBlockModelDriver d(test::ImageBlock(64, 64, 2, 0));
    d.Begin(m);
    d.FeedByte(m, r.WW);
    d.FeedByte(m, r.W);
    const int32_t W = r.W, NE = 127, NEE = 127;
    const uint32_t a = static_cast<uint32_t>((ClampToNeighbours(2 * NE - 127, W, NE, NEE) + 1) / 2);
    const uint32_t b = static_cast<uint32_t>(ClampToNeighbours((3 * 127 + 3 * W - 2 * NE + 1) / 4, W, 127, NE, NEE));
    EXPECT_EQ(Seen.Contexts.at(0), Hash(21, a, b, r.R)) << int(r.WW) << " " << int(r.W);
  }
}

// ---------------------------------------------------------------------------------------
// Mirror context and padding through the model

TEST(Img8bGrayScaleModel, MirroredRowGivesK13ThePartnerByte) {
  // Row 0 mirrors about its middle; in row 1, position 6 has its partner 5 back (position 1).
  const uint8_t Row0[] = {10, 20, 30, 40, 40, 30, 20, 10};
  const uint8_t Row1[] = {200, 201, 7, 9, 11, 13};
  TImg8bGrayScaleModel m(kSize, 1);
  TContextsSeen Seen;
  m.Seen = &Seen;
  test::TBlockModelDriver d(test::ImageBlock(8, 8, 2, 50));
  d.Begin(m);
  for (uint8_t b : Row0) d.FeedByte(m, b);
  EXPECT_EQ(std::vector<uint16_t>(m.Jumps.begin(), m.Jumps.begin() + 8),
            (std::vector<uint16_t>{0, 0, 0, 0, 1, 3, 5, 7}));
  for (uint8_t b : Row1) d.FeedByte(m, b);
  ASSERT_EQ(m.Col, 6u);
  EXPECT_EQ(Seen.Contexts.at(13), Hash(13, 201 + 256)) << "B(5) is position 1 of the current row";
  // Left half: no mirror entry, the position bucket 3 div 2.
  TImg8bGrayScaleModel m2(kSize, 1);
  m2.Seen = &Seen;
  d.Begin(m2);
  for (uint8_t b : Row0) d.FeedByte(m2, b);
  for (int i = 0; i < 3; ++i) d.FeedByte(m2, Row1[i]);
  EXPECT_EQ(Seen.Contexts.at(13), Hash(13, 1));
}

TEST(Img8bModels, PaddingBytesMoveSeedsAndSelections) {
  // Width 5 in a stride of 8: positions 5, 6, 7 of every row are padding.
  const TParseData Data = test::ImageBlock(8, 5, 3, 0);
  TImg8bGrayScaleModel g(kSize, 1);
  TImg8bModel p(kSize, 1);
  TContextsSeen SeenG, SeenP;
  g.Seen = &SeenG;
  p.Seen = &SeenP;
  test::TBlockModelDriver dg(Data), dp(Data);
  dg.Begin(g);
  dp.Begin(p);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 9);
    for (int k = 7; k >= 0; --k) {
      dg.PredictBit(g);
      dp.PredictBit(p);
      if (k == 7 && i > 0) {
        const uint32_t Pad = (i % 8) >= 5 ? 1 : 0;
        ASSERT_EQ(g.Padding, Pad) << "byte " << i;
        ASSERT_EQ(p.Padding, Pad) << "byte " << i;
        EXPECT_EQ(dg.Mixer.Contexts()[1] - 512 == 1024, Pad == 1) << "byte " << i;
        EXPECT_EQ(dp.Mixer.Contexts()[2] - 3072 == 512, Pad == 1) << "byte " << i;
        EXPECT_EQ(SeenP.Contexts.at(21), Pad);
        EXPECT_EQ(SeenP.Contexts.at(11), 2u * p.Image.N + Pad);
        EXPECT_EQ(SeenG.Contexts.at(10), Hash(32 * Pad + 10, g.Image.N, g.Image.NN));
      }
      dg.UpdateBit(g, (b >> k) & 1);
      dp.UpdateBit(p, (b >> k) & 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Round trips

struct TImageCase {
  const char* Name;
  uint32_t Stride, Width, Height;
  std::function<uint8_t(uint32_t, uint32_t)> Pixel;
};

std::vector<TImageCase> SyntheticImages() {
  auto Noise = [](uint32_t r, uint32_t c) { return static_cast<uint8_t>((r * 2654435761u ^ c * 40503u) >> 7); };
  return {
      {"gradient", 48, 48, 32, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(r * 3 + c * 2); }},
      {"noise", 32, 32, 16, Noise},
      {"flat", 24, 24, 24, [](uint32_t, uint32_t) { return uint8_t{77}; }},
      {"padded", 52, 49, 20,
       [](uint32_t r, uint32_t c) { return c >= 49 ? uint8_t{0} : static_cast<uint8_t>((r + c) * 5 / 3); }},
      {"mirrored", 60, 60, 16,
       [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(std::min(c, 59 - c) * 4 + r); }},
      {"1x1", 1, 1, 1, [](uint32_t, uint32_t) { return uint8_t{200}; }},
      {"one column", 1, 1, 200, [](uint32_t r, uint32_t) { return static_cast<uint8_t>(r / 3); }},
      // Longer than the row buffers: one full row and the start of the next (grey model
      // at complexity 0 only, to keep the suite quick under sanitizers).
      {"very wide", 16400, 16400, 2, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>((c / 5) ^ (r * 3)); }},
  };
}

TEST(Img8bModels, RoundTripsOfSyntheticImages) {
  for (const TImageCase& c : SyntheticImages()) {
    auto Bytes = Pixels(c.Stride, c.Height, c.Pixel);
    const bool Wide = c.Stride > 4096;
    if (Wide) Bytes.resize(c.Stride + 40);
    const TParseData Data = test::ImageBlock(c.Stride, c.Width, c.Height, 4096);
    for (uint32_t Cx = 0; Cx < (Wide ? 1u : 2u); ++Cx) {
      SCOPED_TRACE(std::string(c.Name) + " complexity " + std::to_string(Cx));
      const auto g =
          test::RoundTripBlock([Cx] { return std::make_unique<TImg8bGrayScaleModel>(kSize, Cx); }, Data, Bytes);
      EXPECT_EQ(g.Restored, Bytes);
      EXPECT_TRUE(g.Broken.empty()) << g.Broken;
      if (Wide) continue;  // the palette model keeps no row buffers
      const auto p = test::RoundTripBlock([Cx] { return std::make_unique<TImg8bModel>(kSize, Cx); }, Data, Bytes);
      EXPECT_EQ(p.Restored, Bytes);
      EXPECT_TRUE(p.Broken.empty()) << p.Broken;
      if (std::string(c.Name) == "gradient" || std::string(c.Name) == "flat") {
        EXPECT_LT(g.Packed.size(), Bytes.size() / 8);
        EXPECT_LT(p.Packed.size(), Bytes.size() / 4);
      }
    }
  }
}

// Two blocks in a row through the same models: the second starts from Reset with the
// tables the first trained, and decodes the same way.
TEST(Img8bModels, SecondBlockAfterReset) {
  const auto A = Pixels(24, 10, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(r * 7 + c); });
  const auto B = Pixels(16, 12, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(250 - r - 2 * c); });
  const TParseData DA = test::ImageBlock(24, 22, 10, 0), DB = test::ImageBlock(16, 16, 12, 500);
  TImg8bGrayScaleModel Enc(kSize, 1), Dec(kSize, 1);
  test::TBlockModelDriver ea(DA), eb(DB), da(DA), db(DB);
  const auto PA = ea.Encode(Enc, A);
  const auto PB = eb.Encode(Enc, B);
  EXPECT_EQ(da.Decode(Dec, PA, A.size()), A);
  EXPECT_EQ(db.Decode(Dec, PB, B.size()), B);
}

// Stride 0 never reaches a model (the filter refuses such blocks): debug builds stop at
// the assertion, release builds code on without leaving the mixer's budget. Width 0 is
// safe in both.
TEST(ImageModelsDeathTest, StrideZeroAssertsWidthZeroCodes) {
  const std::vector<uint8_t> Bytes(24, 0x5A);
  std::vector<std::function<std::unique_ptr<TFilterModel>()>> Makers = {
      [] { return std::make_unique<TImg8bGrayScaleModel>(kSize, 1); },
      [] { return std::make_unique<TImg8bModel>(kSize, 1); },
      [] {
        auto m = std::make_unique<TImg4bModel>(kSize, 1);
        m->fWidth = 0;
        return m;
      },
      [] { return std::make_unique<TImg1bModel>(1); },
  };
  for (size_t i = 0; i < Makers.size(); ++i) {
    SCOPED_TRACE(i);
    const auto w0 = test::RoundTripBlock(Makers[i], test::ImageBlock(4, 0, 6, 0), Bytes);
    EXPECT_EQ(w0.Restored, Bytes);
    EXPECT_TRUE(w0.Broken.empty()) << w0.Broken;
    EXPECT_DEBUG_DEATH(
        {
          const auto s0 = test::RoundTripBlock(Makers[i], test::ImageBlock(0, 8, 3, 0), Bytes);
          EXPECT_EQ(s0.Restored, Bytes);
          EXPECT_TRUE(s0.Broken.empty()) << s0.Broken;
        },
        "stride of 0");
  }
}

}  // namespace
}  // namespace tavo
