// SPDX-License-Identifier: MIT
// The GIF parser: what it reports for each frame (geometry, interlacing, background,
// transparency, grey palette, frame number), where it gives up, and, through the real
// jobs with the GIF parts on, that both directions parse, code and restore alike, also
// for broken LZW data, truncated files and code sizes the filter refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Predictor.h"
#include "filter/GIFParser.h"
#include "filter/ParserWindow.h"
#include "support/Codec.h"
#include "support/GifFixtures.h"
#include "support/ParseTrace.h"

namespace tavo::test {
namespace {

struct TGifReport {
  uint32_t At = 0, Offset = 0;
  TGIFImage Record;
  bool LittleEndian = false;
};

// Hands Bytes to one parser as the filter would with the GIF model coding each reported
// block up to its terminator: after a block its last byte comes once more, with the
// record and the byte window cleared.
std::vector<TGifReport> ParseGif(const TBytes& Bytes) {
  TGIFParser parser;
  TParseData data;
  TFileType type = TFileType::BMP;
  std::vector<TGifReport> reports;
  for (size_t i = 0; i < Bytes.size();) {
    data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
    data.buf[0] = (data.buf[0] << 8) | Bytes[i];
    data.lastPos = static_cast<uint32_t>(i);
    uint32_t offset = data.lastPos + 1;
    TFilterStatus status = TFilterStatus::Parsing;
    if (!parser.Parse(Bytes[i], mdOutput, nullptr, data, type, status, offset)) {
      ++i;
      continue;
    }
    EXPECT_EQ(status, TFilterStatus::GIF8x);
    EXPECT_EQ(type, TFileType::GIF);
    EXPECT_EQ(data.Offset, offset);
    reports.push_back({data.lastPos, offset, data.GIF, data.LittleEndian});
    size_t end = offset;
    while (end < Bytes.size() && Bytes[end] != 0) end += Bytes[end] + 1u;
    if (end >= Bytes.size()) break;
    data = TParseData{};
    i = end;
  }
  return reports;
}

TGifFrame Frame(uint32_t X, uint32_t Y, uint32_t W, uint32_t H) {
  TGifFrame f;
  f.X = X;
  f.Y = Y;
  f.Width = W;
  f.Height = H;
  return f;
}

// What each frame of a file is reported with. Offsets by hand: 13 header bytes, the
// global table, 10 descriptor bytes, the local table, the code-size byte.
TEST(GIFParser, ReportsEveryFrameWithItsRecord) {
  TGif plain87;
  plain87.Gif89 = false;
  plain87.GlobalBits = 0;
  TGif grey;
  grey.GlobalBits = 2;
  grey.GreyPalette = true;
  grey.Background = 3;
  grey.Comment = true;
  grey.Frames[0].Transparent = 2;
  TGif two;
  two.Width = 10;
  two.Height = 6;
  two.GlobalBits = 1;
  two.Background = 1;
  two.Frames = {Frame(0, 0, 10, 6), Frame(2, 1, 4, 3)};
  two.Frames[1].Interlaced = true;
  two.Frames[1].LocalBits = 2;
  two.Frames[1].Transparent = 7;

  struct TExpected {
    uint32_t Offset, Frame, Interlaced, GrayScale, Background, Transparency, X, Y, W, H;
  };
  struct TCase {
    const char* Name;
    TBytes File;
    uint32_t Version;
    std::vector<TExpected> Reports;
  };
  const uint32_t firstData = 13 + 6 + 10 + 1;  // two: table of 2 entries
  const TBytes twoFile = GifFile(two);
  const uint32_t secondData = static_cast<uint32_t>(firstData + two.Frames[0].Data().size() - 1 + 8 + 10 + 12 + 1);
  const TCase cases[] = {
      {"GIF87a without colour tables", GifFile(plain87), 0x57, {{24, 0, 0, 0, 0, 0, 0, 0, 8, 4}}},
      // Comment 2 + 11 bytes, application extension 2 + 12 + 5, control 8 bytes.
      {"grey table, extensions, transparency",
       GifFile(grey),
       0x59,
       {{13 + 12 + 13 + 19 + 8 + 10 + 1, 0, 0, 1, 256 + 3, 256 + 2, 0, 0, 8, 4}}},
      {"two frames, the second interlaced with its own table",
       twoFile,
       0x59,
       {{firstData, 0, 0, 0, 256 + 1, 0, 0, 0, 10, 6}, {secondData, 1, 1, 0, 256 + 1, 256 + 7, 2, 1, 4, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TGifReport> got = ParseGif(c.File);
    ASSERT_EQ(got.size(), c.Reports.size());
    for (size_t k = 0; k < got.size(); ++k) {
      const TGIFImage& r = got[k].Record;
      const TExpected& e = c.Reports[k];
      EXPECT_EQ(got[k].Offset, e.Offset);
      EXPECT_EQ(c.File.at(e.Offset - 1), 8) << "the code-size byte precedes the block";
      EXPECT_TRUE(got[k].LittleEndian);
      EXPECT_EQ(r.Header, 5u);
      EXPECT_EQ(r.Version, c.Version);
      EXPECT_EQ(std::vector<uint32_t>({r.Frame, r.Interlaced, r.GrayScale, r.Background, r.Transparency, r.BlockX,
                                       r.BlockY, r.BlockWidth, r.BlockHeight}),
                std::vector<uint32_t>(
                    {e.Frame, e.Interlaced, e.GrayScale, e.Background, e.Transparency, e.X, e.Y, e.W, e.H}));
      EXPECT_EQ(std::vector<uint32_t>({r.Width, r.Height}),
                std::vector<uint32_t>({c.File[6] + 256u * c.File[7], c.File[8] + 256u * c.File[9]}));
    }
  }
}

// Every malformed file makes the parser give up without a report, and a good file right
// behind it is still found, as its first frame. Two files back to back are both found.
TEST(GIFParser, GivesUpOnMalformedFilesAndFindsTheNextOne) {
  TGif g;
  g.GlobalBits = 2;
  const TBytes good = GifFile(g);
  const size_t descriptor = 13 + 12;  // the "," of the first frame
  auto patched = [&](size_t At, std::initializer_list<uint8_t> Bytes) {
    TBytes b = good;
    size_t k = At;
    for (const uint8_t v : Bytes) b.at(k++) = v;
    return b;
  };
  TGif withControl = g;
  withControl.Frames[0].Transparent = 1;
  TBytes badControl = GifFile(withControl);
  badControl.at(descriptor + 2) = 5;  // block size of the control extension
  const struct {
    const char* Name;
    TBytes File;
  } cases[] = {
      {"screen width 0", patched(kGifScreenWidth, {0, 0})},
      {"screen height 0", patched(kGifScreenHeight, {0, 0})},
      {"image height 0", patched(descriptor + 7, {0, 0})},
      {"image beyond the screen's right edge", patched(descriptor + 1, {1, 0})},
      {"image beyond the screen's bottom", patched(descriptor + 3, {1, 0})},
      {"unknown extension", patched(descriptor, {0x21, 0x99})},
      {"control extension of the wrong size", badControl},
      {"no introducer after the header", patched(descriptor, {0x3B})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(ParseGif(c.File).empty());
    const std::vector<TGifReport> next = ParseGif(Concat({c.File, Filler(20), good}));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].Record.Frame, 0u);
  }
  // An image of no columns is harmless (its first row never ends) and is reported.
  const std::vector<TGifReport> narrow = ParseGif(patched(descriptor + 5, {0, 0}));
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].Record.BlockWidth, 0u);
  EXPECT_EQ(narrow[0].Record.BlockHeight, 4u);
}

// A second file's header discards the saved record of the first, even though the parser
// is waiting for the first file's next frame: the second file's images are its own frames
// 0, 1, ... on its own screen, not frames 1, 2, ... of the first.
TEST(GIFParser, ASecondFileStartsOnItsOwnScreen) {
  TGif first;
  first.GlobalBits = 2;
  TGif second;
  second.Width = 10;
  second.Height = 6;
  second.GlobalBits = 1;
  second.Frames = {Frame(0, 0, 10, 6), Frame(2, 1, 4, 3)};
  const TBytes a = GifFile(first), b = GifFile(second);
  const std::vector<TGifReport> got = ParseGif(Concat({a, b}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Record.Frame, 0u);
  for (size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].Record.Header, a.size() + 5);
    EXPECT_EQ(got[k].Record.Frame, k - 1);
    EXPECT_EQ(std::vector<uint32_t>({got[k].Record.Width, got[k].Record.Height}), std::vector<uint32_t>({10, 6}));
  }
}

TCompressionFlags GifFlags(uint32_t Complexity) {
  TCompressionFlags f;
  f.SetMatchComplex(1);
  f.SetGIFMem(1);
  f.SetGIFComplex(Complexity);
  return f;
}

size_t GifBlocks(const TFilterRun& Run) {
  size_t n = 0;
  for (const TCodedBlock& b : Run.Compressing.Blocks) n += b.Status == TFilterStatus::GIF8x ? 1 : 0;
  return n;
}

// Through the jobs with the real parts: every fixture inside other bytes is coded as
// the GIF blocks it holds (none where the filter refuses the code size or the parser
// gives up), and both directions parse, report, code and restore alike.
TEST(GIFParser, BothDirectionsStayInStepWithTheGIFParts) {
  TGif two;
  two.Width = 12;
  two.Height = 9;
  two.Background = 4;
  two.Frames = {Frame(0, 0, 12, 9), Frame(3, 2, 6, 5)};
  two.Frames[1].Interlaced = true;
  two.Frames[1].MinSize = 3;
  two.Frames[1].Transparent = 2;
  TGif grey;
  grey.GreyPalette = true;
  grey.Comment = true;
  grey.Frames[0].Width = 30;
  grey.Frames[0].Height = 20;
  grey.Width = 30;
  grey.Height = 20;
  grey.Frames[0].SubBlockSize = 17;

  auto withCodes = [](std::vector<TLzwCode> Codes) {
    TGif g;
    g.Frames[0].Codes = std::move(Codes);
    return GifFile(g);
  };
  auto codeSize = [](uint8_t Size) {
    TGif g;
    TBytes b = GifFile(g);
    b.at(13 + 768 + 10) = Size;
    return b;
  };
  TBytes truncated = GifFile(grey);
  truncated.resize(truncated.size() - 40);  // the stream ends inside a sub-block
  TGif empty;
  empty.Frames[0].Height = 0;
  TGif narrow;
  narrow.Frames[0].Width = 0;

  const struct {
    const char* Name;
    TBytes File;
    size_t Blocks;
  } cases[] = {
      {"two frames, the second interlaced", GifFile(two), 2},
      {"grey palette, extensions, small sub-blocks", GifFile(grey), 1},
      {"code above the next free entry", withCodes({{256, 9}, {1, 9}, {300, 9}, {2, 9}, {257, 9}}), 1},
      {"end code before the sub-block's last byte", withCodes({{256, 9}, {1, 9}, {257, 9}, {0, 9}, {0, 9}}), 1},
      {"string being defined right after a clear", withCodes({{256, 9}, {258, 9}, {257, 9}}), 1},
      {"stream ends inside a sub-block", truncated, 1},
      {"code size 1", codeSize(1), 0},
      {"code size 9", codeSize(9), 0},
      {"image height 0", GifFile(empty), 0},
      {"image width 0", GifFile(narrow), 1},
  };
  for (const auto& c : cases) {
    for (const uint32_t complexity : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.Name) + " complexity " + std::to_string(complexity));
      const TBytes stream = Concat({Filler(100, 3), c.File, Filler(90, 5)});
      const TFilterRun run = ExpectParsersInStep(stream, GifFlags(complexity), {});
      EXPECT_EQ(GifBlocks(run), c.Blocks);
    }
  }
  // Once with the real predictor, whose match model the filter shares.
  const TBytes stream = Concat({Filler(100, 3), GifFile(two), GifFile(grey)});
  EXPECT_EQ(GifBlocks(ExpectParsersInStep(stream, GifFlags(1), {}, PredictorForFilterTests())), 3u);
}

// A real grey GIF (tests/data/golden/grey.gif): at both complexities the GIF model codes
// its one image, pays against the same job without it, and both directions stay in step.
TEST(GIFParser, RealGreyImageShrinksWithTheGIFModel) {
  const TBytes gif = ReadFileBytes(std::string(TAVO_TEST_DATA) + "/golden/grey.gif");
  ASSERT_EQ(gif.size(), 8349u);
  TCompressionFlags without = GifFlags(0);
  without.SetGIFMem(0);
  const size_t plain = RunThroughFilter(gif, without, {}).Packed.size();
  for (const uint32_t complexity : {0u, 1u}) {
    SCOPED_TRACE(complexity);
    const TFilterRun run = ExpectParsersInStep(gif, GifFlags(complexity), {});
    EXPECT_EQ(GifBlocks(run), 1u);
    EXPECT_EQ(run.Compressed.Last.Counters[TFilterStatus::GIF8x], 1);
    EXPECT_LT(run.Packed.size(), plain * 95 / 100) << "the GIF model gains less than 5 %";
  }
}

}  // namespace
}  // namespace tavo::test
