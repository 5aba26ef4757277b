// SPDX-License-Identifier: MIT
// The JPEG parser: the MCU layout it reports for each sampling pattern, where the block
// starts, the standard tables for frames without their own, restart intervals, nested
// images, and the frames it must refuse (bad sampling factors, oversized MCUs, broken
// table segments, nests deeper than its cap). Files come from libjpeg; every one also goes
// through the real jobs with the JPEG bits on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/FilterParts.h"
#include "filter/JPEGParser.h"
#include "support/JPEGFixtures.h"
#include "support/ParseTrace.h"

namespace tavo::test {
namespace {

struct TJpegReport {
  uint32_t At = 0, Offset = 0;
  TJPEGImage J;
};

// Where the model would end a block starting at Start: the code byte of the first marker
// that is neither a stuffed zero nor a restart marker.
size_t BlockEnd(const TBytes& b, size_t Start) {
  for (size_t e = Start + 1; e < b.size(); ++e)
    if (b[e - 1] == 0xFF && b[e] != 0 && (b[e] & 0xF8) != 0xD0) return e;
  return b.size() - 1;
}

// Runs the parser over b as the filter does, ending each reported block where the model
// would and handing its last byte over again with a fresh record.
std::vector<TJpegReport> ParseJpeg(const TBytes& b, TJPEGParser* Keep = nullptr) {
  TJPEGParser own;
  TJPEGParser& parser = Keep ? *Keep : own;
  std::vector<TJpegReport> out;
  TParseData data{};
  TFileType type = TFileType::BMP;
  for (size_t i = 0; i < b.size(); ++i) {
    data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
    data.buf[0] = (data.buf[0] << 8) | b[i];
    data.lastPos = static_cast<uint32_t>(i);
    TFilterStatus status = TFilterStatus::Parsing;
    uint32_t offset = static_cast<uint32_t>(i + 1);
    if (!parser.Parse(b[i], mdOutput, nullptr, data, type, status, offset)) continue;
    EXPECT_EQ(type, TFileType::JPG);
    EXPECT_EQ(status, TFilterStatus::JPEG);
    EXPECT_EQ(data.Offset, offset);
    EXPECT_EQ(data.Size, 0u);
    out.push_back({static_cast<uint32_t>(i), offset, data.JPG});
    i = BlockEnd(b, offset) - 1;  // the loop hands the block's last byte over again
    data = TParseData{};
  }
  return out;
}

TCompressionFlags JpegFlags(uint32_t Complexity = 0) {
  TCompressionFlags f = FilterTestFlags();
  f.SetImageMem(0);
  f.SetJPEGMem(1);
  f.SetJPEGComplex(Complexity);
  return f;
}

struct TLayoutCase {
  const char* Name;
  TJpegSpec Spec;
  int32_t MCUSize, hMax;
  std::vector<uint32_t> Color;
};

TJpegSpec Sampled(uint32_t H, uint32_t V, uint32_t Components = 3) {
  TJpegSpec s;
  s.H0 = H;
  s.V0 = V;
  s.Components = Components;
  return s;
}

TEST(JPEGParser, ReportsTheMCULayoutOfEachSamplingPattern) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  const TLayoutCase cases[] = {
      {"grey", Sampled(1, 1, 1), 1, 1, {0}},
      {"4:4:4", Sampled(1, 1), 3, 1, {0, 1, 2}},
      {"4:2:2", Sampled(2, 1), 4, 2, {0, 0, 1, 2}},
      {"4:2:0", Sampled(2, 2), 6, 2, {0, 0, 0, 0, 1, 2}},
      {"4:1:1", Sampled(4, 1), 6, 4, {0, 0, 0, 0, 1, 2}},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes file = JpegFile(c.Spec);
    const auto reports = ParseJpeg(file);
    ASSERT_EQ(reports.size(), 1u);
    const TJpegReport& r = reports[0];
    EXPECT_EQ(r.Offset, ScanStart(file));  // the first byte after the scan header
    EXPECT_EQ(r.At + 4, r.Offset);
    EXPECT_EQ(r.J.MCUSize, c.MCUSize);
    EXPECT_EQ(r.J.hMax, c.hMax);
    EXPECT_EQ(r.J.Width, c.Spec.Width);
    EXPECT_EQ(r.J.Height, c.Spec.Height);
    EXPECT_EQ(r.J.Nf, c.Spec.Components);
    EXPECT_EQ(r.J.SOI, 1u);
    EXPECT_EQ(r.J.SOF, FrameAt(file) + 1);
    for (size_t k = 0; k < c.Color.size(); ++k) {
      EXPECT_EQ(r.J.Color[k], c.Color[k]) << k;
      // libjpeg: luma uses tables 0, chroma tables 1.
      const uint32_t t = c.Color[k] == 0 ? 0 : 1;
      EXPECT_EQ(r.J.Huffman.Selection[k], t) << k;
      EXPECT_EQ(r.J.Huffman.Selection[10 + k], t) << k;
      EXPECT_EQ(r.J.QuantMap[k], t) << k;
    }
    EXPECT_EQ(r.J.Huffman.Tables.Size, c.Spec.Components == 1 ? 2 : 4);  // one segment per table
  }
}

TEST(JPEGParser, TablesRestartIntervalAndQuantizers) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  TJpegSpec s;
  s.RestartMCUs = 3;
  s.Quality = 50;
  const TBytes file = JpegFile(s);
  const auto reports = ParseJpeg(file);
  ASSERT_EQ(reports.size(), 1u);
  const TJPEGImage& J = reports[0].J;
  EXPECT_EQ(J.RestartInterval, 3u);
  // Quality 50 keeps the annex's luminance table: 16 first in zig-zag order, stored minus 1.
  EXPECT_EQ(J.QuantTable[0][0], 15u);
  EXPECT_EQ(J.QuantTable[0][1], 10u);
  EXPECT_EQ(J.QuantTable[1][0], 16u);
  // A segment-read table and the standard one agree where libjpeg used the standard tables.
  THuffman standard;
  TJPEGParser::InstallStandardTables(standard);
  for (uint32_t k = 0; k < 128; ++k)
    for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(J.Huffman.Tables.Data[k][v], standard.Tables.Data[k][v]) << k;
  for (uint32_t k = 0; k < 2048; ++k) EXPECT_EQ(J.Huffman.Buffer[k], standard.Buffer[k]) << k;
}

TEST(JPEGParser, FramesWithoutTablesGetTheStandardOnes) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  TJpegSpec s;
  const TBytes full = JpegFile(s);
  const TBytes frame = WithoutSegments(full, 0xC4);
  ASSERT_LT(frame.size(), full.size());
  // Two motion-JPEG frames in a wrapper, each found and given the annex's tables.
  TBytes stream;
  PutText(stream, "RIFF....AVI 00dc");
  PutBytes(stream, frame);
  PutText(stream, "00dc");
  PutBytes(stream, frame);
  const auto reports = ParseJpeg(stream);
  ASSERT_EQ(reports.size(), 2u);
  const auto withTables = ParseJpeg(full);
  for (const TJpegReport& r : reports) {
    EXPECT_EQ(r.J.Huffman.Tables.Size, 4);
    EXPECT_EQ(0, std::memcmp(&r.J.Huffman.Tables.Data, &withTables[0].J.Huffman.Tables.Data,
                             sizeof(r.J.Huffman.Tables.Data)));
  }
  EXPECT_EQ(reports[1].Offset - reports[0].Offset, frame.size() + 4);
}

TEST(JPEGParser, ThumbnailInAPP1IsReportedBeforeItsParent) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  TJpegSpec big, small;
  big.Width = 48;
  small.Width = 16;
  small.Height = 8;
  small.H0 = small.V0 = 1;
  const TBytes thumb = JpegFile(small);
  const TBytes file = WithThumbnail(JpegFile(big), thumb);
  TJPEGParser parser;
  const auto reports = ParseJpeg(file, &parser);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].J.Width, 16u);
  EXPECT_EQ(reports[0].J.SOI, 2u + 4 + 6 + 1);
  EXPECT_EQ(reports[0].J.MCUSize, 3);
  EXPECT_EQ(reports[1].J.Width, 48u);
  EXPECT_EQ(reports[1].J.SOI, 1u);
  EXPECT_EQ(reports[1].J.MCUSize, 6);
  EXPECT_TRUE(parser.Stack.empty());
}

TEST(JPEGParser, NestingStopsAtTheDepthCap) {
  // 40 images each opening inside the previous one's APP1 segment, all segments ending
  // together: the parser follows 16 of them and reads the deeper ones as segment bytes.
  TBytes file;
  const uint32_t depth = 40;
  for (uint32_t k = 0; k < depth; ++k) {
    PutBytes(file, {0xFF, 0xD8, 0xFF, 0xE1});
    PutBE16(file, 2 + 6 * (depth - 1 - k) + 64);  // the images inside it and 64 more bytes
  }
  file.resize(file.size() + 64, 0x20);
  TJPEGParser parser;
  TParseData data{};
  TFileType type = TFileType::BMP;
  size_t deepest = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
    data.buf[0] = (data.buf[0] << 8) | file[i];
    data.lastPos = static_cast<uint32_t>(i);
    TFilterStatus status = TFilterStatus::Parsing;
    uint32_t offset = static_cast<uint32_t>(i + 1);
    EXPECT_FALSE(parser.Parse(file[i], mdOutput, nullptr, data, type, status, offset));
    deepest = std::max(deepest, parser.Stack.size());
  }
  EXPECT_EQ(deepest, TJPEGParser::kMaxDepth);
}

// A field of the frame header of a libjpeg file patched to a hostile value.
struct THostileCase {
  const char* Name;
  size_t FromFrame;  // offset from the frame marker's FF
  uint8_t Value;
};

TEST(JPEGParser, RefusesFramesTheModelCannotLayOut) {
  if (!HaveLibJpeg()) GTEST_SKIP() << "libjpeg not found";
  TJpegSpec s;
  s.H0 = s.V0 = 1;
  const TBytes good = JpegFile(s);
  const size_t sof = FrameAt(good);
  // Component k's sampling byte is at 11 + 3k from the FF.
  const THostileCase cases[] = {
      {"H = 0", 11, 0x01},
      {"V = 0", 11, 0x10},
      {"H = 15", 11, 0xF1},
      {"V = 15", 14, 0x1F},
      {"three 2x2 components (12 blocks)", 0, 0x22},
      {"a chroma component of 4x3 besides the luma (14 blocks)", 14, 0x43},
      {"precision 12", 4, 12},
      {"four components declared, three present", 9, 4},
  };
  for (const THostileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes bad = good;
    if (c.FromFrame == 0)
      for (size_t k = 0; k < 3; ++k) bad[sof + 11 + 3 * k] = c.Value;
    else
      bad[sof + c.FromFrame] = c.Value;
    EXPECT_TRUE(ParseJpeg(bad).empty());
    ExpectParsersInStep(bad, JpegFlags(), TFilterPartsFactory{});
  }
  EXPECT_EQ(ParseJpeg(good).size(), 1u);
}

// Hand-built frames whose scan codes only some of the components. When the scan's MCU has
// more blocks than the frame has components (subsampled), the model lays out the blocks
// of every frame component, in or out of the scan, in its arrays of 10: only frames that
// would run past them are refused. Sampling factors as such (5 and more, or a component
// of no rows outside the scan) are taken as they come.
TEST(JPEGParser, RefusesOnlySubsampledFramesThatOverrunTheLayout) {
  // Frame components 1, 2, ... with the given sampling bytes; the scan codes the first
  // ScanComponents of them.
  auto file = [](std::initializer_list<uint8_t> Sampling, uint8_t ScanComponents) {
    const uint8_t nf = static_cast<uint8_t>(Sampling.size());
    TBytes f = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, static_cast<uint8_t>(8 + 3 * nf), 0x08, 0x00, 0x10, 0x00, 0x10, nf};
    uint8_t id = 1;
    for (uint8_t v : Sampling) PutBytes(f, {id++, v, 0x00});
    PutBytes(f, {0xFF, 0xDA, 0x00, static_cast<uint8_t>(6 + 2 * ScanComponents), ScanComponents});
    for (uint8_t k = 1; k <= ScanComponents; ++k) PutBytes(f, {k, 0x00});
    PutBytes(f, {0x00, 0x3F, 0x00});
    for (int k = 0; k < 200; ++k)
      f.push_back(static_cast<uint8_t>(k * 37 + 11) == 0xFF ? 0x00 : static_cast<uint8_t>(k * 37 + 11));
    PutBytes(f, {0xFF, 0xD9});
    return f;
  };
  struct {
    const char* Name;
    TBytes File;
    int32_t MCUSize;  // 0: refused
  } cases[] = {
      {"4:2:0, the luma scan first", file({0x22, 0x11, 0x11}, 1), 4},
      // Blocks 0-3 and 4-7 for the first two, 8-11 for the third: past the arrays.
      {"three 2x2 components, the first scanned alone", file({0x22, 0x22, 0x22}, 1), 0},
      // 15 x 0 has no block but writes the row of 15 after block 4.
      {"a 15x0 component after a scanned 2x2", file({0x22, 0xF0}, 1), 0},
      // Not subsampled (2 components, an MCU of 1 block): nothing is laid out per frame.
      {"a 4x4 component outside a scan of one block", file({0x11, 0x44}, 1), 1},
      {"a 5x0 component outside a scan of one block", file({0x11, 0x50}, 1), 1},
      // Subsampled, within the arrays: 1 + 1 + 5 blocks.
      {"H = 5 in the third component", file({0x11, 0x11, 0x51}, 3), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto reports = ParseJpeg(c.File);
    ASSERT_EQ(reports.size(), c.MCUSize == 0 ? 0u : 1u);
    if (c.MCUSize != 0) {
      EXPECT_EQ(reports[0].J.MCUSize, c.MCUSize);
    }
    ExpectParsersInStep(c.File, JpegFlags(), TFilterPartsFactory{});
  }
}

TEST(JPEGParser, BrokenTableSegmentsAreRefusedSafely) {
  // Hand-built headers: a Huffman table without codes must not take the following bytes
  // as its symbols for ever; table numbers above 3 and counts beyond 2048 slots clear the
  // image; a zero quantizer too.
  auto header = [](const TBytes& Tables) {
    TBytes f = {0xFF, 0xD8};
    PutBytes(f, Tables);
    PutBytes(f, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    PutBytes(f, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    f.resize(f.size() + 300, 0x55);
    return f;
  };
  // AC table 3 without codes, then 300 more bytes of the segment (0: more empty tables).
  TBytes emptyTable = {0xFF, 0xC4, 0x01, 0x3F, 0x13};
  emptyTable.resize(emptyTable.size() + 16 + 300, 0);
  TBytes wideTable = {0xFF, 0xC4, 0x00, 0x13, 0x13};  // AC table 3 with 16 x 255 codes
  wideTable.resize(wideTable.size() + 16, 0xFF);
  struct {
    const char* Name;
    TBytes Tables;
    size_t Reports;
  } cases[] = {
      {"no tables at all", {}, 1},
      {"a table without codes", emptyTable, 1},
      {"table class 2", {0xFF, 0xC4, 0x00, 0x14, 0x20, 0, 1}, 0},
      {"table number 4", {0xFF, 0xC4, 0x00, 0x14, 0x04, 0, 1}, 0},
      {"more symbols than slots", wideTable, 0},
      {"a zero quantizer", {0xFF, 0xDB, 0x00, 0x43, 0x00, 0x00}, 0},
      {"quantization table 4", {0xFF, 0xDB, 0x00, 0x43, 0x04}, 0},
      {"a table segment of length 2", {0xFF, 0xC4, 0x00, 0x02}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes f = header(c.Tables);
    EXPECT_EQ(ParseJpeg(f).size(), c.Reports);
    ExpectParsersInStep(f, JpegFlags(), TFilterPartsFactory{});
  }
}

}  // namespace
}  // namespace tavo::test
