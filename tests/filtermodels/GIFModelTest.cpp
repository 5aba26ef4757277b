// SPDX-License-Identifier: MIT
// The GIF model: its string table, the decoder it runs in step with the coder (code
// sizes, growth, clears, the string being defined, interlaced rows, several frames on one
// screen), the ways a broken stream ends the block, and the contexts of one pixel worked
// out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filtermodels/GIFModel.h"
#include "modelling/HashTables.h"
#include "support/BlockModelDriver.h"
#include "support/GifFixtures.h"
#include "support/GroupMapProbe.h"

namespace tavo {
namespace {

using test::TBytes;
using test::TGifFrame;
using test::TLzwCode;

constexpr uint32_t kSize = 18;

// The record the parser and the filter hand the model for Frame on a screen of Width x
// Height (a global colour table and this background when Background >= 0).
TParseData BlockData(const TGifFrame& Frame, uint32_t Width, uint32_t Height, int32_t Background = -1,
                     uint32_t FrameNumber = 0) {
  TParseData d;
  d.GIF.Header = 1;
  d.GIF.Width = Width;
  d.GIF.Height = Height;
  d.GIF.BlockX = Frame.X;
  d.GIF.BlockY = Frame.Y;
  d.GIF.BlockWidth = Frame.Width;
  d.GIF.BlockHeight = Frame.Height;
  d.GIF.Interlaced = Frame.Interlaced;
  d.GIF.Background = Background >= 0 ? static_cast<uint32_t>(Background) + 256 : 0;
  d.GIF.Frame = FrameNumber;
  d.Info2 = Frame.MinSize;
  d.LittleEndian = true;
  return d;
}

// The block as the filter codes it: the frame's data without the code-size byte.
TBytes Block(const TGifFrame& Frame) {
  const TBytes d = Frame.Data();
  return TBytes(d.begin() + 1, d.end());
}

// Feeds Bytes from a fresh block start; returns the index of the byte the model ended the
// block on, or Bytes.size() when it did not.
size_t Feed(TGIFModel& m, test::TBlockModelDriver& d, const TBytes& Bytes) {
  d.Begin(m);
  for (size_t i = 0; i < Bytes.size(); ++i) {
    d.FeedByte(m, Bytes[i]);
    if (!m.fActive) return i;
  }
  return Bytes.size();
}

TBytes Screen(const TGIFModel& m, uint32_t Width, uint32_t X, uint32_t Y, uint32_t W, uint32_t H) {
  TBytes s;
  for (uint32_t r = 0; r < H; ++r)
    for (uint32_t c = 0; c < W; ++c) s.push_back(m.Pixels[((Y + r) * Width + X + c) & (TGIFModel::kPixels - 1)]);
  return s;
}

TBytes Noise(size_t n, uint32_t Bits, uint32_t Seed = 99) {
  TBytes v(n);
  uint32_t x = Seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>((x >> 16) & ((1u << Bits) - 1));
  }
  return v;
}

uint32_t WidestCode(const std::vector<TLzwCode>& Codes) {
  uint32_t w = 0;
  for (const TLzwCode& c : Codes) w = std::max(w, c.Width);
  return w;
}

// By hand: after a reset for code size 2 the free entry is 6. "1 1" becomes entry 6; its
// string without the first pixel is the single pixel 1. "1 1 1" (entry 7) drops its first
// pixel to "1 1", entry 6. Expanding 7 gives the pixels 1 1 1 and, per pixel, the code of
// the rest of the string: 7, 6, 1.
TEST(LZWDictionary, StringsKnowTheirRestAndRefuseWhatCannotBeAdded) {
  auto d = std::make_unique<TLZWDictionary>();
  d->Reset(2);
  EXPECT_EQ(d->Index, 6u);
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(d->Find(-1, s), static_cast<int32_t>(s));
  EXPECT_LT(d->Find(-1, 4), 0);
  d->AddItem(1, 1);
  d->AddItem(6, 1);
  EXPECT_EQ(d->Index, 8u);
  EXPECT_EQ(d->Find(1, 1), 6);
  EXPECT_EQ(d->Find(6, 1), 7);
  EXPECT_EQ(d->Dictionary[6].Child, 1);
  EXPECT_EQ(d->Dictionary[7].Child, 6);
  uint8_t pixels[4096] = {};
  int16_t codes[4096] = {};
  uint32_t len = 0;
  EXPECT_EQ(d->OutputEntry(7, pixels, codes, len), 1u);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 3), std::vector<int>({1, 1, 1}));
  EXPECT_EQ(std::vector<int>(codes, codes + 3), std::vector<int>({7, 6, 1}));
  // No previous string, and a full table, add nothing.
  d->AddItem(-1, 2);
  EXPECT_EQ(d->Index, 8u);
  d->Index = 4096;
  d->AddItem(3, 3);
  EXPECT_EQ(d->Index, 4096u);
  EXPECT_LT(d->Find(3, 3), 0);
}

// Whole images through the decoder: every minimum code size, the growth of the code
// width to 12 bits, a clear code sent some codes after the table filled, the string being
// defined (runs of one value), small sub-blocks. The screen must hold the image, and the
// block must end on its terminator.
TEST(GIFModel, DecodesImagesOntoTheScreen) {
  struct TCase {
    std::string Name;
    TGifFrame Frame;
    uint32_t Widest;  // of the codes written, to show the case tests what it says
  };
  std::vector<TCase> cases;
  for (uint32_t k = 2; k <= 8; ++k) {
    TGifFrame f;
    f.X = 3;
    f.Y = 2;
    f.Width = 7;
    f.Height = 5;
    f.MinSize = k;
    f.Pixels = Noise(35, k, k);
    cases.push_back({"code size " + std::to_string(k), f, 0});
  }
  TGifFrame grow;
  grow.Width = grow.Height = 64;
  grow.Pixels = Noise(64 * 64, 8);
  cases.push_back({"growth to 12 bits", grow, 12});
  TGifFrame full = grow;
  full.Width = 96;
  full.Pixels = Noise(96 * 64, 8, 5);
  full.Lzw.ClearAfterFull = 40;
  cases.push_back({"clear after the table filled", full, 12});
  TGifFrame runs;
  runs.Width = 16;
  runs.MinSize = 3;
  runs.Pixels = TBytes(64, 5);
  runs.Pixels[40] = 2;
  runs.SubBlockSize = 3;
  cases.push_back({"runs of one value, small sub-blocks", runs, 0});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGifFrame& f = c.Frame;
    const auto codes = test::LzwCodes(f.Stored(), f.MinSize, f.Lzw);
    if (c.Widest) {
      EXPECT_EQ(WidestCode(codes), c.Widest);
    }
    const uint32_t screenWidth = f.X + f.Width + 2, screenHeight = f.Y + f.Height + 1;
    TGIFModel m(kSize, 1);
    test::TBlockModelDriver d(BlockData(f, screenWidth, screenHeight));
    const TBytes block = Block(f);
    EXPECT_EQ(Feed(m, d, block), block.size() - 1) << "the terminator ends the block";
    EXPECT_TRUE(Screen(m, screenWidth, f.X, f.Y, f.Width, f.Height) == f.Image());
    EXPECT_TRUE(m.Done);
    EXPECT_EQ(d.Broken, "");
  }
  // A run of one value is sent as the code being defined, right after its first pixel.
  const auto codes = test::LzwCodes(TBytes(8, 5), 3);
  EXPECT_EQ(codes[2].Code, 10u);
}

// An interlaced image of 10 x 20 stores its rows as 0, 8, 16, 4, 12, 2, 6, 10, 14, 18,
// then the odd rows; each pixel here is its row's number, so a row placed anywhere else
// shows up on the screen.
TEST(GIFModel, InterlacedRowsLandInTheirPlaces) {
  EXPECT_EQ(test::InterlacedRows(20),
            std::vector<uint32_t>({0, 8, 16, 4, 12, 2, 6, 10, 14, 18, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
  TGifFrame f;
  f.Width = 10;
  f.Height = 20;
  f.Interlaced = true;
  f.MinSize = 5;
  for (uint32_t r = 0; r < 20; ++r)
    for (uint32_t c = 0; c < 10; ++c) f.Pixels.push_back(static_cast<uint8_t>(r));
  for (const uint32_t complexity : {0u, 1u}) {
    TGIFModel m(kSize, complexity);
    test::TBlockModelDriver d(BlockData(f, 10, 20));
    const TBytes block = Block(f);
    EXPECT_EQ(Feed(m, d, block), block.size() - 1);
    EXPECT_TRUE(Screen(m, 10, 0, 0, 10, 20) == f.Pixels);
  }
}

// Broken streams end the block on the byte that shows it. Minimum code size 8 (codes of 9
// bits, free entry 258 after the clear): the fourth code ends in bit 35, in data byte 4,
// which is block byte 5 behind the size byte.
TEST(GIFModel, BrokenStreamsEndTheBlockWhereTheyBreak) {
  struct TCase {
    const char* Name;
    std::vector<TLzwCode> Codes;
    uint32_t Width, Height;
    size_t EndsOn;
  };
  auto nine = [](std::initializer_list<uint32_t> Codes) {
    std::vector<TLzwCode> v;
    for (const uint32_t c : Codes) v.push_back({c, 9});
    return v;
  };
  const TCase cases[] = {
      // After 1 and 2 the next free entry is 259: 300 is not defined yet.
      {"code above the next free entry", nine({256, 1, 2, 300, 3, 3, 3, 257}), 8, 8, 5},
      // The code being defined, with no previous string to repeat.
      {"string being defined right after a clear", nine({256, 258, 1, 1, 257}), 8, 8, 3},
      {"string being defined at the block start", nine({258, 1, 1, 1, 257}), 8, 8, 2},
      // The end code finishes in data byte 4 of a sub-block of 10 bytes.
      {"end code before the sub-block's last byte", nine({256, 1, 2, 257, 0, 0, 0, 0, 0}), 8, 8, 5},
      // 2 x 2 pixels: 1, then "1 1", then "1 1 1" overflows the image inside the code.
      {"more pixels than the image holds", nine({256, 1, 258, 259, 257}), 2, 2, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGifFrame f;
    f.Width = c.Width;
    f.Height = c.Height;
    f.Codes = c.Codes;
    TGIFModel m(kSize, 0);
    test::TBlockModelDriver d(BlockData(f, c.Width, c.Height));
    EXPECT_EQ(Feed(m, d, Block(f)), c.EndsOn);
  }
  // A terminator straight away ends the block on its own byte.
  TGIFModel m(kSize, 0);
  TGifFrame f;
  test::TBlockModelDriver d(BlockData(f, 8, 4));
  EXPECT_EQ(Feed(m, d, {0, 0x2C}), 0u);
}

// Code size 3: a sub-block of one byte whose first code, 7, is above the next free entry
// (6). The block ends on the code's third bit, after its first two moved the map's slot
// pointers on by 2 and 4 (node 6, two bits into a group). Prepare may move the pointers
// left behind; the same bytes then start the next block, and after their first two code
// bits the pointers are returned.
template <class TPrepare>
std::pair<std::vector<uint64_t>, std::vector<uint64_t>> WalkIntoTheNextBlock(TGIFModel& m, TPrepare Prepare) {
  TGifFrame f;
  f.MinSize = 2;
  test::TBlockModelDriver d(BlockData(f, 8, 4));
  const TBytes bytes = {0x01, 0x07, 0x00};
  EXPECT_EQ(Feed(m, d, bytes), 1u);
  Prepare(m);
  const std::vector<uint64_t> left = test::SlotOffsets(m.ContextMap);
  d.Begin(m);
  d.FeedByte(m, bytes[0]);
  for (int k = 0; k < 2; ++k) {  // the data byte's bits, least significant first
    d.Globals.Prediction = d.PredictBit(m);
    EXPECT_TRUE(test::InsideTable(m.ContextMap)) << k;
    d.UpdateBit(m, (bytes[1] >> k) & 1);
  }
  EXPECT_TRUE(m.fActive);
  return {left, test::SlotOffsets(m.ContextMap)};
}

// The next image's first code uses the slots the map points at, and its bits step the
// pointers on from where the last block left them, across into the next slots (by 2 and
// 4 for the bits 1, 1). From the table's last byte the walk is carried round to its start.
TEST(GIFModel, ABlockEndedMidGroupIsFollowedInsideTheTable) {
  for (uint32_t complexity = 0; complexity < 2; ++complexity) {
    SCOPED_TRACE(complexity);
    TGIFModel m(kSize, complexity);
    const auto [left, then] = WalkIntoTheNextBlock(m, [](TGIFModel&) {});
    // The first image's first code had only the start-up slots: no context is set before
    // a code's first group is complete.
    const TGIFModel fresh(kSize, complexity);
    EXPECT_EQ(left, test::Plus(test::SlotOffsets(fresh.ContextMap), 2 + 4));
    EXPECT_EQ(then, test::Plus(left, 2 + 4));

    TGIFModel edge(kSize, complexity);
    const auto [last, carried] =
        WalkIntoTheNextBlock(edge, [](TGIFModel& Model) { test::ToTheLastNode(Model.ContextMap); });
    // The first step (2) reaches one byte past the end, carried round to 1; then 4.
    EXPECT_EQ(carried, std::vector<uint64_t>(carried.size(), 5));
  }
}

// The end code in the last byte of its sub-block: the block goes on; the padding bits
// are predicted by inputs of -2048, the size byte that follows by inputs of 2047, and the
// terminator ends the block after its eighth bit.
TEST(GIFModel, EndCodeInTheLastByteIsFollowedByPaddingAndTheTerminator) {
  TGifFrame f;
  f.MinSize = 2;
  f.Width = 2;
  f.Height = 1;
  // clear 4, 1, 2, end 5 at 3 bits: bits 0 0 1 | 1 0 0 | 0 1 0 | 1 0 1, so the end
  // code's last bit is bit 3 of the second byte.
  f.Codes = {{4, 3}, {1, 3}, {2, 3}, {5, 3}};
  const TBytes block = Block(f);
  ASSERT_EQ(block, TBytes({2, 0x8C, 0x0A, 0}));
  for (const uint32_t complexity : {0u, 1u}) {
    TGIFModel m(kSize, complexity);
    const int32_t n = complexity ? 21 : 11;
    test::TBlockModelDriver d(BlockData(f, 2, 1));
    d.Begin(m);
    // Coded bit k of a byte is its stored bit k (the filter reverses the bytes).
    auto bit = [&](uint32_t Byte, int k, int32_t Input, int32_t Inputs) {
      d.Globals.Prediction = d.PredictBit(m);
      EXPECT_EQ(static_cast<int32_t>(d.Inputs), Inputs) << "bit " << k;
      if (Input != 0) {
        EXPECT_EQ(d.Mixer.pInputs()[1], Input) << "bit " << k;
      }
      d.UpdateBit(m, (Byte >> k) & 1);
    };
    for (int k = 0; k < 8; ++k) bit(block[0], k, 2047, n);
    for (int k = 0; k < 8; ++k) bit(block[1], k, 0, 3 * n - 1);
    for (int k = 0; k < 4; ++k) bit(block[2], k, 0, 3 * n - 1);
    EXPECT_TRUE(m.Done);
    for (int k = 4; k < 8; ++k) bit(block[2], k, -2048, n);
    EXPECT_TRUE(m.fActive);
    EXPECT_EQ(m.InputCount(), static_cast<uint32_t>(3 * n - 1));
    for (int k = 0; k < 8; ++k) bit(block[3], k, 2047, n);
    EXPECT_FALSE(m.fActive);
    EXPECT_EQ(Screen(m, 2, 0, 0, 2, 1), TBytes({1, 2}));
  }
}

// Two frames on a 4 x 3 screen with a global colour table and background 5. Frame 0
// covers rows 0-1 with 0 1 2 3 / 3 2 1 0; row 2 keeps the background. Frame 1 covers rows
// 1-2 with 1 1 1 1 / 2 2 2 2 at minimum code size 2. Its first data byte 0x8C holds the
// clear code, the code 1 and two bits of the next code (the string being defined, 6).
// After the code 1 has placed its pixel at (0, 1), the next pixel is (1, 1); by hand:
//   W 1 (just placed)  WW 0 (x = 1)  NW 0  N 1  NE 2  NEE 3  NEEE 0 (x + 3 = 4)
//   NN NNE NNEE 0 (y < 2)  S 5 (the background below)
//   codes of NW, N, NE: -1 (cleared for the new frame)
//   dh = |1-0| + |1-0| + |2-1| = 3, dv = |1-0| + |1-0| + |2-0| = 4: Ctx = (1+1)/2 + 2/4 = 1
// and with BI 0, Code 0 (lc 1), CS 3, pCode 1, free entry 6 (2 above 2^2), grey 0, the
// last bit received 0 (bit 2 of the code 1), neither "1 1" (fW, fN) known yet:
TEST(GIFModel, SecondFrameSeesTheFirstAndOnePixelsContextsByHand) {
  TGifFrame first;
  first.Width = 4;
  first.Height = 2;
  first.MinSize = 2;
  first.Pixels = {0, 1, 2, 3, 3, 2, 1, 0};
  TGifFrame second = first;
  second.Y = 1;
  second.Pixels = {1, 1, 1, 1, 2, 2, 2, 2};

  TGIFModel m(kSize, 1);
  {
    test::TBlockModelDriver d(BlockData(first, 4, 3, 5, 0));
    Feed(m, d, Block(first));
    EXPECT_EQ(Screen(m, 4, 0, 0, 4, 3), TBytes({0, 1, 2, 3, 3, 2, 1, 0, 5, 5, 5, 5}));
  }
  test::TBlockModelDriver d(BlockData(second, 4, 3, 5, 1));
  const TBytes block = Block(second);
  ASSERT_EQ(block[1], 0x8C);
  TContextsSeen seen;
  m.Seen = &seen;
  d.Begin(m);
  d.FeedByte(m, block[0]);
  d.FeedByte(m, block[1]);

  const TGIFModel::TGIFContext& c = m.Context;
  EXPECT_EQ(std::vector<int>({c.W, c.WW, c.NW, c.N, c.NE, c.NEE, c.NEEE, c.NN, c.NNE, c.NNEE, c.S, c.Ctx}),
            std::vector<int>({1, 0, 0, 1, 2, 3, 0, 0, 0, 0, 5, 1}));
  EXPECT_EQ(std::vector<int>({c.cdNW, c.cdN, c.cdNE}), std::vector<int>({-1, -1, -1}));
  const uint32_t all = 0xFFFFFFFF;  // a code of -1 as a 32-bit value
  const std::vector<uint32_t> expected = {
      Hash(1, 1),            // K1: lc, N
      Hash(1, 1, 1),         // K2: 1, lc, W
      Hash(0, 1, 0),         // K3: 64 BI + T(6), pCode, fW
      Hash(2, 0, 0, 2),      // K4: 2, BI, T(3), NE
      2,                     // K5: (CS - BI + 1) div 2
      Hash(0, 0, all, 0),    // K6: BI, T(6), cdN, fN
      Hash(0, 1, all, all),  // K7: 4 BI + T(2), pCode + 2 fN, cdN, cdNE
      Hash(0, 1, 0),         // K8: BI, X div max(4 div 8, 1), T(4)
      Hash(0, 1, 0),         // K9: BI, (X + Y) div max(6 div 32, 1), T(5)
      Hash(16, 3, 0),        // K10: 16 [2 < 64] + BI, (X + 2 - Y) div 1, 0
      192,                   // K11: 64 CS + 2 BI + bit
      Hash(0, 0),            // K12: 32 BI + T(5), NN
      Hash(0, 1, 1, 0),      // K13: 64 BI + T(6), W, N, 2 fW + fN
      Hash(0, 0, 1, 2),      // K14: ILog2(0), 64 BI + T(6), W, NE
      Hash(0, 0, all),       // K15: BI, T(6), cdNW
      Hash(0, 1),            // K16: 2 BI, N
      64,                    // K17: 64 [2 < 128] + 4 BI + 0
      Hash(3, 0, 0, 3),      // K18: 3, BI, T(2), NEE
      Hash(0, 0, all),       // K19: BI, T(6), cdNE
      Hash(0, 0, 1),         // K20: BI, T(3), pCode
  };
  EXPECT_EQ(seen.Contexts, expected);

  // The next bit: BI 2, Code 2 (bits 0 1 of the code 6), Len 1. Weight sets 18 + 8 BI +
  // T(3) = 36; 1298 + 4 BI + ILog2(1) = 1306; 1938 + 128 (CS - BI) + pCode + 32 T(2) =
  // 2131. Selector 64 BI + 16 T(2) = 160.
  d.Globals.Prediction = d.PredictBit(m);
  EXPECT_EQ(std::vector<uint32_t>(d.Mixer.Contexts(), d.Mixer.Contexts() + 3), std::vector<uint32_t>({36, 1306, 2131}));
  EXPECT_EQ(d.LastSelector, 160u);
  EXPECT_EQ(d.Inputs, m.InputCount());

  // The rest of the frame: row 0 keeps the first frame's pixels.
  for (int k = 0; k < 8; ++k) {
    if (k > 0) d.Globals.Prediction = d.PredictBit(m);
    d.UpdateBit(m, (block[2] >> k) & 1);
  }
  for (size_t i = 3; i < block.size() && m.fActive; ++i) d.FeedByte(m, block[i]);
  EXPECT_EQ(Screen(m, 4, 0, 0, 4, 3), TBytes({0, 1, 2, 3, 1, 1, 1, 1, 2, 2, 2, 2}));
}

// What the model codes, it restores: images and broken streams, both complexities.
TEST(GIFModel, RoundTripsThroughTheBlockDriver) {
  TGifFrame noisy;
  noisy.Width = 40;
  noisy.Height = 30;
  noisy.Interlaced = true;
  noisy.Pixels = Noise(1200, 6);
  noisy.MinSize = 6;
  TGifFrame broken;
  broken.Codes = {{256, 9}, {1, 9}, {400, 9}, {7, 9}, {9, 9}};
  for (const TGifFrame* f : {&noisy, &broken}) {
    TBytes bytes = Block(*f);
    bytes.insert(bytes.end(), {0x2C, 0x21, 0x3B, 0x00, 0xFF});  // what follows the block
    for (const uint32_t complexity : {0u, 1u}) {
      const auto r = test::RoundTripBlock([&] { return std::make_unique<TGIFModel>(kSize, complexity); },
                                          BlockData(*f, f->Width, f->Height), bytes);
      EXPECT_TRUE(r.Restored == bytes);
      EXPECT_EQ(r.Broken, "");
    }
  }
}

}  // namespace
}  // namespace tavo
