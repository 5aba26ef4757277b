// SPDX-License-Identifier: MIT
// The JPEG model: its block set-up, the lockstep decoder on hand-built scans (a DC and an
// AC code, a zero run, restart markers, stuffing, the end-of-image marker), contexts of
// one coefficient worked out by hand, hostile scans that must end the block without
// reading outside any table, and libjpeg files of every sampling pattern through the real
// jobs, where a correct decoder follows each scan to its end-of-image marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "filter/FilterParts.h"
#include "filter/JPEGParser.h"
#include "filtermodels/JPEGModel.h"
#include "modelling/HashTables.h"
#include "support/BlockModelDriver.h"
#include "support/GroupMapProbe.h"
#include "support/JPEGFixtures.h"
#include "support/ParseTrace.h"

namespace tavo::test {
namespace {

constexpr uint32_t kSize = 16;  // small tables: the tests look at decoding, not at learning

// A grey 8x8 image (one block per MCU) with the standard tables and every quantizer 2.
TParseData GreyBlock(uint32_t Width = 8, uint16_t Restart = 0) {
  TParseData d;
  TJPEGImage& J = d.JPG;
  J.SOFComponents[0][0] = 1;
  J.SOFComponents[0][1] = 0x11;
  J.Nf = J.Ns = 1;
  J.MCUSize = 1;
  J.hMax = 1;
  J.Width = static_cast<uint16_t>(Width);
  J.Height = 8;
  J.RestartInterval = Restart;
  for (uint8_t& q : J.QuantTable[0]) q = 1;
  TJPEGParser::InstallStandardTables(J.Huffman);
  return d;
}

// The model's own inputs of the last prediction (after the driver's constant).
std::vector<int16_t> ModelInputs(const TBlockModelDriver& D) {
  const int16_t* p = D.Mixer.pInputs();
  return {p + 1, p + 1 + D.Inputs};
}

// Codes Count bits of Byte from bit From (7: the most significant) down.
void FeedBits(TBlockModelDriver& D, TFilterModel& M, uint8_t Byte, int Count, int From = 7) {
  for (int k = From; k > From - Count; --k) {
    D.Globals.Prediction = D.PredictBit(M);
    D.UpdateBit(M, (Byte >> k) & 1);
  }
}

struct TSetUpCase {
  const char* Name;
  std::vector<uint32_t> Color;
  std::vector<uint8_t> Factors;  // per frame component
  std::vector<int32_t> Last, BlockW, BlockN;
};

TEST(JPEGModel, BlockSetUpOfSubsampledLayouts) {
  // 40 pixels wide: X = 3 MCUs per row when hMax is 2.
  const int32_t X = 3;
  const TSetUpCase cases[] = {
      {"4:2:0",
       {0, 0, 0, 0, 1, 2},
       {0x22, 0x11, 0x11},
       {192, 64, 64, 64, 384, 384},
       {320, 64, 320, 64, 384, 384},
       {384 * X - 128, 384 * X - 128, 128, 128, 384 * X, 384 * X}},
      // Worked out by hand: the left neighbour of the first luma block is the second one
      // of the MCU before (192 back); V = 1 leaves the rows alone.
      {"4:2:2", {0, 0, 1, 2}, {0x21, 0x11, 0x11}, {192, 64, 256, 256}, {192, 64, 256, 256}, {768, 768, 768, 768}},
  };
  for (const TSetUpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParseData d;
    TJPEGImage& J = d.JPG;
    J.MCUSize = static_cast<int32_t>(c.Color.size());
    J.Nf = J.Ns = 3;
    J.hMax = 2;
    J.Width = 40;
    for (size_t k = 0; k < c.Color.size(); ++k) J.Color[k] = c.Color[k];
    for (size_t k = 0; k < 3; ++k) J.SOFComponents[k][1] = c.Factors[k];
    TJPEGModel m(kSize, 0);
    TBlockModelDriver D(d);
    D.Begin(m);
    FeedBits(D, m, 0, 1);
    for (size_t k = 0; k < c.Color.size(); ++k) {
      EXPECT_EQ(m.last[k], c.Last[k]) << k;
      EXPECT_EQ(m.blockW[k], c.BlockW[k]) << k;
      EXPECT_EQ(m.blockN[k], c.BlockN[k]) << k;
    }
    EXPECT_EQ(D.Data.JPG.Width, X);
    EXPECT_EQ(D.Data.JPG.MCUSize, 64 * J.MCUSize);
  }
}

// DC +5 ("100" "101"), AC 1 ("00" "1"), end of block ("1010"), three padding ones.
constexpr uint8_t kBlock[2] = {0x94, 0xD7};

TEST(JPEGModel, ContextsOfTheFirstACCodeWorkedOutByHand) {
  TJPEGModel m(kSize, 1);
  TBlockModelDriver D(GreyBlock());
  D.Begin(m);
  FeedBits(D, m, kBlock[0], 6);  // the DC code and its three extra bits
  // DC: diff 5, size 3; its summary byte (5 + 1023) >> 3 = 128.
  EXPECT_EQ(m.cBuffer2[0], 5);
  EXPECT_EQ(m.cBuffer[0], 128);
  EXPECT_EQ(m.MCUPos, 1u);
  EXPECT_EQ(m.ssum, 3u);
  // Border sums: y = 5 * Q 2 = 10, weight 185 for row and column 0.
  EXPECT_EQ(m.sumU[0], -1850);
  EXPECT_EQ(m.sumV[0], -1850);
  // Left border: g = -1850 div 393 = -4, S = -ILog(41) = -85; both: -925 div 393 = -2,
  // S = -ILog(21) = -70; top border at zig-zag 2: -85, beyond |0| + 5, so 640 * 2 and
  // 64 * 2 (|-85 div 40| = 2 > 1); both borders: -3700 div 370 = -10, S = -ILog(101) = -106.
  // The first row and column then replace [0], [1] and [2] by 1.
  const int32_t expected[7] = {1, 1, 1, -10, -2, -1, 128};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(m.adv_pred[k], expected[k]) << k;
  // W: S((5 * 2) div 2) div 10 = ILog(51) div 10 = 9; the others lie outside the block.
  EXPECT_EQ(m.Neighbours.W, 9);
  EXPECT_EQ(m.Neighbours.N, 127);
  EXPECT_EQ(m.Neighbours.NW, 127);
  EXPECT_EQ(m.Neighbours.RS_W, 128);
  // A new code: hc = 2 (luma) | 4, hc2 = 2, coef 1.
  EXPECT_EQ(m.hc, 6u);
  EXPECT_EQ(m.hc2, 2u);
  EXPECT_EQ(m.coef, 1u);
  EXPECT_EQ(m.hbCount, 0u);
  // C1 (hc >> 2, coef, adv_pred[1]), C2 (0, hc >> 2, coef, ssum div 8), C3 (64 * (16 + 8
  // + 2 + 1), ...), C4 (hc >> 1, 16 ILog2(0 + 1) + 3, W, N); the frame map's one context.
  EXPECT_EQ(m.ContextMap.Contexts[0], ContextHash(Hash(1, 1, 1), 0));
  EXPECT_EQ(m.ContextMap.Contexts[1], ContextHash(Hash(0, 1, 1, 0), 1));
  EXPECT_EQ(m.ContextMap.Contexts[2], ContextHash(Hash(1728, 1, 1, 0), 2));
  EXPECT_EQ(m.ContextMap.Contexts[3], ContextHash(Hash(3, 3, 9, 127), 3));
  EXPECT_EQ(m.MJPEGMap.Contexts[0], ContextHash(Hash(1, 0, 0, 1), 0));

  // The AC code: value 1, summary 16 + ((4 * 1) >> 1 AND 3) + 12; then end of block.
  FeedBits(D, m, kBlock[0], 2, 1);
  FeedBits(D, m, kBlock[1], 8);
  EXPECT_EQ(m.cBuffer2[1], 1);
  EXPECT_EQ(m.cBuffer[1], 30);
  EXPECT_EQ(m.bufPos, 64u);
  EXPECT_EQ(m.ZeroCount[0][0], 62);
  EXPECT_EQ(m.ZeroCount[0][1], 62);
  EXPECT_EQ(m.row, 1u);
  EXPECT_TRUE(m.fActive);
}

TEST(JPEGModel, TheFrameMapJoinsFromTheSecondBlocksSecondBit) {
  // Inside a code: three inputs per context and one more, then the frame map's four, or
  // a single zero for the first block of a stream and the first bit of the second (its
  // set-up, which counts the block, runs after that bit).
  for (uint32_t complexity = 0; complexity < 2; ++complexity) {
    TJPEGModel m(kSize, complexity);
    const uint32_t maps = 3 * (10 + 13 * complexity) + 1;
    TBlockModelDriver D(GreyBlock());
    std::vector<uint32_t> seen;
    for (int block = 0; block < 2; ++block) {
      D.Data = GreyBlock();  // each block comes with a fresh record (the set-up rewrites it)
      D.Begin(m);
      for (int k = 7; k >= 6; --k) {
        D.Globals.Prediction = D.PredictBit(m);
        seen.push_back(D.Inputs);
        EXPECT_EQ(D.Inputs, m.InputCount());
        D.UpdateBit(m, (kBlock[0] >> k) & 1);
      }
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{maps + 1, maps + 1, maps + 1, maps + 4})) << complexity;
  }
}

// A block that ends one bit into a bit group: DC +1 ("010" and one extra bit), then zero
// runs of 16 (ZRL, "11111111001") from positions 1, 17 and 33; the fourth would leave the
// block and ends it on its last bit, after ten of its bits (one into a group) have moved
// the maps' slot pointers. No byte is FF.
const std::vector<uint8_t> kEndsMidGroup = {0x5F, 0xF3, 0xFE, 0x7F, 0xCF, 0xF9};

// Runs a block that ends mid-group, then starts the next; Prepare may move the pointers
// left behind. Returns the maps' slot offsets left by the first block and after the
// second block's first two bits (0 and 1), checking that they stay in their tables.
struct TWalk {
  std::vector<uint64_t> Left, Frame, Then, FrameThen;
};
template <class TPrepare>
TWalk WalkIntoTheNextBlock(TJPEGModel& m, TPrepare Prepare) {
  TBlockModelDriver D(GreyBlock());
  D.Begin(m);
  for (size_t i = 0; i + 1 < kEndsMidGroup.size(); ++i) FeedBits(D, m, kEndsMidGroup[i], 8);
  FeedBits(D, m, kEndsMidGroup.back(), 7);
  EXPECT_TRUE(m.fActive);
  FeedBits(D, m, kEndsMidGroup.back(), 1, 0);
  EXPECT_FALSE(m.fActive);
  Prepare(m);
  TWalk w{SlotOffsets(m.ContextMap), SlotOffsets(m.MJPEGMap), {}, {}};
  D.Data = GreyBlock();
  D.Begin(m);
  for (int k = 7; k >= 6; --k) {
    D.Globals.Prediction = D.PredictBit(m);
    EXPECT_TRUE(InsideTable(m.ContextMap) && InsideTable(m.MJPEGMap)) << k;
    D.UpdateBit(m, (0x5F >> k) & 1);
  }
  w.Then = SlotOffsets(m.ContextMap);
  w.FrameThen = SlotOffsets(m.MJPEGMap);
  EXPECT_TRUE(m.fActive);
  return w;
}

// The next block counts its group bits from 0 (its Reset) and steps the pointers on from
// where the last block left them, across into the next slots: the bit 0 by 1, the bit 1
// after it by 4. From the table's last byte the walk is carried round to its start.
TEST(JPEGModel, ABlockEndedMidGroupIsFollowedInsideTheTables) {
  for (uint32_t complexity = 0; complexity < 2; ++complexity) {
    SCOPED_TRACE(complexity);
    TJPEGModel m(kSize, complexity);
    const TWalk w = WalkIntoTheNextBlock(m, [](TJPEGModel&) {});
    for (const uint64_t o : w.Left) EXPECT_EQ(o % 8, 2u) << "node 1: one bit into a group";
    EXPECT_EQ(w.Then, Plus(w.Left, 1 + 4));
    EXPECT_EQ(w.FrameThen, Plus(w.Frame, 1 + 4));

    TJPEGModel edge(kSize, complexity);
    const TWalk e = WalkIntoTheNextBlock(edge, [](TJPEGModel& Model) {
      ToTheLastNode(Model.ContextMap);
      ToTheLastNode(Model.MJPEGMap);
    });
    // The first step (1) reaches one past the end, carried round to 0; then 4.
    EXPECT_EQ(e.Then, std::vector<uint64_t>(e.Then.size(), 4));
    EXPECT_EQ(e.FrameThen, std::vector<uint64_t>{4});
  }
}

TEST(JPEGModel, ZeroRunEndOfImageAndStuffing) {
  // DC +5, ZRL ("11111111001"), AC 1 at zig-zag 17, end of block; then FF 00 inside the
  // next block's DC code, more ones, and the end-of-image marker.
  const std::vector<uint8_t> scan = {0x97, 0xFC, 0x9A, 0xFF, 0x00, 0xFF, 0xD9};
  TJPEGModel m(kSize, 0);
  TBlockModelDriver D(GreyBlock(16));
  D.Begin(m);
  for (size_t i = 0; i < 3; ++i) D.FeedByte(m, scan[i]);
  const uint8_t run[16] = {0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x90, 0x80,
                           0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x0C};
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(m.cBuffer[1 + k], run[k]) << k;
    EXPECT_EQ(m.cBuffer2[1 + k], 0) << k;
  }
  EXPECT_EQ(m.cBuffer2[17], 1);
  EXPECT_EQ(m.bufPos, 64u);
  EXPECT_EQ(m.MCUPos, 0u);  // the next MCU, the second of the row
  EXPECT_EQ(m.column, 1u);

  D.FeedByte(m, scan[3]);  // FF: eight ones of the next DC code
  const uint32_t bits = m.Huff.Bits;
  EXPECT_EQ(bits, 8u);
  for (int k = 7; k >= 0; --k) {  // the stuffed zero: predicted outright, not decoded
    D.Globals.Prediction = D.PredictBit(m);
    EXPECT_EQ(D.Inputs, 11u);
    for (int16_t v : ModelInputs(D)) EXPECT_EQ(v, -2048);
    D.UpdateBit(m, 0);
  }
  EXPECT_EQ(m.Huff.Bits, bits);
  D.FeedByte(m, scan[5]);
  EXPECT_TRUE(m.fActive);
  FeedBits(D, m, scan[6], 7);
  EXPECT_TRUE(m.fActive);  // the marker takes effect with its last bit
  FeedBits(D, m, scan[6], 1, 0);
  EXPECT_FALSE(m.fActive);
  D.Globals.Prediction = D.PredictBit(m);
  for (int16_t v : ModelInputs(D)) EXPECT_EQ(v, 0);
}

TEST(JPEGModel, RestartMarkersArePredictedAndResetTheDecoder) {
  // One block per MCU and a restart after every MCU: the padding ones and FF are
  // predicted at 2047, the marker code bit by bit from D0, D1, ...
  TJPEGModel m(kSize, 0);
  TBlockModelDriver D(GreyBlock(8, 1));
  D.Begin(m);
  for (uint8_t marker = 0xD0; marker < 0xD3; ++marker) {
    SCOPED_TRACE(static_cast<int>(marker));
    FeedBits(D, m, kBlock[0], 8);
    FeedBits(D, m, kBlock[1], 5);  // the end-of-block code completes the MCU
    EXPECT_EQ(m.MCUCount, 1u);
    EXPECT_EQ(m.MCUPos, 0u);
    for (int k = 2; k >= 0; --k) {  // padding
      D.Globals.Prediction = D.PredictBit(m);
      for (int16_t v : ModelInputs(D)) EXPECT_EQ(v, 2047);
      D.UpdateBit(m, 1);
    }
    for (int k = 7; k >= 0; --k) {
      D.Globals.Prediction = D.PredictBit(m);
      for (int16_t v : ModelInputs(D)) EXPECT_EQ(v, 2047);
      D.UpdateBit(m, 1);
    }
    for (int k = 7; k >= 0; --k) {
      D.Globals.Prediction = D.PredictBit(m);
      const int16_t want = ((marker >> k) & 1) ? 2047 : -2048;
      for (int16_t v : ModelInputs(D)) EXPECT_EQ(v, want);
      D.UpdateBit(m, (marker >> k) & 1);
    }
    EXPECT_EQ(m.MCUCount, 0u);
    EXPECT_EQ(m.pred[0], 0);  // DC prediction starts again: the next DC is 5, not 10
    EXPECT_TRUE(m.fActive);
  }
  EXPECT_EQ(m.cBuffer2[128], 5);
}

TEST(JPEGModel, HostileScansEndTheBlockInsideTheTables) {
  // Random bytes as a scan, under records with odd tables: the decoder must end (or run
  // on) without reading outside anything (the sanitizer build watches), and decoding
  // must restore the bytes exactly.
  std::vector<TParseData> records;
  records.push_back(GreyBlock(8));
  TParseData odd = GreyBlock(24, 2);
  odd.JPG.Huffman.Selection[0] = 3;  // a table never read: every entry zero
  records.push_back(odd);
  TParseData full = GreyBlock(8);
  auto& e = full.JPG.Huffman.Tables.Data;
  for (uint32_t k = 0; k < 128; ++k) e[k][0] = 0, e[k][1] = 0xFFFFFFFFu, e[k][2] = 2047;  // slots past 2047
  full.JPG.Huffman.Buffer[2047] = 0xFF;
  records.push_back(full);
  for (size_t r = 0; r < records.size(); ++r)
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(r * 10 + seed);
      std::vector<uint8_t> bytes = NoiseBytes(600, seed);
      const auto trip = RoundTripBlock([] { return std::make_unique<TJPEGModel>(kSize, 1); }, records[r], bytes);
      EXPECT_EQ(trip.Restored, bytes);
      EXPECT_EQ(trip.Broken, "");
    }
}

TCompressionFlags JpegFlags(uint32_t Complexity) {
  TCompressionFlags f = FilterTestFlags();
  f.SetImageMem(0);
  f.SetJPEGMem(1);
  f.SetJPEGComplex(Complexity);
  return f;
}

// The JPEG parser and a model with small tables: the same decoding as the real parts,
// without the cost of touching their large tables in every test.
TFilterPartsFactory SmallJpegParts() {
  return [](const TCompressionFlags& Flags, TIOMode, TFilterPartsScope Scope) {
    TFilterParts p;
    p.Parsers.push_back(std::make_unique<TJPEGParser>());
    if (Scope == TFilterPartsScope::All)
      p.Slot(TBlockModel::JPEG).Model = std::make_unique<TJPEGModel>(kSize + 2, Flags.JPEGComplex());
    return p;
  };
}

// Offset of the end-of-image marker's code byte.
size_t EndOfImage(const TBytes& f, size_t From) {
  for (size_t i = From + 1; i < f.size(); ++i)
    if (f[i - 1] == 0xFF && f[i] == 0xD9) return i;
  return 0;
}

struct TFileCase {
  const char* Name;
  TJpegSpec Spec;
};

TJpegSpec Spec(uint32_t H, uint32_t V, uint32_t Components = 3, uint32_t Restart = 0, bool Optimize = false) {
  TJpegSpec s;
  s.H0 = H;
  s.V0 = V;
  s.Components = Components;
  s.RestartMCUs = Restart;
  s.Optimize = Optimize;
  return s;
}

TEST(JPEGModel, LibjpegFilesAreDecodedToTheirEndThroughTheJobs) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  const TFileCase cases[] = {
      {"grey", Spec(1, 1, 1)},
      {"4:4:4", Spec(1, 1)},
      {"4:2:2", Spec(2, 1)},
      {"4:2:0", Spec(2, 2)},
      {"4:1:1", Spec(4, 1)},
      {"restart every MCU", Spec(2, 2, 3, 1)},
      {"restart every 4 MCUs", Spec(2, 2, 3, 4)},
      {"optimised tables", Spec(2, 2, 3, 0, true)},
      {"grey, restarts, optimised", Spec(1, 1, 1, 2, true)},
  };
  // Each at both complexities, the first two with the real parts (large tables).
  for (uint32_t complexity = 0; complexity < 2; ++complexity)
    for (const TFileCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (complexity ? " high" : " low"));
      const bool real = &c - cases < 2;
      TBytes stream;
      PutText(stream, "some bytes in front of the image ");
      const size_t at = stream.size();
      PutBytes(stream, JpegFile(c.Spec));
      PutText(stream, " and after it");
      const TFilterRun run =
          ExpectParsersInStep(stream, JpegFlags(complexity), real ? TFilterPartsFactory{} : SmallJpegParts());
      ASSERT_EQ(run.Compressing.Blocks.size(), 1u);
      const TCodedBlock& b = run.Compressing.Blocks[0];
      EXPECT_EQ(b.Status, TFilterStatus::JPEG);
      EXPECT_EQ(b.Start, at + ScanStart(JpegFile(c.Spec)));
      EXPECT_EQ(b.Start + b.Length, EndOfImage(stream, b.Start) + 1);  // the scan decoded to its end
    }
}

TEST(JPEGModel, MotionFramesThumbnailsAndFlippedBits) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  const TBytes frame = WithoutSegments(JpegFile(Spec(2, 1)), 0xC4);
  TBytes mjpeg;
  PutText(mjpeg, "00dc");
  PutBytes(mjpeg, frame);
  PutText(mjpeg, "00dc");
  PutBytes(mjpeg, frame);
  TJpegSpec small = Spec(1, 1);
  small.Width = 16;
  small.Height = 8;
  const TBytes thumbnail = WithThumbnail(JpegFile(Spec(2, 2)), JpegFile(small));
  TBytes flipped = JpegFile(Spec(2, 2));
  const size_t scan = ScanStart(flipped);
  const size_t eoi = EndOfImage(flipped, scan);
  for (size_t k = scan + (eoi - scan) / 3; k < eoi - 8; k += 37) flipped[k] ^= 0x24;

  const TFilterRun m = ExpectParsersInStep(mjpeg, JpegFlags(1), TFilterPartsFactory{}, PredictorForFilterTests());
  ASSERT_EQ(m.Compressing.Blocks.size(), 2u);
  for (const TCodedBlock& b : m.Compressing.Blocks) EXPECT_EQ(b.Start + b.Length, EndOfImage(mjpeg, b.Start) + 1);

  const TFilterRun t = ExpectParsersInStep(thumbnail, JpegFlags(0), SmallJpegParts());
  ASSERT_EQ(t.Compressing.Blocks.size(), 2u);
  EXPECT_LT(t.Compressing.Blocks[0].Start, t.Compressing.Blocks[1].Start);
  for (const TCodedBlock& b : t.Compressing.Blocks) EXPECT_EQ(b.Start + b.Length, EndOfImage(thumbnail, b.Start) + 1);

  const TFilterRun f = ExpectParsersInStep(flipped, JpegFlags(1), SmallJpegParts());
  ASSERT_GE(f.Compressing.Blocks.size(), 1u);
  EXPECT_EQ(f.Compressing.Blocks[0].Start, scan);
  EXPECT_LT(f.Compressing.Blocks[0].Start + f.Compressing.Blocks[0].Length, eoi);  // ended early
}

}  // namespace
}  // namespace tavo::test
