// SPDX-License-Identifier: MIT
// The TIFF parser and the camera raw parsers: tables of files -> the blocks reported (or
// none), with positions and descriptors worked out by hand from the files' layouts; the
// open points decided here (a colour filter entry without cells, a detection met beside a
// processing command, padded rows) and hostile files that must not leave the parser stuck
// or growing; then every fixture through both directions of the real jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/CameraRawParsers.h"
#include "filter/FilterParts.h"
#include "filter/TIFFParser.h"
#include "support/ParseTrace.h"
#include "support/ParserDriver.h"
#include "support/TiffFixtures.h"

namespace tavo::test {
namespace {

using S = TFilterStatus;
using F = TFileType;

struct TTiffParsers {
  TTIFFParser TIFF;
  TARWParser ARW;
  TRW2Parser RW2;
  TRAFParser RAF;
  std::vector<TParser*> List() { return {&TIFF, &ARW, &RW2, &RAF}; }
};

// The filter's view: after a block, its last byte is handed over again.
std::vector<TParserReport> ParseAll(const TBytes& Bytes, TTiffParsers& p) {
  TParseOptions o;
  o.Mode = mdOutput;
  return RunParsers(p.List(), Bytes, o);
}
std::vector<TParserReport> ParseAll(const TBytes& Bytes) {
  TTiffParsers p;
  return ParseAll(Bytes, p);
}

constexpr uint32_t P = 3;  // filler in front of every file

TBytes Framed(const TBytes& File) { return Concat({Filler(P), File, Filler(80, 9)}); }

// Where the fixture writer puts the first image's data: header, an IFD of n entries with
// its next-IFD offset, the out-of-line values, the gap.
constexpr uint32_t DataAt(uint32_t Entries, uint32_t OutOfLine, uint32_t Gap = 16) {
  return P + 8 + 2 + 12 * Entries + 4 + OutOfLine + Gap;
}

struct TExpect {
  S Status;
  uint32_t Offset, Width, Height, Info, Size;
  uint32_t ChunkSize = 0;
  TPixelFormat Format = pfRGB;
  bool LittleEndian = false;
  F FileType = F::TIFF;
  uint32_t Info2 = 0;
};

struct TRow {
  const char* Name;
  TBytes Bytes;
  std::vector<TExpect> Expected;
};

std::string Describe(const TParserReport& r) {
  return "status " + std::to_string(static_cast<int>(r.Status)) + " at " + std::to_string(r.At) + " offset " +
         std::to_string(r.Offset) + " " + std::to_string(r.Width) + "x" + std::to_string(r.Height) + " info 0x" +
         [](uint32_t v) {
           char b[16];
           std::snprintf(b, sizeof b, "%X", v);
           return std::string(b);
         }(r.Info) +
         " size " + std::to_string(r.Size) + " chunk " + std::to_string(r.ChunkSize) + " format " +
         std::to_string(r.PixelFormat) + " le " + std::to_string(r.LittleEndian);
}

void CheckRows(const std::vector<TRow>& Rows) {
  for (const TRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    const auto got = ParseAll(row.Bytes);
    ASSERT_EQ(got.size(), row.Expected.size()) << (got.empty() ? "" : Describe(got[0]));
    for (size_t k = 0; k < got.size(); ++k) {
      const TExpect& e = row.Expected[k];
      TParserReport want;
      want.FileType = e.FileType;
      want.Status = e.Status;
      want.Offset = e.Offset;
      want.Size = e.Size;
      want.Width = e.Width;
      want.Height = e.Height;
      want.Info = e.Info;
      want.Info2 = e.Info2;
      want.ChunkSize = e.ChunkSize;
      want.PixelFormat = e.Format;
      want.LittleEndian = e.LittleEndian;
      EXPECT_TRUE(got[k].SameBlock(want)) << "got:      " << Describe(got[k]) << "\nexpected: " << Describe(want);
      EXPECT_GT(got[k].Offset, got[k].At) << "a block must start after the byte it was reported on";
    }
  }
}

TTiffPicture Grey(uint32_t Bits, uint32_t Width = 8, uint32_t Height = 4) {
  TTiffPicture p;
  p.Width = Width;
  p.Height = Height;
  p.Bps = {Bits};
  return p;
}

TTiffPicture Colour(uint32_t Bits) {
  TTiffPicture p = Grey(Bits);
  p.Spp = 3;
  p.Bps = {Bits, Bits, Bits};
  p.Photometric = 2;
  return p;
}

TTiffPicture WithStrips(int Order, uint32_t Gap = 0) {
  TTiffPicture p = Grey(8);
  p.RowsPerStrip = 1;
  p.StripOrder = Order;
  p.StripGap = Gap;
  return p;
}

// Nine entries (256, 257, 258, 259, 262, 273, 277, 278, 279) for a one-strip grey image.
TEST(TIFFParser, PlainImages) {
  TTiffPicture palette = Grey(8);
  palette.Palette = true;  // 768 SHORT values out of line
  palette.Photometric = 3;
  TTiffPicture bilevel = Grey(1, 16, 4);
  const std::vector<TRow> rows = {
      {"grey 8-bit, little-endian", Framed(TiffFile(Grey(8))), {{S::Img8b, DataAt(9, 0), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"grey 8-bit, big-endian",
       Framed(TiffFile(Grey(8), true)),
       {{S::Img8b, DataAt(9, 0), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"RGB 8-bit (three SHORT sample sizes out of line)",
       Framed(TiffFile(Colour(8))),
       {{S::Img24b, DataAt(9, 6), 8, 4, 24, 96, 3}}},
      {"palette 8-bit keeps its colours", Framed(TiffFile(palette)), {{S::Img8b, DataAt(10, 1536), 8, 4, 8, 32}}},
      {"grey 4-bit: rows of (W + 1) / 2 bytes",
       Framed(TiffFile(Grey(4, 10))),
       {{S::Img4b, DataAt(9, 0), 10, 4, 5, 20, 0, pfGrayScale}}},
      {"1-bit images are not reported", Framed(TiffFile(bilevel)), {}},
      // Raw samples: 16 bits stored and expected, one channel, little-endian bit 9.
      {"grey 16-bit, little-endian",
       Framed(TiffFile(Grey(16))),
       {{S::ImgRAW, DataAt(9, 0), 8, 4, 0x000002FF, 64, 0, pfRGB, true}}},
      {"grey 16-bit, big-endian", Framed(TiffFile(Grey(16), true)), {{S::ImgRAW, DataAt(9, 0), 8, 4, 0xFF, 64}}},
      // Three channels as a 3x1 pattern of colours 0, 1, 2 (0x18 in bits 16-23).
      {"RGB 16-bit, little-endian",
       Framed(TiffFile(Colour(16))),
       {{S::ImgRAW, DataAt(9, 6), 8, 4, 0x081882FF, 192, 0, pfRGB, true}}},
  };
  CheckRows(rows);
}

TEST(TIFFParser, StripsAreMergedInAnyOrderButNotAcrossGaps) {
  // Four strips of one row: offsets and counts are 16 bytes each, out of line.
  TTiffPicture padded = WithStrips(0, 1);
  padded.Width = 7;  // one-byte rows padded to even length
  const std::vector<TRow> rows = {
      {"in order", Framed(TiffFile(WithStrips(0))), {{S::Img8b, DataAt(9, 32), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"reversed", Framed(TiffFile(WithStrips(1))), {{S::Img8b, DataAt(9, 32), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"odd strips first", Framed(TiffFile(WithStrips(2))), {{S::Img8b, DataAt(9, 32), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"a gap between strips", Framed(TiffFile(WithStrips(0, 2))), {}},
      // Rows of 7 + 1 bytes; the block ends with the last strip, one pad byte short.
      {"padded odd rows", Framed(TiffFile(padded)), {{S::Img8b, DataAt(9, 32), 8, 4, 8, 31, 0, pfGrayScale}}},
  };
  CheckRows(rows);
}

TEST(TIFFParser, BitsPerSampleMustBeOneTheModelsKnow) {
  const auto threeSamples = [](uint32_t Bits) { return Framed(TiffFile(Colour(Bits))); };
  TTiffPicture four = Colour(16);
  four.Spp = 4;
  four.Bps = {16, 16, 16, 16};
  TBytes hugeCount = Framed(TiffFile(Grey(8)));
  PatchLE32(hugeCount, P + 10 + 2 * 12 + 4, 0x80000000u);  // entry 258's count: x 2 must not wrap to inline
  const std::vector<TRow> rows = {
      {"three samples of 0 bits", threeSamples(0), {}},
      {"three samples of 2 bits", threeSamples(2), {}},
      {"three samples of 3 bits", threeSamples(3), {}},
      // Three equal narrow samples are raw: a 3x1 pattern of colours 0, 1, 2 (0x18), three
      // channels, little endian, 17·(bits − 1); 8 x 4 x 3 samples, 6 bytes out of line.
      {"three samples of 5 bits", threeSamples(5), {{S::ImgRAW, DataAt(9, 6), 8, 4, 0x08188244, 60, 0, pfRGB, true}}},
      {"three samples of 6 bits", threeSamples(6), {{S::ImgRAW, DataAt(9, 6), 8, 4, 0x08188255, 72, 0, pfRGB, true}}},
      {"three samples of 7 bits", threeSamples(7), {{S::ImgRAW, DataAt(9, 6), 8, 4, 0x08188266, 84, 0, pfRGB, true}}},
      {"SHORT count 0x80000000", hugeCount, {}},
      // Four channels: a 4x1 pattern of colours 0, 1, 2, 3; sizes 8 bytes out of line.
      {"four samples of 16 bits",
       Framed(TiffFile(four)),
       {{S::ImgRAW, DataAt(9, 8), 8, 4, 0x0C1BC2FF, 256, 0, pfRGB, true}}},
  };
  CheckRows(rows);
}

TEST(TIFFParser, DataMustComeAfterItsIFDWasProcessed) {
  const auto with = [](bool OutOfLine, uint32_t Gap, bool DataFirst = false) {
    TTiffPicture p = Grey(8);
    if (OutOfLine) p.Make = "Testmaker";  // 10 ASCII bytes after the IFD
    TTiffFile f;
    f.Images = {p};
    f.Gap = Gap;
    f.DataFirst = DataFirst;
    return Framed(TiffFile(f));
  };
  const std::vector<TRow> rows = {
      // Processed on the byte after the last value: its detection is examined there first.
      {"data at the end of the values", with(true, 0), {}},
      {"one byte later", with(true, 1), {}},
      {"two bytes later", with(true, 2), {{S::Img8b, DataAt(10, 10, 2), 8, 4, 8, 32, 0, pfGrayScale}}},
      // Processed at the last entry: the four bytes of the next-IFD offset follow.
      {"right after the next-IFD offset", with(false, 0), {}},
      {"one byte after it", with(false, 1), {{S::Img8b, DataAt(9, 0, 1), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"data before the IFD", with(false, 16, true), {}},
  };
  CheckRows(rows);
}

TEST(TIFFParser, SeveralImagesOfOneFile) {
  TTiffFile f;
  f.Images = {Grey(8), Colour(8)};
  f.Images[1].Seed = 2;
  // Two IFDs of 9 entries; the second has 6 bytes of values. Data 0 at 8 + 114 + 120 + 16.
  const uint32_t first = P + 8 + 114 + 120 + 16;
  TTiffFile apart = f;
  apart.DataGap = 100;
  const std::vector<TRow> rows = {
      {"back to back",
       Framed(TiffFile(f)),
       {{S::Img8b, first, 8, 4, 8, 32, 0, pfGrayScale}, {S::Img24b, first + 32, 8, 4, 24, 96, 3}}},
      {"apart",
       Framed(TiffFile(apart)),
       {{S::Img8b, first, 8, 4, 8, 32, 0, pfGrayScale}, {S::Img24b, first + 132, 8, 4, 24, 96, 3}}},
      {"two files",
       Concat({Framed(TiffFile(Grey(8))), TiffFile(Grey(16), true)}),
       {{S::Img8b, DataAt(9, 0), 8, 4, 8, 32, 0, pfGrayScale}, {S::ImgRAW, P + 170 + 80 + 138, 8, 4, 0xFF, 64}}},
  };
  CheckRows(rows);
}

TEST(TIFFParser, FirstIFDOffsetLimits) {
  struct TCase {
    uint32_t Offset;
    bool Found;
  };
  for (const TCase& c : {TCase{7, false}, TCase{8, true}, TCase{0x2000000, true}, TCase{0x2000001, false}}) {
    SCOPED_TRACE(c.Offset);
    TBytes b = Filler(5);
    PutText(b, std::string("II*\0", 4));
    PutLE32(b, c.Offset);
    TTiffParsers p;
    ParseAll(b, p);
    EXPECT_EQ(p.TIFF.Header != 0, c.Found);
    if (c.Found) {
      EXPECT_EQ(p.TIFF.Header, 12u);
    }
  }
}

// 16-bit grey with a maker and a model: Fujifilm's 6x6 sensors select a predefined table
// (bit 11, table number in bits 16-23) by the exact model name, trailing blanks trimmed.
TEST(TIFFParser, FujifilmSensorTables) {
  struct TCase {
    const char* Model;
    uint32_t Info;
  };
  for (const TCase& c : {TCase{"X-T2", 0x00010AFF}, TCase{"X-T2 ", 0x00010AFF}, TCase{"x-t2", 0x2FF},
                         TCase{"X-Pro1", 0x00000AFF}, TCase{"XQ2", 0x00020AFF}}) {
    SCOPED_TRACE(c.Model);
    TTiffPicture p = Grey(16);
    p.Make = "FUJIFILM";
    p.Model = c.Model;
    const auto got = ParseAll(Framed(TiffFile(p)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Info, c.Info);
  }
}

// Kodak: the raw data lies at KodakOffset, the sides are the stored ones plus 80 and 70;
// EasyShare files move the offset. Sides that the additions push past 65535 are refused.
TEST(TIFFParser, KodakLayout) {
  const auto kodak = [](uint32_t Width, uint32_t Height, uint32_t At, const std::string& Model) {
    TTiffPicture p = Grey(8);
    p.Compression = 7;
    p.Model = Model;
    p.Extra = {{0xFA13, 3, {Width}}, {0xFA14, 3, {Height}}, {0xFD15, 9, {At}}};
    TBytes b = TiffFile(p);
    b.resize(At + 0x4000, 0x55);
    return b;
  };
  const std::vector<TRow> rows = {
      {"96 x 72 at 0x1000", kodak(16, 2, 0x1000, "DC"), {{S::ImgRAW, 0x1000, 96, 72, 0x0594C0BB, 96 * 72 * 12 / 8}}},
      {"EasyShare below 0x15000",
       kodak(16, 2, 0x14000, "EasyShare Z1"),
       {{S::ImgRAW, 0x15000, 96, 72, 0x0594C0BB, 96 * 72 * 12 / 8}}},
      {"width beyond 65535", kodak(65500, 2, 0x1000, "DC"), {}},
      {"height beyond 65535", kodak(16, 65500, 0x1000, "DC"), {}},
  };
  CheckRows(rows);
}

// A 0xA302 entry without cells, and a detection that shares its position with a
// processing command: neither may leave the parser waiting, so the TIFF after them is
// found.
TEST(TIFFParser, NoCommandStaysPending) {
  TTiffPicture cfa = Grey(8);
  cfa.Make = "Testmaker";
  cfa.Extra = {{0xA302, 7, {}}};
  TBytes shortCfa = TiffFile(cfa);
  // Entry 0xA302 is the last of eleven; its count 2, its value the start of the gap after
  // the maker's ten bytes. The repeat dimensions are read there (filler: too large, so
  // this image is given up); no cells follow, so the parser is free for the next file.
  const size_t entry = 8 + 2 + 10 * 12;
  PatchLE32(shortCfa, entry + 4, 2);
  PatchLE32(shortCfa, entry + 8, 8 + 2 + 11 * 12 + 4 + 10);
  // The second IFD's values end where the first image's data begin.
  TTiffFile same;
  same.Images = {Grey(8), Grey(8)};
  same.Images[1].Make = "Testmaker";
  same.Gap = 0;
  const TBytes after = TiffFile(Grey(8), true);
  const uint32_t next = 8 + 114 + 16;
  const std::vector<TRow> rows = {
      {"0xA302 with count 2",
       Concat({Framed(shortCfa), after}),
       {{S::Img8b, static_cast<uint32_t>(P + shortCfa.size() + 80 + next), 8, 4, 8, 32, 0, pfGrayScale}}},
      {"detection beside a processing command",
       Concat({Framed(TiffFile(same)), after}),
       {{S::Img8b, P + 8 + 114 + 136 + 32, 8, 4, 8, 32, 0, pfGrayScale},
        {S::Img8b, static_cast<uint32_t>(P + TiffFile(same).size() + 80 + next), 8, 4, 8, 32, 0, pfGrayScale}}},
  };
  CheckRows(rows);
}

// Hostile structure: an endless chain of IFDs whose values lie behind with counts of
// 2^32 - 1, and an IFD of 256 values near 2^32. The lists stay bounded; the chain ends at
// the 256th IFD and the next file is found.
TEST(TIFFParser, HostileStructureStaysBounded) {
  TBytes chain;
  PutText(chain, std::string("II*\0", 4));
  PutLE32(chain, 8);
  for (uint32_t i = 0; i < 300; ++i) {  // one entry each (273, LONG x 2^32-1 at 0), then the next
    const uint32_t at = 8 + 18 * i;
    PutLE16(chain, 1);
    for (const uint32_t v : {0x00040111u, 0xFFFFFFFFu, 0u}) PutLE32(chain, v);
    PutLE32(chain, at + 18);
  }
  {
    TTiffParsers p;
    const auto got = ParseAll(Concat({chain, Filler(64), TiffFile(Grey(8))}), p);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Offset, chain.size() + 64 + 138);
  }
  TBytes wide;  // 256 entries, each an out-of-line text near the end of 32-bit positions
  PutText(wide, std::string("II*\0", 4));
  PutLE32(wide, 8);
  PutLE16(wide, 256);
  for (uint32_t i = 0; i < 256; ++i) {
    PutLE16(wide, 271);
    PutLE16(wide, 2);
    PutLE32(wide, 0xFFFFFFFFu);
    PutLE32(wide, 0xFFFF0000u - i);
  }
  PutLE32(wide, 0);
  TTiffParsers p;
  TParseOptions o;
  o.Mode = mdOutput;
  size_t most = 0;
  o.Observe = [&](uint32_t, const TParseData&) { most = std::max(most, p.TIFF.Commands.size()); };
  RunParsers(p.List(), Concat({chain, wide, Filler(64)}), o);
  EXPECT_LE(most, TTIFFParser::kMaxCommands);
  EXPECT_LE(p.TIFF.IFDs.size(), TTIFFParser::kMaxIFDs);
  EXPECT_GT(p.TIFF.Commands.size(), 0u) << "the values near 2^32 are still awaited";
}

// Sony and Panasonic layouts fill their records; the ARW and RW2 parsers report them
// from the first byte within 64 of the data.
TEST(CameraRawParsers, SonyAndPanasonicRecords) {
  // ARW-like: 11 entries (+ make, 0x828D, 0x828E), the maker's 5 bytes out of line.
  const TBytes arw = Framed(TiffFile(ArwPicture(16, 4)));
  const uint32_t arwAt = DataAt(12, 5);
  const TBytes rw2 = Framed(TiffFile(Rw2File(28, 3)));
  const uint32_t rw2At = DataAt(10, 0);
  const std::vector<TRow> rows = {
      {"ARW: one byte per pixel", arw, {{S::SONYcRAW, arwAt, 16, 4, 16, 64, 0, pfBGR, true, F::ARW}}},
      {"RW2: 14 pixels in 16 bytes", rw2, {{S::ImgRW2, rw2At, 28, 3, 32, 96, 0, pfBGR, false, F::RW2, 0x2008}}},
      {"RW2 of width 5488",
       Framed(TiffFile(Rw2File(5488, 1))),
       {{S::ImgRW2, rw2At, 5488, 1, 6272, 6272, 0, pfBGR, false, F::RW2, 0x2008}}},
  };
  CheckRows(rows);
  // Data 65 bytes or more after the IFD was processed: reported 64 bytes before it.
  TTiffFile sony, panasonic = Rw2File(28, 3);
  sony.Images = {ArwPicture(16, 4)};
  sony.Gap = panasonic.Gap = 100;
  for (const TBytes& b : {TiffFile(sony), TiffFile(panasonic)}) {
    const auto got = ParseAll(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].At, got[0].Offset - 64);
  }
}

// A record filled early survives another block coded between the IFD and the data.
TEST(CameraRawParsers, RecordSurvivesABlockInBetween) {
  const TBytes file = TiffFile(ArwPicture(16, 4));
  const uint32_t data = 8 + 12 * 12 + 6 + 5 + 16;
  TTiffFile spaced;
  spaced.Images = {ArwPicture(16, 4)};
  spaced.Gap = 300;
  const TBytes far = TiffFile(spaced);
  const uint32_t farData = data - 16 + 300;
  // A fake block from 180 to 200, reported at 170, after the IFD was processed.
  TTiffParsers p;
  TFakeParser fake({TFakeReport{.At = 170, .Status = S::Img8b, .Offset = 180, .Size = 20}});
  std::vector<TParser*> list = p.List();
  list.push_back(&fake);
  TParseOptions o;
  o.Mode = mdOutput;
  const auto got = RunParsers(list, far, o);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Status, S::Img8b);
  EXPECT_EQ(got[1].Status, S::SONYcRAW);
  EXPECT_EQ(got[1].Offset, farData);
  EXPECT_EQ(ParseAll(file).size(), 1u);
}

// A Sony record whose data lies behind its IFD is never reported, and its copy is kept:
// the next Sony file's record is reported straight from the parse record, but not copied,
// so a block coded between that file's IFD and its data loses it.
TEST(CameraRawParsers, AStaleRecordKeepsTheNextOneFromBeingCopied) {
  TTiffFile stale;
  stale.Images = {ArwPicture(16, 4)};
  stale.DataFirst = true;
  TTiffFile spaced;
  spaced.Images = {ArwPicture(16, 4)};
  spaced.Gap = 300;
  const TBytes first = TiffFile(stale);
  const uint32_t n = static_cast<uint32_t>(first.size());
  const uint32_t data = n + 8 + 12 * 12 + 6 + 5 + 300;
  const struct {
    const char* Name;
    bool BlockBetween;  // a block from n + 180 to n + 200, reported at n + 170
    std::vector<S> Statuses;
  } rows[] = {
      {"nothing between", false, {S::SONYcRAW}},
      {"a block between", true, {S::Img8b}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    TTiffParsers p;
    TFakeParser fake({TFakeReport{.At = n + 170, .Status = S::Img8b, .Offset = n + 180, .Size = 20}});
    std::vector<TParser*> list = p.List();
    if (r.BlockBetween) list.push_back(&fake);
    TParseOptions o;
    o.Mode = mdOutput;
    const auto got = RunParsers(list, Concat({first, TiffFile(spaced)}), o);
    std::vector<S> statuses;
    for (const TParserReport& g : got) statuses.push_back(g.Status);
    EXPECT_EQ(statuses, r.Statuses);
    if (!r.BlockBetween && !got.empty()) {
      EXPECT_EQ(got[0].Offset, data);
    }
    EXPECT_EQ(p.ARW.Tag, r.BlockBetween ? 1u : 0u);
  }
}

TEST(CameraRawParsers, FujifilmRaf) {
  TRaf one;  // 8 x 4, directory 0159: one section of 64 bytes taken as 128
  TRaf two = one;
  two.TwoSections = true;
  TBytes notRaw = RafFile(one);
  notRaw[14] = 'X';
  TRaf wide;
  wide.Width = 32768;
  wide.Height = 1;
  TRaf badTag = one;
  badTag.HeaderTag = 0x200;
  TRaf badLength = one;
  badLength.RawLength = 66;
  const std::vector<TRow> rows = {
      {"one section", Framed(RafFile(one)), {{S::ImgRAW, P + 192, 16, 4, 0x0561C0FF, 128, 0, pfBGR, false, F::RAF}}},
      {"two adjacent sections",
       Framed(RafFile(two)),
       {{S::ImgRAW, P + 192, 8, 4, 0x0561C2FF, 64, 0, pfBGR, true, F::RAF},
        {S::ImgRAW, P + 256, 8, 4, 0x0561C2FF, 64, 0, pfBGR, true, F::RAF}}},
      {"no CCD-RAW", Framed(notRaw), {}},
      {"width 32768 doubled", Framed(RafFile(wide)), {}},
      {"colour filter record of another tag", Framed(RafFile(badTag)), {}},
      {"raw length not 2 x W x H", Framed(RafFile(badLength)), {}},
  };
  CheckRows(rows);
}

// ---- Both directions of the real jobs ----

TEST(TIFFParser, FixturesInStepThroughTheJobs) {
  TTiffFile two;
  two.Images = {Grey(8), Colour(8)};
  two.BigEndian = true;
  TRaf raf;
  raf.TwoSections = true;
  struct TCase {
    const char* Name;
    TBytes File;
    std::vector<S> Blocks;
  };
  const std::vector<TCase> cases = {
      {"grey and RGB, big-endian", TiffFile(two), {S::Img8b, S::Img24b}},
      {"strips reversed", TiffFile(WithStrips(1)), {S::Img8b}},
      {"grey 4-bit", TiffFile(Grey(4, 10)), {S::Img4b}},
      {"grey 16-bit", TiffFile(Grey(16)), {S::ImgRAW}},
      {"ARW", TiffFile(ArwPicture(16, 4)), {S::SONYcRAW}},
      {"RW2", TiffFile(Rw2File(28, 3)), {S::ImgRW2}},
      {"RAF", RafFile(raf), {S::ImgRAW, S::ImgRAW}},
  };
  TCompressionFlags flags = FilterTestFlags();
  flags.SetRAWMem(1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes stream = Concat({Filler(100, 3), c.File, Filler(100, 5)});
    const TFilterRun run = ExpectParsersInStep(stream, flags, RawFamilyParts());
    std::vector<S> coded;
    for (const TCodedBlock& b : run.Compressing.Blocks) coded.push_back(b.Status);
    EXPECT_EQ(coded, c.Blocks);
  }
}

}  // namespace
}  // namespace tavo::test
