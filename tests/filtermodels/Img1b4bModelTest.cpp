// SPDX-License-Identifier: MIT
// The 1-bit and 4-bit image models: contexts of one pixel worked out by hand, padding of
// a 1-bit row whose width is not a multiple of 8, the 4-bit run counter, and round trips
// of synthetic images through the block driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img4bModel.h"
#include "support/BlockModelDriver.h"

namespace tavo {
namespace {

constexpr uint32_t kSize = 18;

std::unique_ptr<TImg4bModel> Make4b(uint32_t Complexity, uint32_t Stride) {
  auto m = std::make_unique<TImg4bModel>(kSize, Complexity);
  m->fWidth = Stride;  // as the filter does before each block
  return m;
}

void FeedBits(test::TBlockModelDriver& d, TFilterModel& m, std::initializer_list<uint32_t> Bits) {
  for (uint32_t b : Bits) {
    d.Globals.Prediction = d.PredictBit(m);
    d.UpdateBit(m, b);
  }
}

// ---------------------------------------------------------------------------------------
// 4-bit model

// 8 x 3 pixels, 4 bytes a row: 12 34 56 78 / 9A BC DE F0 / 13 57 9B DF; rows above read
// 7 (the ring holds 0x77). After byte 9's high nibble (5) the next pixel is (2, 3):
//   W 5  WW 3  WWW 1  N 12  NW 11  NWW 10  NE 13  NEE 14
//   NN 4  NNW 3  NNWW 2  NNE 5  NNEE 6  NNN 7
// Col 1, Line 2; W differs from WW, so Run 0 and prvColor = WW = 3.
TEST(Img4bModel, ContextsOfOnePixelByHand) {
  const std::vector<uint8_t> Image = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x13, 0x57, 0x9B, 0xDF};
  auto m = Make4b(1, 4);
  TContextsSeen Seen;
  m->Seen = &Seen;
  test::TBlockModelDriver d(test::ImageBlock(4, 8, 3, 1000), 0x77);
  d.Begin(*m);
  for (uint32_t i = 0; i < 9; ++i) d.FeedByte(*m, Image[i]);
  FeedBits(d, *m, {0, 1, 0, 1});  // the high nibble of 0x57, not yet in the ring

  const TImageContext& I = m->Image;
  EXPECT_EQ(
      std::vector<int>({I.W, I.WW, I.WWW, I.N, I.NW, I.NWW, I.NE, I.NEE, I.NN, I.NNW, I.NNWW, I.NNE, I.NNEE, I.NNN}),
      std::vector<int>({5, 3, 1, 12, 11, 10, 13, 14, 4, 3, 2, 5, 6, 7}));
  EXPECT_EQ(m->Col, 1u);
  EXPECT_EQ(m->Line, 2u);
  EXPECT_EQ(m->Padding, 0u);
  EXPECT_EQ(m->Run, 0u);
  EXPECT_EQ(m->prvColor, 3u);
  EXPECT_EQ(m->px, 1u);
  EXPECT_EQ(m->Index, 18u);
  const uint32_t Keys[][2] = {
      {0, Hash(0, 12, 13, 5)},  {4, Hash(4, 14, 5)}, {5, Hash(5, 16 * 11 + 5, 16 * 4 + 12, 13)},
      {8, Hash(8, 12, 0)},       // Col div 8
      {12, Hash(12, 13, 0)},     // (Col + Line) div 32
      {13, Hash(13, 12, 4, 1)},  // Col div max(1, 4 div 8)
      {14, Hash(14, 5, 0, 3)},  {16, Hash(16, 12)},
  };
  for (const auto& k : Keys) EXPECT_EQ(Seen.Contexts.at(k[0]), k[1]) << "K" << k[0];

  d.PredictBit(*m);
  const uint32_t* Sel = d.Mixer.Contexts();
  EXPECT_EQ(Sel[0], 24u);            // 2N
  EXPECT_EQ(Sel[1], 32 + 32u);       // 32 px + 2 ((2 * 1) div 4)
  EXPECT_EQ(Sel[2], 32 + 512 + 0u);  // 2 ((2 * 1) div 4)
  EXPECT_EQ(d.LastSelector, 120u);   // flags 1111000
}

// Run counts pixels equal to their left neighbour, restarting with every row (both
// nibbles of a row's first byte), and saturates at 4095.
TEST(Img4bModel, RunRestartsAtRowsAndSaturates) {
  auto m = Make4b(0, 4);
  test::TBlockModelDriver d(test::ImageBlock(4, 8, 2, 0), 0x77);
  d.Begin(*m);
  std::vector<uint32_t> Runs, Prv;
  for (uint32_t i = 0; i < 5; ++i) {
    for (int k = 7; k >= 0; --k) {
      d.Globals.Prediction = d.PredictBit(*m);
      d.UpdateBit(*m, (0x33 >> k) & 1);
      if (k == 4 || k == 0) Runs.push_back(m->Run);
    }
  }
  EXPECT_EQ(Runs, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 0, 0, 1}));
  EXPECT_EQ(m->prvColor, 3u);

  auto w = Make4b(0, 2100);
  test::TBlockModelDriver dw(test::ImageBlock(2100, 4200, 1, 0), 0x77);
  dw.Begin(*w);
  for (uint32_t i = 0; i < 2060; ++i) dw.FeedByte(*w, 0x99);
  EXPECT_EQ(w->Run, 4095u);
  EXPECT_TRUE(dw.Broken.empty()) << dw.Broken;
}

// ---------------------------------------------------------------------------------------
// 1-bit model

// 12 x 3 pixels in 2 bytes a row: A5 3C / 0F F0 / 81 7E; the ring holds 0xCC. After the
// first three bits (1, 0, 0) of byte 4, worked out bit by bit:
//   r0 ends ...11110000 100 (byte 3, then 1 0 0)
//   r1 ends 00111100 00001111 111 = 0x1E07F
//   r2 ends 11001100 10100101 001 = 0x66529
//   r3 ends 11001100 11001100 110: bit 7 is 0
TEST(Img1bModel, ContextsOfOnePixelByHand) {
  const std::vector<uint8_t> Image = {0xA5, 0x3C, 0x0F, 0xF0, 0x81, 0x7E};
  TImg1bModel m(0);
  test::TBlockModelDriver d(test::ImageBlock(2, 12, 3, 1000), 0xCC);
  d.Begin(m);
  for (uint32_t i = 0; i < 4; ++i) d.FeedByte(m, Image[i]);
  FeedBits(d, m, {1, 0, 0});

  EXPECT_EQ(m.Row[0] & 0x7FF, 0x784u);
  EXPECT_EQ(m.Row[1] & 0x7FFFF, 0x1E07Fu);
  EXPECT_EQ(m.Row[2] & 0x7FFFF, 0x66529u);
  EXPECT_EQ(m.Row[3] & 0x7FFFF, 0x66666u);
  EXPECT_EQ(m.Padding, 0u);
  EXPECT_EQ(m.Line, 2u);
  EXPECT_EQ(m.Ctx, 264u);  // 4 * (0 | 2 | 0x40 | 0) + 0 + 0
  const uint32_t Want[][2] = {{0, 0x84}, {2, 0x230}, {3, 0x384}, {5, 0x814}, {13, 0x400000}};
  for (const auto& c : Want) EXPECT_EQ(m.Contexts[c[0]], c[1]) << "C" << c[0];

  d.PredictBit(m);
  const uint32_t* Sel = d.Mixer.Contexts();
  EXPECT_EQ(Sel[0], 24u);          // 2 c0, c0 = 0b1100
  EXPECT_EQ(Sel[1], 512 + 126u);   // 2 ((r1 >> 1) and 0xFF)
  EXPECT_EQ(Sel[2], 1024 + 448u);  // 2 ((r1 >> 8) and 0xFF)
  EXPECT_EQ(d.LastSelector, 264u);
}

// Width 12 in rows of 2 bytes: pixels 12..15, the last four bits of every second byte,
// are padding; Padding enters Ctx and all three weight-set selections.
TEST(Img1bModel, WidthNotAMultipleOfEight) {
  TImg1bModel m(1);
  test::TBlockModelDriver d(test::ImageBlock(2, 12, 4, 0), 0xCC);
  d.Begin(m);
  uint32_t Previous = 0;  // Padding of the pixel coded last, which the selections use
  for (uint32_t i = 0; i < 6; ++i) {
    for (int k = 7; k >= 0; --k) {
      const uint32_t Bit = ((0x5A + 17 * i) >> k) & 1;
      d.Globals.Prediction = d.PredictBit(m);
      for (int s = 0; s < 3; ++s) EXPECT_EQ(d.Mixer.Contexts()[s] % 2, Previous) << "byte " << i << " bit " << k;
      d.UpdateBit(m, Bit);
      const uint32_t Pixel = 8 * (i % 2) + (7 - k);  // of the pixel just coded
      Previous = Pixel >= 12 ? 1 : 0;
      ASSERT_EQ(m.Padding, Previous) << "byte " << i << " pixel " << Pixel;
      ASSERT_EQ(m.Ctx & 3, 2 * Previous + Bit);
    }
  }
  EXPECT_TRUE(d.Broken.empty()) << d.Broken;
}

// ---------------------------------------------------------------------------------------
// Two blocks through one model

// The per-image state a 4-bit model predicts from: its window, run, colours and position.
std::vector<int64_t> ImageState(const TImg4bModel& m) {
  const TImageContext& I = m.Image;
  return {I.W,   I.WW,   I.WWW,  I.N,   I.NW,  I.NWW, I.NE,  I.NEE,  I.NN,      I.NNW,     I.NNE,
          I.NNN, I.NNWW, I.NNEE, I.Ctx, m.Run, m.px,  m.Col, m.Line, m.Padding, m.prvColor};
}

std::vector<int64_t> ImageState(const TImg1bModel& m) {
  return {m.Row[0], m.Row[1], m.Row[2], m.Row[3], m.Ctx, m.Padding, m.Line};
}

// A model that coded a first block, stopped where the next position is padding, codes a
// second block. Reset clears only the window and the run state, so the first nibble (4-bit) or
// pixel (1-bit) is still predicted with the previous block's Padding; from the first
// update on, every context, weight set and selector equals a fresh model's. Only the
// learnt tables differ, which shows in the predictions.
template <class TModel, class TMake>
void SecondBlockMatchesAFreshModel(TMake Make, uint32_t StaleBits, const TParseData& FirstData,
                                   const std::vector<uint8_t>& First, const TParseData& SecondData,
                                   const std::vector<uint8_t>& Second, uint8_t Fill) {
  std::unique_ptr<TModel> used = Make(FirstData.Info), fresh = Make(SecondData.Info);
  TContextsSeen seenUsed, seenFresh;
  if constexpr (requires { used->Seen; }) {
    used->Seen = &seenUsed;
    fresh->Seen = &seenFresh;
  }
  test::TBlockModelDriver du(FirstData, Fill), df(SecondData, Fill);
  du.Begin(*used);
  for (uint8_t b : First) du.FeedByte(*used, b);
  ASSERT_EQ(used->Padding, 1u) << "the first block ends with Padding set";

  du.Data = SecondData;
  if constexpr (requires { used->fWidth; }) used->fWidth = SecondData.Info;  // as the filter does
  du.Begin(*used);
  df.Begin(*fresh);
  uint32_t bit = 0, differing = 0;
  for (size_t i = 0; i < Second.size(); ++i) {
    for (int k = 7; k >= 0; --k, ++bit) {
      SCOPED_TRACE("byte " + std::to_string(i) + " bit " + std::to_string(7 - k));
      const uint32_t pu = du.PredictBit(*used), pf = df.PredictBit(*fresh);
      differing += pu != pf ? 1 : 0;
      if (bit < StaleBits) {
        EXPECT_EQ(used->Padding, 1u);
        EXPECT_EQ(fresh->Padding, 0u);
        EXPECT_EQ(du.Mixer.Contexts()[1] % 2, 1u);
      } else {
        ASSERT_EQ(ImageState(*used), ImageState(*fresh));
        for (int s = 0; s < 3; ++s) ASSERT_EQ(du.Mixer.Contexts()[s], df.Mixer.Contexts()[s]) << "set " << s;
        ASSERT_EQ(du.LastSelector, df.LastSelector);
        ASSERT_EQ(seenUsed.Contexts, seenFresh.Contexts);
      }
      du.Globals.Prediction = pu;
      df.Globals.Prediction = pf;
      du.UpdateBit(*used, (Second[i] >> k) & 1);
      df.UpdateBit(*fresh, (Second[i] >> k) & 1);
    }
  }
  EXPECT_GT(differing, 0u) << "the tables learnt in the first block are kept";
}

TEST(Img4bModel, SecondBlockMatchesAFreshModel) {
  // 8 pixels in a stride of 5; the first block stops after its first row of pixels, so
  // that the next position is padding.
  const std::vector<uint8_t> Image = {0x12, 0x34, 0x56, 0x78, 0x00, 0x9A, 0xBC, 0xDE,
                                      0xF0, 0x00, 0x13, 0x57, 0x9B, 0xDF, 0x00};
  SecondBlockMatchesAFreshModel<TImg4bModel>([](uint32_t Stride) { return Make4b(1, Stride); }, 4,
                                             test::ImageBlock(5, 8, 3, 0), {Image.begin(), Image.begin() + 4},
                                             test::ImageBlock(5, 8, 3, 1000), Image, 0x77);
}

TEST(Img1bModel, SecondBlockMatchesAFreshModel) {
  // 12 pixels in 2 bytes a row (the last four pixels are padding); the first block is the
  // first row.
  const std::vector<uint8_t> Image = {0xA5, 0x3C, 0x0F, 0xF0, 0x81, 0x7E};
  SecondBlockMatchesAFreshModel<TImg1bModel>([](uint32_t) { return std::make_unique<TImg1bModel>(1); }, 1,
                                             test::ImageBlock(2, 12, 3, 0), {Image.begin(), Image.begin() + 2},
                                             test::ImageBlock(2, 12, 3, 1000), Image, 0xCC);
}

// ---------------------------------------------------------------------------------------
// Round trips

struct TCase {
  const char* Name;
  uint32_t Stride, Width, Height;  // Width in pixels
  std::function<uint8_t(uint32_t, uint32_t)> Byte;
};

std::vector<uint8_t> Bytes(const TCase& c) {
  std::vector<uint8_t> v(size_t{c.Stride} * c.Height);
  for (uint32_t r = 0; r < c.Height; ++r)
    for (uint32_t x = 0; x < c.Stride; ++x) v[size_t{r} * c.Stride + x] = c.Byte(r, x);
  return v;
}

TEST(Img4bModel, RoundTripsOfSyntheticImages) {
  auto Noise = [](uint32_t r, uint32_t c) { return static_cast<uint8_t>((r * 2654435761u ^ c * 40503u) >> 9); };
  const TCase Cases[] = {
      {"gradient", 40, 80, 40,
       [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(((r + 2 * c) / 9 % 16) * 17); }},
      {"noise", 32, 64, 16, Noise},
      {"flat", 32, 64, 32, [](uint32_t, uint32_t) { return uint8_t{0x44}; }},
      {"padded", 12, 21, 30, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>(c < 11 ? (r / 4) * 0x11 : 0); }},
      {"1x1", 1, 1, 1, [](uint32_t, uint32_t) { return uint8_t{0xA0}; }},
      {"very wide", 9000, 18000, 1, [](uint32_t, uint32_t c) { return static_cast<uint8_t>((c / 7) * 0x11); }},
  };
  for (const TCase& c : Cases) {
    const auto b = Bytes(c);
    for (uint32_t Cx = 0; Cx < 2; ++Cx) {
      SCOPED_TRACE(std::string(c.Name) + " complexity " + std::to_string(Cx));
      const uint32_t S = c.Stride;
      const auto r =
          test::RoundTripBlock([Cx, S] { return Make4b(Cx, S); }, test::ImageBlock(S, c.Width, c.Height, 77), b, 0x77);
      EXPECT_EQ(r.Restored, b);
      EXPECT_TRUE(r.Broken.empty()) << r.Broken;
      if (std::string(c.Name) == "flat") {
        EXPECT_LT(r.Packed.size(), b.size() / 8);
      }
    }
  }
}

TEST(Img1bModel, RoundTripsOfSyntheticImages) {
  auto Noise = [](uint32_t r, uint32_t c) { return static_cast<uint8_t>((r * 2654435761u ^ c * 40503u) >> 11); };
  const TCase Cases[] = {
      {"stripes", 8, 64, 64, [](uint32_t r, uint32_t) { return static_cast<uint8_t>(r % 8 < 4 ? 0xFF : 0x00); }},
      {"checks", 6, 45, 40, [](uint32_t r, uint32_t c) { return static_cast<uint8_t>((r / 3 + c) % 2 ? 0xF0 : 0x0F); }},
      {"noise", 10, 80, 20, Noise},
      {"flat", 16, 128, 24, [](uint32_t, uint32_t) { return uint8_t{0}; }},
      {"1x1", 1, 1, 1, [](uint32_t, uint32_t) { return uint8_t{0x80}; }},
      {"very wide", 6000, 48000, 1, [](uint32_t, uint32_t c) { return static_cast<uint8_t>(c % 9 < 4 ? 0x0F : 0xFF); }},
  };
  for (const TCase& c : Cases) {
    const auto b = Bytes(c);
    for (uint32_t Cx = 0; Cx < 2; ++Cx) {
      SCOPED_TRACE(std::string(c.Name) + " complexity " + std::to_string(Cx));
      const auto r = test::RoundTripBlock([Cx] { return std::make_unique<TImg1bModel>(Cx); },
                                          test::ImageBlock(c.Stride, c.Width, c.Height, 9), b, 0xCC);
      EXPECT_EQ(r.Restored, b);
      EXPECT_TRUE(r.Broken.empty()) << r.Broken;
      if (std::string(c.Name) == "stripes" || std::string(c.Name) == "flat") {
        EXPECT_LT(r.Packed.size(), b.size() / 8);
      }
    }
  }
}

}  // namespace
}  // namespace tavo
