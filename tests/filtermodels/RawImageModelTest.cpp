// SPDX-License-Identifier: MIT
// The raw image model: the neighbour offsets of the predefined colour filters and the
// contexts of one sample, worked out by hand; samples rebuilt from every bit layout;
// control bytes; blocks that follow blocks of another layout; and raw blocks through the
// filter in both directions, including descriptors the filter must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/RawDescriptor.h"
#include "filter/FilterParts.h"
#include "filter/FilterTransforms.h"
#include "filtermodels/RawImageModel.h"
#include "modelling/HashTables.h"
#include "support/BlockModelDriver.h"
#include "support/GroupMapProbe.h"
#include "support/ParseTrace.h"
#include "support/RawFixtures.h"

namespace tavo {
namespace {

using test::Descriptor;
using test::TRawLayout;

constexpr uint32_t kSize = 16;  // a small context map: the tests need no capacity

std::unique_ptr<TRawImageModel> NewModel() { return std::make_unique<TRawImageModel>(kSize, 0); }

TParseData RawBlock(uint32_t Info, uint32_t Width, uint32_t Height, uint32_t Size, uint32_t Info2 = 0) {
  TParseData d;
  d.Info = Info;
  d.Info2 = Info2;
  d.Width = Width;
  d.Height = Height;
  d.Size = Size;
  d.LittleEndian = (Info & raw::kLittleEndian) != 0;
  return d;
}

std::vector<uint16_t> Counting(uint32_t Count) {
  std::vector<uint16_t> s(Count);
  for (uint32_t i = 0; i < Count; ++i) s[i] = static_cast<uint16_t>(i + 1);
  return s;
}

// The 64 x 48 photograph of tests/data as RGB rows, top to bottom.
std::vector<uint8_t> PhotoRgb() {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/kodim01_crop_64x48.bmp", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> rgb(64 * 48 * 3);
  if (file.size() != 54 + rgb.size()) return {};
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      for (uint32_t c = 0; c < 3; ++c) rgb[(y * 64 + x) * 3 + c] = file[54 + ((47 - y) * 64 + x) * 3 + (2 - c)];
  return rgb;
}

// ---- Colour filters ----

// All 23 offsets of one cell, in the order WWW, WW, W, N, NW, NE, NWW, NEE, NN, NNE, NNW,
// NNEE, NNWW, NNN, p1, Wp1, Np1, NEp1, NWp1, p2, Wp2, Np2, NEp2, found by hand on the
// tables (table 1 is table 0 moved down one row, so its cell (1, 0) sees what table 0's
// cell (0, 0) sees).
TEST(RawImageModel, PredefinedColourFilterOffsets) {
  const struct {
    uint32_t Table, Y, X;
    int32_t Offsets[kRawNeighbours];
  } cases[] = {
      {0, 0, 0, {-5, -3, -2, -1, -4, 2, -7, 5, 0, 1, -2, 3, -3, 0, -1, -7, -3, 1, -5, -4, -10, -2, 0}},
      {1, 1, 0, {-5, -3, -2, -1, -4, 2, -7, 5, 0, 1, -2, 3, -3, 0, -1, -7, -3, 1, -5, -4, -10, -2, 0}},
      {2, 0, 0, {-4, -3, -1, 0, -1, 2, -3, 3, 1, 4, -2, 7, -5, 0, -2, -8, -5, 1, -11, -5, -11, -2, 4}},
  };
  for (const auto& c : cases) {
    TCFAInfo cfa;
    cfa.Width = cfa.Height = 6;
    std::copy_n(kPredefinedCfa[c.Table], kCfaCells, cfa.Pattern);
    BuildCFAOffsets(cfa);
    for (uint32_t n = 0; n < kRawNeighbours; ++n)
      EXPECT_EQ(cfa.Offsets[c.Y * 6 + c.X][n], c.Offsets[n]) << "table " << c.Table << " neighbour " << n;
  }
}

// The neighbours the model fetches for one sample, with every sample numbered by its
// position + 1: a predefined table (same-colour neighbours a table step away, N one row
// up), a 2 x 2 Bayer pattern (N two rows up in the same column, p1 to the left, p2 one
// row up) and a grey image (every neighbour adjacent; p1 = p2 = N with one channel).
TEST(RawImageModel, NeighboursOfOneSampleForEachColourFilter) {
  TRawLayout table2;
  table2.Bits = table2.Expected = 16;
  table2.Channels = 3;
  table2.Table = 2;
  TRawLayout grey;
  grey.Bits = grey.Expected = 16;
  const struct {
    const char* Name;
    uint32_t Info, Bits, Width, Pos;
    uint32_t Colour;
    uint16_t W, WW, WWW, N, NW, NE, NN, NNN, p1, Wp1, Np1, p2, Wp2, Np2;
  } cases[] = {
      {"table 2, cell (0, 0)",
       Descriptor(table2),
       16,
       12,
       78,
       1,
       78,
       76,
       75,
       67,
       66,
       69,
       56,
       43,
       77,
       71,
       62,
       74,
       68,
       65},
      {"bayer 0x0594C0BB", 0x0594C0BB, 12, 8, 52, 2, 51, 49, 47, 37, 35, 39, 21, 5, 52, 50, 36, 45, 43, 29},
      {"grey 16-bit", Descriptor(grey), 16, 5, 17, 0, 17, 16, 15, 13, 12, 14, 8, 3, 13, 17, 13, 13, 17, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> bytes = test::PackSamples(Counting(c.Pos), c.Bits, true);
    ASSERT_EQ(bytes.size() * 8, uint64_t{c.Pos} * c.Bits);
    auto model = NewModel();
    test::TBlockModelDriver driver(RawBlock(c.Info, c.Width, 10, 4096));
    driver.Begin(*model);
    for (uint8_t b : bytes) driver.FeedByte(*model, b);
    ASSERT_EQ(model->Pos, c.Pos);
    ASSERT_EQ(model->bitIndex, 0u);
    EXPECT_EQ(model->chnComp, c.Colour);
    const uint16_t* nb = model->Nb;
    EXPECT_EQ(nb[rnW], c.W);
    EXPECT_EQ(nb[rnWW], c.WW);
    EXPECT_EQ(nb[rnWWW], c.WWW);
    EXPECT_EQ(nb[rnN], c.N);
    EXPECT_EQ(nb[rnNW], c.NW);
    EXPECT_EQ(nb[rnNE], c.NE);
    EXPECT_EQ(nb[rnNN], c.NN);
    EXPECT_EQ(nb[rnNNN], c.NNN);
    EXPECT_EQ(nb[rnP1], c.p1);
    EXPECT_EQ(nb[rnWp1], c.Wp1);
    EXPECT_EQ(nb[rnNp1], c.Np1);
    EXPECT_EQ(nb[rnP2], c.p2);
    EXPECT_EQ(nb[rnWp2], c.Wp2);
    EXPECT_EQ(nb[rnNp2], c.Np2);
  }
}

// ---- One sample's contexts, by hand ----

// 12-bit big-endian grey samples, 4 per row:
//   1200 1210 1220 1230 / 1205 1215 1225 1235 / 1190 [1223] ...
// After the first four bits of sample 9 (row 2, column 1; 1223 = 0100 1100 0111): Code 4,
// dCode 1024, F = 12 + 3 - 12 = 3, G = 4. Neighbours: W 1190, WW 1235, WWW 1225, N 1215,
// NW 1205, NE 1225, NN 1210, NNN 0 (before the block); p1 = N. The median predictor:
// NW lies between W and N, so ctx = N + W - NW = 1200.
TEST(RawImageModel, ContextsOfOneSampleWorkedOutByHand) {
  const std::vector<uint16_t> samples = {1200, 1210, 1220, 1230, 1205, 1215, 1225, 1235, 1190, 1223, 1230, 1240};
  const std::vector<uint8_t> bytes = test::PackSamples(samples, 12, true);
  auto model = NewModel();
  TContextsSeen seen;
  model->Seen = &seen;
  test::TBlockModelDriver driver(RawBlock(0xBB, 4, 3, static_cast<uint32_t>(bytes.size())));
  driver.Begin(*model);
  for (size_t i = 0; i < 14; ++i) driver.FeedByte(*model, bytes[i]);

  EXPECT_EQ(model->Pos, 9u);
  EXPECT_EQ(model->bitIndex, 4u);
  EXPECT_EQ(model->Code, 4u);
  EXPECT_EQ(model->dCode, 1024u);
  EXPECT_EQ(model->ctx, 1200);
  // Set at the sample's first group: 8 * (1200 >> (10 - 5)).
  EXPECT_EQ(model->MapContext, 296u);
  const uint32_t q = 0x8000000 >> 3;  // Quant of a small positive difference: q + d / 8
  ASSERT_EQ(seen.Contexts.size(), TRawImageModel::kContexts);
  const uint32_t* c = seen.Contexts.data();
  // 3: known bits, bitIndex, colour, ctx scaled by 2^(ILog2(1200) - 2).
  EXPECT_EQ(c[2], Hash(4, 4, 0, (0x80000000u >> 8) + 4));
  // 7: p1 - dCode = 191, (N + NW) / 2 - dCode = 186, (W + NE) / 2 - dCode = 183.
  EXPECT_EQ(c[6], Hash(q + 23, q + 23, q + 22, 4));
  // 9: G + 16 * known bits, not hashed.
  EXPECT_EQ(c[8], 68u);
  // 10: NE + W - N = 1200 and 2N - NN = 1220 against dCode.
  EXPECT_EQ(c[9], Hash(q + 22, q + 24, 4));
  // 14: W, WW, WWW against dCode: 166, 211, 201.
  EXPECT_EQ(c[13], Hash(q + 20, q + 26, q + 25, 4));
  // 15: N, NN against dCode: 191, 186; NNN - dCode is negative and gives 0.
  EXPECT_EQ(c[14], Hash(q + 23, q + 23, 0, 4));

  // The next bit's weight sets: (4 * 4 + 0) * 16 + 1 + 3; (PackBits(1190 < 100, 1 < 2) +
  // 4) * 64 + 1; 4 + 64 * ((ILog2(1190) & 8) + 4); each after the ranges before it. The
  // refinement context: 128 * 1 + 16 * 4 + 4 + cell 0.
  driver.PredictBit(*model);
  EXPECT_EQ(driver.Mixer.Contexts()[0], 260u);
  EXPECT_EQ(driver.Mixer.Contexts()[1], 1028u + 321);
  EXPECT_EQ(driver.Mixer.Contexts()[2], 2052u + 772);
  EXPECT_EQ(driver.LastSelector, 196u);
  EXPECT_EQ(driver.Inputs, TRawImageModel::kSampleInputs);
}

// ---- Bit layouts ----

// The samples the model rebuilds equal those written, in every layout: packed widths,
// both bit orders (little-endian blocks reach the model bit-reversed, as the filter
// codes them), control bytes, and rows padded to a pitch.
TEST(RawImageModel, RebuildsTheSamplesOfEveryLayout) {
  const struct {
    const char* Name;
    uint32_t Bits;
    bool LittleEndian, Control;
  } cases[] = {
      {"12-bit packed", 12, false, false},
      {"16-bit big-endian", 16, false, false},
      {"16-bit little-endian", 16, true, false},
      {"12-bit little-endian", 12, true, false},
      {"14-bit", 14, false, false},
      {"5-bit little-endian", 5, true, false},
      {"12-bit with control bytes", 12, false, true},
      {"16-bit little-endian, control", 16, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawLayout l;
    l.Bits = l.Expected = c.Bits;
    l.LittleEndian = c.LittleEndian;
    l.Control = c.Control;
    const std::vector<uint16_t> samples = test::SmoothSamples(20, 10, c.Bits);
    const std::vector<uint8_t> bytes = test::PackSamples(samples, c.Bits, !c.LittleEndian, c.Control);
    auto model = NewModel();
    test::TBlockModelDriver driver(RawBlock(Descriptor(l), 20, 10, static_cast<uint32_t>(bytes.size())));
    driver.Begin(*model);
    for (uint8_t b : bytes) driver.FeedByte(*model, b);
    ASSERT_EQ(model->Pos, samples.size());
    EXPECT_EQ(model->Row, 10u);
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(model->Pixels[i], samples[i]) << "sample " << i;
    EXPECT_TRUE(driver.Broken.empty()) << driver.Broken;
  }
}

// With control bytes the 16th, 32nd and 48th bytes of the block carry no sample bits:
// their bits get the 16 neutral inputs only, every other byte the maps' inputs.
TEST(RawImageModel, ControlBytesAreSkipped) {
  TRawLayout l;
  l.Control = true;
  const std::vector<uint8_t> bytes = test::PackSamples(test::SmoothSamples(16, 4, 12), 12, true, true);
  ASSERT_GE(bytes.size(), 48u);
  auto model = NewModel();
  test::TBlockModelDriver driver(RawBlock(Descriptor(l), 16, 4, static_cast<uint32_t>(bytes.size())));
  driver.Begin(*model);
  for (size_t i = 0; i < 48; ++i) {
    const bool control = i % 16 == 15;
    uint32_t fewest = 999, most = 0;
    const uint32_t b = bytes[i];
    for (int k = 7; k >= 0; --k) {
      const uint32_t p = driver.PredictBit(*model);
      fewest = std::min(fewest, driver.Inputs);
      most = std::max(most, driver.Inputs);
      driver.Globals.Prediction = p;
      driver.UpdateBit(*model, (b >> k) & 1);
    }
    EXPECT_EQ(fewest, control ? 16u : TRawImageModel::kSampleInputs) << "byte " << i;
    EXPECT_EQ(most, fewest) << "byte " << i;
  }
}

// Blocks of different layouts through one model, as a stream holds them: a 14-bit block
// that ends inside a group of bits, then a 6 x 6 colour filter, then a 2 x 2 pattern (whose
// first bits still see the 6 x 6 cell), then hostile but sound descriptors: rows padded
// to a pitch, a sample range with its minimum above its maximum, a 4 x 4 pattern, 4-bit
// samples of 1 significant bit. Each round trip restores the block, no weight set
// reaches past the mixer, and no context is left part-way down its slot.
TEST(RawImageModel, BlocksOfChangingLayoutsRoundTrip) {
  TRawLayout b14;
  b14.Bits = b14.Expected = 14;
  TRawLayout t0;
  t0.Table = 0;
  t0.Channels = 3;
  TRawLayout bayer;
  bayer.CfaWidth = bayer.CfaHeight = 2;
  bayer.Channels = 3;
  bayer.Cells[0] = 0, bayer.Cells[1] = 1, bayer.Cells[2] = 1, bayer.Cells[3] = 2;
  TRawLayout wide = bayer;
  wide.CfaWidth = wide.CfaHeight = 4;
  wide.Channels = 4;
  wide.Cells[3] = 3;
  TRawLayout tiny;
  tiny.Bits = 4;
  tiny.Expected = 1;
  tiny.LittleEndian = true;
  tiny.Control = true;
  const struct {
    uint32_t Info, Width, Height, Info2, Pitch, Bits;
    size_t Cut;  // bytes dropped from the end
  } blocks[] = {
      {Descriptor(b14), 9, 5, 0, 0, 14, 0},  // 630 bits: the last byte ends 2 bits into a group
      {Descriptor(t0), 24, 12, 0, 0, 12, 0},  {Descriptor(bayer), 16, 8, 0, 0, 12, 0},
      {Descriptor(bayer), 7, 6, 0, 8, 12, 0}, {Descriptor(bayer), 10, 6, 0x00200900, 0, 12, 0},
      {Descriptor(wide), 12, 8, 0, 0, 12, 0}, {Descriptor(tiny), 13, 5, 0, 0, 4, 0},
  };
  auto encoder = NewModel(), decoder = NewModel();
  for (size_t i = 0; i < std::size(blocks); ++i) {
    const auto& b = blocks[i];
    SCOPED_TRACE("block " + std::to_string(i));
    std::vector<uint8_t> bytes = test::PackSamples(test::SmoothSamples(b.Width, b.Height, b.Bits, 3, uint32_t(i)),
                                                   b.Bits, (b.Info & raw::kLittleEndian) == 0);
    bytes.resize(bytes.size() - b.Cut);
    TParseData d = RawBlock(b.Info, b.Width, b.Height, static_cast<uint32_t>(bytes.size()), b.Info2);
    d.Stride = b.Pitch;
    test::TBlockModelDriver enc(d), dec(d);
    const std::vector<uint8_t> packed = enc.Encode(*encoder, bytes);
    EXPECT_EQ(dec.Decode(*decoder, packed, bytes.size()), bytes);
    EXPECT_TRUE(enc.Broken.empty()) << enc.Broken;
  }
}

// A block that ends inside a group of four bits leaves the context map's pointers part way
// down their slots, and the next block's first group steps them on, up to 28 data bytes
// into a 16-byte slot: past the bytes the lookups reach when the slot is the table's last
// (2^6 bytes here, four slots, so the last one is hit often). Blocks of 1 to 23 bytes of
// 14-bit samples end 2 or 6 bits into a group or on its end; every pointer must stay in
// the table's memory, and Farthest shows the case was reached. Such walks do not add up
// over blocks, however many in a row end inside a group: every block looks its contexts
// up by its fourth bit and is at least a byte long, so no pointer gets more than two
// groups' steps (14 + 14 bytes) past its lookup.
TEST(RawImageModel, ABlockEndedInsideAGroupKeepsTheNextBlockInTheTable) {
  constexpr uint32_t kTinyTable = 6;
  TRawLayout b14;
  b14.Bits = b14.Expected = 14;
  TRawImageModel m(kTinyTable, 0);
  const std::vector<uint8_t> noise = test::NoiseBytes(4000, 5);
  test::TSlotWalkWatch walk;
  size_t at = 0;
  // Then 100 blocks of 2, 3 and 6 bytes, which all end inside a group: each after the first
  // begins inside one.
  constexpr uint32_t kMidGroupSizes[] = {2, 3, 6};
  for (uint32_t block = 0; block < 400; ++block) {
    const uint32_t bytes = block < 300 ? 1 + block % 23 : kMidGroupSizes[block % 3];
    test::TBlockModelDriver d(RawBlock(Descriptor(b14), 9, 5, bytes));
    walk.BlockStarts(m.ContextMap);
    d.Begin(m);
    for (uint32_t k = 0; k < bytes; ++k) {
      const uint8_t b = noise[at++ % noise.size()];
      for (int j = 7; j >= 0; --j) {
        d.Globals.Prediction = d.PredictBit(m);
        d.UpdateBit(m, (b >> j) & 1);
        walk.Check(m.ContextMap);
      }
    }
  }
  EXPECT_GE(walk.LongestMidGroupRun, 99u);
  EXPECT_EQ(walk.Outside, 0u);
  EXPECT_GE(walk.Farthest, uint64_t{1} << kTinyTable);
  EXPECT_LE(walk.LongestWalk, 28u);
}

// Should a pointer ever stand on the table's last byte at a block's start (no sound walk
// takes it there, so it is put there), the next block's steps are carried round to the
// table's start before the map touches a byte past its end: the first step of 2 to one
// byte past the start, then 4 and 8 on from there.
TEST(RawImageModel, AWalkFromTheTablesLastByteIsCarriedRoundToItsStart) {
  TRawLayout b14;
  b14.Bits = b14.Expected = 14;
  TRawImageModel m(6, 0);
  test::TBlockModelDriver d(RawBlock(Descriptor(b14), 9, 5, 4));
  d.Begin(m);
  test::ToTheLastNode(m.ContextMap);
  const uint32_t n = m.ContextMap.nContexts;
  const uint64_t last = m.ContextMap.Table.Root.Bytes() - 1;
  const std::vector<uint64_t> want[] = {std::vector<uint64_t>(n, last), std::vector<uint64_t>(n, 1),
                                        std::vector<uint64_t>(n, 5), std::vector<uint64_t>(n, 13)};
  for (const std::vector<uint64_t>& w : want) {
    d.Globals.Prediction = d.PredictBit(m);
    EXPECT_EQ(test::SlotOffsets(m.ContextMap), w);
    d.UpdateBit(m, 1);
  }
}

// ---- Through the filter ----

TFilterPartsFactory RawParts(bool WithModel = true) {
  return [WithModel](const TCompressionFlags&, TIOMode Mode, TFilterPartsScope Scope) {
    TFilterParts parts;
    parts.Parsers.push_back(std::make_unique<test::TSignatureParser>());
    if (Scope == TFilterPartsScope::Parsers) return parts;
    if (WithModel) parts.Slot(TBlockModel::RAW).Model = NewModel();
    parts.EndianTransform = MakeBlockTransform<TEndianTransform>(Mode);
    return parts;
  };
}

TCompressionFlags RawFlags() {
  TCompressionFlags f = test::FilterTestFlags();
  f.SetRAWMem(1);
  return f;
}

std::vector<uint8_t> RawStream(const std::vector<uint8_t>& Block, uint32_t Width, uint32_t Height, uint32_t Info,
                               bool LittleEndian = false, uint32_t Info2 = 0) {
  std::vector<uint8_t> s = test::NoiseBytes(90, 7);
  const std::vector<uint8_t> h =
      test::RawBlockHeader(Width, Height, static_cast<uint32_t>(Block.size()), Info, Info2, LittleEndian);
  s.insert(s.end(), h.begin(), h.end());
  s.insert(s.end(), Block.begin(), Block.end());
  const std::vector<uint8_t> tail = test::NoiseBytes(70, 9);
  s.insert(s.end(), tail.begin(), tail.end());
  return s;
}

uint32_t RawBlocksCoded(const test::TFilterRun& Run) {
  uint32_t n = 0;
  for (const test::TCodedBlock& b : Run.Compressing.Blocks) n += b.Status == TFilterStatus::ImgRAW ? 1 : 0;
  return n;
}

// Sensor data made from the photograph (a 2 x 2 mosaic with noise) in each stored form:
// both directions parse alike, code one raw block and restore the stream. Little-endian
// samples reach the model through the filter's byte-order transform and cost what the
// big-endian ones cost; without the raw model the same streams cost more (on so small
// a block by some 7-10 %: tools/tavo-rawbench measures larger ones).
TEST(RawImageModel, SensorBlocksThroughTheFilter) {
  const std::vector<uint8_t> rgb = PhotoRgb();
  ASSERT_FALSE(rgb.empty());
  TRawLayout bayer12;
  bayer12.CfaWidth = bayer12.CfaHeight = 2;
  bayer12.Channels = 3;
  bayer12.Cells[0] = 0, bayer12.Cells[1] = 1, bayer12.Cells[2] = 1, bayer12.Cells[3] = 2;
  TRawLayout bayer16 = bayer12;
  bayer16.Bits = 16;
  bayer16.Expected = 14;
  TRawLayout le12 = bayer12, le16 = bayer16, control12 = bayer12;
  le12.LittleEndian = le16.LittleEndian = true;
  control12.Control = true;
  const std::vector<uint16_t> s12 = test::MosaicSamples(rgb, 64, 48, 12, 6);
  const std::vector<uint16_t> s14 = test::MosaicSamples(rgb, 64, 48, 14, 24);
  const struct {
    const char* Name;
    TRawLayout Layout;
    const std::vector<uint16_t>* Samples;
    const char* SameCostAs;  // another case whose model input is identical
  } cases[] = {
      {"12-bit packed big-endian", bayer12, &s12, nullptr},
      {"12-bit packed little-endian", le12, &s12, "12-bit packed big-endian"},
      {"16-bit big-endian", bayer16, &s14, nullptr},
      {"16-bit little-endian", le16, &s14, "16-bit big-endian"},
      {"12-bit with control bytes", control12, &s12, nullptr},
  };
  std::vector<std::pair<std::string, size_t>> sizes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t info = Descriptor(c.Layout);
    const std::vector<uint8_t> block =
        test::PackSamples(*c.Samples, c.Layout.Bits, !c.Layout.LittleEndian, c.Layout.Control);
    const std::vector<uint8_t> stream = RawStream(block, 64, 48, info, c.Layout.LittleEndian);
    const test::TFilterRun run = test::ExpectParsersInStep(stream, RawFlags(), RawParts());
    EXPECT_EQ(RawBlocksCoded(run), 1u);
    ASSERT_EQ(run.Compressing.Reports.size(), 1u);
    EXPECT_TRUE(run.Compressing.Reports[0].Accepted);
    const test::TFilterRun plain = test::RunThroughFilter(stream, RawFlags(), RawParts(false));
    EXPECT_EQ(RawBlocksCoded(plain), 0u);
    EXPECT_LT(run.Packed.size() * 100, plain.Packed.size() * 96)
        << run.Packed.size() << " bytes with the raw model, " << plain.Packed.size() << " without";
    for (const auto& [name, size] : sizes) {
      if (c.SameCostAs && name == c.SameCostAs) {
        EXPECT_NEAR(double(run.Packed.size()), double(size), double(size) * 0.01);
      }
    }
    sizes.emplace_back(c.Name, run.Packed.size());
  }
}

// The filter refuses, when the block is reported, every descriptor the model cannot
// serve: a predefined table other than 0-2, samples narrower than 4 bits, more
// significant bits than bits, a row of no samples. The bytes are then coded as they are.
TEST(RawImageModel, UnsoundDescriptorsAreRefusedAtReportTime) {
  TRawLayout sound;
  sound.Table = 2;
  TRawLayout table3 = sound, table255 = sound, bits3 = sound, wider = sound;
  table3.Table = 3;
  table255.Table = 255;
  bits3.Bits = bits3.Expected = 3;
  wider.Expected = 13;
  const struct {
    const char* Name;
    uint32_t Info, Width;
    bool Accepted;
  } cases[] = {
      {"sound", Descriptor(sound), 8, true},
      {"table 3", Descriptor(table3), 8, false},
      {"table 255", Descriptor(table255), 8, false},
      {"3-bit samples", Descriptor(bits3), 8, false},
      {"13 significant bits of 12", Descriptor(wider), 8, false},
      {"width 0", Descriptor(sound), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> block = test::PackSamples(test::SmoothSamples(8, 6, 12), 12, true);
    const test::TFilterRun run =
        test::ExpectParsersInStep(RawStream(block, c.Width, 6, c.Info), RawFlags(), RawParts());
    ASSERT_EQ(run.Compressing.Reports.size(), 1u);
    EXPECT_EQ(run.Compressing.Reports[0].Accepted, c.Accepted);
    EXPECT_EQ(RawBlocksCoded(run), c.Accepted ? 1u : 0u);
  }
}

// The production parts: a 16-bit PGM with only the raw models on, and a 16-bit PPM beside
// the image models (each in the middle of other bytes), are found by the PNM parser and
// coded by the raw image model, both directions in step.
TEST(RawImageModel, PnmSamplesWithTheProductionParts) {
  for (const auto& [name, images] : {std::pair{"golden/raw16.pgm", false}, std::pair{"golden/raw16.ppm", true}}) {
    SCOPED_TRACE(name);
    std::ifstream f(std::string(TAVO_TEST_DATA) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_GT(file.size(), 1000u);
    std::vector<uint8_t> stream = test::NoiseBytes(100, 3);
    stream.insert(stream.end(), file.begin(), file.end());
    stream.resize(stream.size() + 100, 0x55);
    TCompressionFlags flags = RawFlags();
    flags.SetImageMem(images ? 1 : 0);
    const test::TFilterRun run = test::ExpectParsersInStep(stream, flags, {}, test::PredictorForFilterTests());
    EXPECT_EQ(RawBlocksCoded(run), 1u);
  }
}

TEST(RawImageModel, DescriptorFields) {
  // The Bayer descriptor 0x0594C0BB: 12 of 12 bits, big-endian, four colours, a 2 x 2
  // pattern of colours 2, 1, 1, 0.
  constexpr uint32_t d = 0x0594C0BB;
  EXPECT_EQ(raw::Bps(d), 12u);
  EXPECT_EQ(raw::ExpectedBps(d), 12u);
  EXPECT_EQ(raw::Channels(d), 4u);
  EXPECT_EQ(raw::CfaWidth(d), 2u);
  EXPECT_EQ(raw::CfaHeight(d), 2u);
  EXPECT_EQ(raw::CfaCell(d, 0), 2u);
  EXPECT_EQ(raw::CfaCell(d, 1), 1u);
  EXPECT_EQ(raw::CfaCell(d, 2), 1u);
  EXPECT_EQ(raw::CfaCell(d, 3), 0u);
  // Info2 0 is the whole range of the sample width.
  EXPECT_EQ(raw::RangeMax(0, 12), 4095u);
  EXPECT_EQ(raw::RangeMin(0), 0u);
  EXPECT_EQ(raw::RangeMax(0x0FFF0010, 16), 0x0FFFu);
  EXPECT_EQ(raw::RangeMin(0x0FFF0010), 0x10u);
}

}  // namespace
}  // namespace tavo
