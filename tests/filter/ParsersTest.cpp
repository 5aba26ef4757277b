// SPDX-License-Identifier: MIT
// The simple image parsers: the blocks they report for well-formed and malformed headers
// (expected values worked out by hand from the formats' layouts), where they give up,
// and that hostile headers never produce a block the filter could not code. Every stream
// runs in both directions' parse order, which must give the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"
#include "support/ParserDriver.h"

namespace tavo::test {
namespace {

using S = TFilterStatus;
using F = TFileType;

TParserReport Block(F FileType, S Status, uint32_t Offset, uint32_t Width, uint32_t Height, uint32_t Info,
                    uint32_t Size, uint32_t ChunkSize = 0, uint32_t Info2 = 0, TPixelFormat Format = pfBGR) {
  return {.FileType = FileType,
          .Status = Status,
          .Offset = Offset,
          .Size = Size,
          .Width = Width,
          .Height = Height,
          .Info = Info,
          .Info2 = Info2,
          .ChunkSize = ChunkSize,
          .PixelFormat = Format};
}

std::string Describe(const TParserReport& r) {
  return "type " + std::to_string(static_cast<int>(r.FileType)) + " status " +
         std::to_string(static_cast<int>(r.Status)) + " at " + std::to_string(r.At) + " offset " +
         std::to_string(r.Offset) + " " + std::to_string(r.Width) + "x" + std::to_string(r.Height) + " info " +
         std::to_string(r.Info) + " size " + std::to_string(r.Size) + " chunk " + std::to_string(r.ChunkSize) +
         " info2 " + std::to_string(r.Info2) + " format " + std::to_string(r.PixelFormat) + " le " +
         std::to_string(r.LittleEndian);
}

// What the filter relies on in every report: a block after the parsed byte (or at it, on
// the first byte after a block), and no zero size, width, height or row length.
void ExpectCodable(const TParserReport& r, const std::string& Where) {
  SCOPED_TRACE(Where + ": " + Describe(r));
  EXPECT_GT(r.Size, 0u);
  EXPECT_GT(r.Width, 0u);
  EXPECT_GT(r.Height, 0u);
  EXPECT_GT(r.Info, 0u);
  if (r.AfterBlock) {
    EXPECT_GE(r.Offset, r.At);
  } else {
    EXPECT_GT(r.Offset, r.At);
  }
}

// Runs a stream in both parse orders; checks that they agree and that every report is
// codable, and returns the compressing side's reports.
std::vector<TParserReport> RunBoth(const TBytes& Bytes, const std::string& Where, uint32_t Base = 0) {
  TParseOptions in, out;
  in.Base = out.Base = Base;
  out.Mode = mdOutput;
  const auto a = RunImageParsers(Bytes, in);
  const auto b = RunImageParsers(Bytes, out);
  EXPECT_EQ(a.size(), b.size()) << Where;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    EXPECT_TRUE(a[k].SameBlock(b[k])) << Where << "\n in:  " << Describe(a[k]) << "\n out: " << Describe(b[k]);
  for (const auto& r : a) ExpectCodable(r, Where);
  return a;
}

constexpr uint32_t P = 3;  // filler bytes in front of each file: positions are P + file offset

TBytes Framed(const TBytes& File) { return Concat({Filler(P), File, Filler(40, 9)}); }

TBytes Bmp(uint32_t Width, uint32_t Height, uint32_t BPP, uint32_t InfoSize = 40) {
  return BmpFile({.Width = Width, .Height = Height, .BPP = BPP, .InfoSize = InfoSize});
}

TBytes WithLE32(TBytes b, size_t At, uint32_t v) {
  PatchLE32(b, At, v);
  return b;
}

// The first Bytes of a file: enough for its header, without the pixels.
TBytes Head(const TBytes& File, size_t Bytes) { return TBytes(File.begin(), File.begin() + Bytes); }

// A header-less bitmap's info header and palette only.
TBytes DibHead(uint32_t Width, uint32_t Height, uint32_t BPP) {
  const TBmp s{.Width = Width, .Height = Height, .BPP = BPP};
  return Concat({BmpInfoHeader(s, static_cast<int32_t>(Height), 0), BmpPalette(s)});
}

TBytes Tga(uint32_t ImgType, uint32_t Depth, uint32_t Descriptor, uint32_t MapEntryBits = 24, uint32_t IdLength = 0) {
  return TgaFile({.ImgType = ImgType,
                  .Depth = Depth,
                  .Descriptor = Descriptor,
                  .IdLength = IdLength,
                  .MapEntryBits = MapEntryBits});
}

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

TBytes Psd(uint32_t Width, uint32_t Height, uint32_t Channels, uint32_t Depth, uint32_t Mode, uint32_t Compression = 0,
           bool WithPixels = true) {
  return PsdFile({.Width = Width,
                  .Height = Height,
                  .Channels = Channels,
                  .Depth = Depth,
                  .Mode = Mode,
                  .Compression = Compression,
                  .WithPixels = WithPixels});
}

struct TRow {
  const char* Name;
  TBytes Bytes;
  std::vector<TParserReport> Expected;
};

void CheckRows(const std::vector<TRow>& Rows) {
  for (const TRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    const auto got = RunBoth(row.Bytes, row.Name);
    ASSERT_EQ(got.size(), row.Expected.size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(got[k].SameBlock(row.Expected[k]))
          << "got:      " << Describe(got[k]) << "\nexpected: " << Describe(row.Expected[k]);
  }
}

TEST(ParsersTest, BitmapHeaders) {
  const TBmp pal{.Width = 12, .Height = 5, .BPP = 8, .Grey = false, .ColorsUsed = 16};
  const TBmp topDown{.TopDown = true};
  const std::vector<TRow> rows = {
      // Pixels after the 14 + 40-byte headers; rows of 10 x 3 bytes padded to 32.
      {"24-bit", Framed(Bmp(10, 6, 24)), {Block(F::BMP, S::Img24b, P + 54, 10, 6, 32, 192, 3, P + 54)}},
      {"top-down 24-bit", Framed(BmpFile(topDown)), {Block(F::BMP, S::Img24b, P + 54, 10, 6, 32, 192, 3, P + 54)}},
      // Info header sizes: the palette position follows the header.
      {"core header", Framed(Bmp(10, 6, 24, 12)), {Block(F::BMP, S::Img24b, P + 26, 10, 6, 32, 192, 3, P + 26)}},
      {"info header 108", Framed(Bmp(10, 6, 24, 108)), {Block(F::BMP, S::Img24b, P + 122, 10, 6, 32, 192, 3, P + 122)}},
      {"info header 124", Framed(Bmp(10, 6, 24, 124)), {Block(F::BMP, S::Img24b, P + 138, 10, 6, 32, 192, 3, P + 138)}},
      {"info header 56", Framed(Bmp(10, 6, 24, 56)), {}},
      {"info header 64", Framed(Bmp(10, 6, 24, 64)), {}},
      // 256 palette entries of 4 bytes; rows of 12 bytes need no padding.
      {"8-bit", Framed(Bmp(12, 5, 8)), {Block(F::BMP, S::Img8b, P + 1078, 12, 5, 12, 60, 0, P + 54)}},
      {"8-bit, 16 colours used", Framed(BmpFile(pal)), {Block(F::BMP, S::Img8b, P + 118, 12, 5, 12, 60, 0, P + 54)}},
      {"8-bit, 300 colours used", Framed(WithLE32(BmpFile(pal), 46, 300)), {}},
      // 20 bits padded to 4 bytes; 9 nibbles padded to 8 bytes.
      {"1-bit", Framed(Bmp(20, 4, 1)), {Block(F::BMP, S::Img1b, P + 62, 20, 4, 4, 16, 0, P + 54)}},
      {"4-bit", Framed(Bmp(9, 3, 4)), {Block(F::BMP, S::Img4b, P + 118, 9, 3, 8, 24, 0, P + 54)}},
      {"32-bit", Framed(Bmp(7, 3, 32)), {Block(F::BMP, S::Img32b, P + 54, 7, 3, 28, 84, 4, P + 54)}},
      {"file size 0x0FFFFFFF",
       Framed(WithLE32(Bmp(10, 6, 24), 2, 0x0FFFFFFF)),
       {Block(F::BMP, S::Img24b, P + 54, 10, 6, 32, 192, 3, P + 54)}},
      {"file size 0x10000000", Framed(WithLE32(Bmp(10, 6, 24), 2, 0x10000000)), {}},
      {"compressed", Framed(WithLE32(Bmp(10, 6, 24), 30, 1)), {}},
      {"16 bits per pixel", Framed(Bmp(10, 6, 16)), {}},
      // The 65536 limit of "BM" files, against 4096 for header-less ones.
      {"BM 5000 x 10",
       Framed(Head(WithLE32(WithLE32(Bmp(10, 6, 24), 18, 5000), 22, 10), 54)),
       {Block(F::BMP, S::Img24b, P + 54, 5000, 10, 15000, 150000, 3, P + 54)}},
      {"header-less 5000 x 10", Framed(DibHead(5000, 10, 8)), {}},
      // Header-less at P: Header = P - 13, pixels after 40 + 1024 bytes, palette at P + 40.
      {"header-less 300 x 600 is no icon",
       Framed(DibHead(300, 600, 8)),
       {Block(F::BMP, S::Img8b, P + 1064, 300, 600, 300, 180000, 0, P + 40)}},
      {"header-less 24-bit",
       Framed(Head(WithLE32(DibHead(16, 8, 24), 0, 40), 40)),
       {Block(F::BMP, S::Img24b, P + 40, 16, 8, 48, 384, 3, P + 40)}},
      {"header-less 4 x 15 (too small)", Framed(DibHead(4, 15, 8)), {}},
      // The 16 x 16 colour image, then on the first byte after it its 16 x 16 mask with
      // rows of 4 bytes.
      {"icon 16 x 32",
       Framed(IconDib(16, 8)),
       {Block(F::BMP, S::Img8b, P + 1064, 16, 16, 16, 256, 0, P + 40),
        Block(F::BMP, S::Img1b, P + 1320, 16, 16, 4, 64)}},
      // Image size 16 x 32 x 9 / 16 = 288: colour image and mask together, at any width.
      {"icon 16 x 32, image size 288",
       Framed(WithLE32(IconDib(16, 8), 20, 288)),
       {Block(F::BMP, S::Img8b, P + 1064, 16, 16, 16, 256, 0, P + 40),
        Block(F::BMP, S::Img1b, P + 1320, 16, 16, 4, 64)}},
      {"16 x 32, image size 999: no icon",
       Framed(WithLE32(IconDib(16, 8), 20, 999)),
       {Block(F::BMP, S::Img8b, P + 1064, 16, 32, 16, 512, 0, P + 40)}},
      {"icon 16 x 32, 4-bit",
       Framed(IconDib(16, 4)),
       {Block(F::BMP, S::Img4b, P + 104, 16, 16, 8, 128, 0, P + 40), Block(F::BMP, S::Img1b, P + 232, 16, 16, 4, 64)}},
  };
  CheckRows(rows);
}

TEST(ParsersTest, TgaSgiHeaders) {
  const TSgi rle{.Storage = 1}, grey{.Channels = 1};
  const TBytes sgi = SgiFile({});
  TBytes sgiMax = sgi;
  PatchBE32(sgiMax, 16, 256);
  TBytes sgiTwo = sgi;
  PatchBE16(sgiTwo, 10, 2);
  TBytes sgiMap = sgi;
  PatchBE32(sgiMap, 104, 1);
  const std::vector<TRow> rows = {
      // Header byte 7 at P + 7; data after 18 header bytes, the id and 256 palette entries.
      {"palette of 24-bit entries",
       Framed(Tga(1, 8, 0, 24)),
       {Block(F::TGA, S::Img8b, P + 786, 8, 4, 8, 32, 0, P + 18, pfRGB)}},
      {"palette of 32-bit entries",
       Framed(Tga(1, 8, 0, 32)),
       {Block(F::TGA, S::Img8b, P + 1042, 8, 4, 8, 32, 0, P + 18, pfRGB)}},
      {"palette of 16-bit entries is not inspected",
       Framed(Tga(1, 8, 0, 16)),
       {Block(F::TGA, S::Img8b, P + 530, 8, 4, 8, 32, 0, 0, pfRGB)}},
      {"24-bit, top-left origin, id of 3",
       Framed(Tga(2, 24, 0x20, 0, 3)),
       {Block(F::TGA, S::Img24b, P + 21, 8, 4, 24, 96, 3, 0, pfRGB)}},
      {"32-bit, descriptor 0", Framed(Tga(2, 32, 0)), {Block(F::TGA, S::Img32b, P + 18, 8, 4, 32, 128, 4, 0, pfRGB)}},
      {"32-bit, descriptor 8", Framed(Tga(2, 32, 8)), {Block(F::TGA, S::Img32b, P + 18, 8, 4, 32, 128, 4, 0, pfRGB)}},
      {"32-bit, descriptor 0x28", Framed(Tga(2, 32, 0x28)), {}},
      {"24-bit, descriptor 0x40", Framed(Tga(2, 24, 0x40)), {}},
      {"24-bit, descriptor 0x80", Framed(Tga(2, 24, 0x80)), {}},
      {"24-bit header, depth 16", Framed(Tga(2, 16, 0)), {}},
      {"grey", Framed(Tga(3, 8, 0)), {Block(F::TGA, S::Img8b, P + 18, 8, 4, 8, 32, 0, 0, pfGrayScale)}},
      // The planes one below the other after the 512-byte header.
      {"SGI RGB", Framed(sgi), {Block(F::SGI, S::Img8b, P + 512, 6, 12, 6, 72)}},
      {"SGI grey", Framed(SgiFile(grey)), {Block(F::SGI, S::Img8b, P + 512, 6, 4, 6, 24)}},
      {"SGI run-length encoded", Framed(SgiFile(rle)), {}},
      {"SGI maximum 256", Framed(sgiMax), {}},
      {"SGI two channels", Framed(sgiTwo), {}},
      {"SGI colour map", Framed(sgiMap), {}},
  };
  CheckRows(rows);
}

TEST(ParsersTest, AnymapHeaders) {
  const std::string pam2 = "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
  const std::string pamLower = "P7\nwidth 5\nheight 3\ndepth 1\nmaxval 255\nendhdr\n";
  const std::string pamCrLf = "P7\nWIDTH 5\r\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nENDHDR\n";
  // A PAM header has no length limit (only the other headers stop at 1024 bytes).
  const std::string pamLong = "P7\nWIDTH 5\n# " + std::string(1500, 'c') + "\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nENDHDR\n";
  const auto at = [](const std::string& header) { return P + static_cast<uint32_t>(header.size()); };
  const std::vector<TRow> rows = {
      {"P5 with a comment line",
       Framed(Text("P5\n# comment\n640 480\n255\n")),
       {Block(F::PNM, S::Img8b, P + 25, 640, 480, 640, 307200, 0, 0, pfGrayScale)}},
      // h = 15, e = 14: Info = 0x1B00F0 + 14; two bytes per sample.
      {"P5 maxval 65535",
       Framed(Text("P5 640 480 65535 ")),
       {Block(F::PNM, S::ImgRAW, P + 17, 640, 480, 0x1B00FE, 614400)}},
      // h = 9, e = 8.
      {"P5 maxval 1023", Framed(PnmFile(5, 4, 2, 1023)), {Block(F::PNM, S::ImgRAW, P + 12, 4, 2, 0x1B00F8, 16)}},
      {"P6", Framed(PnmFile(6, 4, 2)), {Block(F::PNM, S::Img24b, P + 11, 4, 2, 12, 24, 3, 0, pfRGB)}},
      // Three channels: pattern width and channel count 3 (0x8008000), width in samples.
      {"P6 maxval 65535", Framed(PnmFile(6, 4, 2, 65535)), {Block(F::PNM, S::ImgRAW, P + 13, 12, 2, 0x81B80FE, 48)}},
      {"P4", Framed(PnmFile(4, 10, 3)), {Block(F::PNM, S::Img1b, P + 8, 10, 3, 2, 6)}},
      {"P6 height 0", Framed(Text("P6\n4 0\n255\n")), {}},
      {"P5 width 70000", Framed(Text("P5\n70000 2\n255\n")), {}},
      {"P5 with a letter", Framed(Text("P5\n4 2x\n255\n")), {}},
      {"P3 (plain text)", Framed(Text("P3\n4 2\n255\n")), {}},
      // Depth 2: channels and pattern width 2 (0x4004000), 8 bits, e = 7.
      {"PAM depth 2, maxval 255", Framed(Text(pam2)), {Block(F::PNM, S::ImgRAW, at(pam2), 10, 3, 0x41B4077, 30)}},
      {"PAM depth 4",
       Framed(PamFile(5, 3, 4, 255, "RGB_ALPHA")),
       {Block(F::PNM, S::Img32b, P + 65, 5, 3, 20, 60, 4, 0, pfRGB)}},
      {"PAM depth 3, maxval 65535",
       Framed(PamFile(5, 3, 3, 65535, "RGB")),
       {Block(F::PNM, S::ImgRAW, P + 61, 15, 3, 0x81B80FE, 90)}},
      {"PAM keywords in lower case",
       Framed(Text(pamLower)),
       {Block(F::PNM, S::Img8b, at(pamLower), 5, 3, 5, 15, 0, 0, pfGrayScale)}},
      {"PAM depth 5", Framed(PamFile(5, 3, 5, 255)), {}},
      {"PAM header of 1.5 KiB",
       Framed(Text(pamLong)),
       {Block(F::PNM, S::Img8b, at(pamLong), 5, 3, 5, 15, 0, 0, pfGrayScale)}},
      {"PAM value line ending in CR LF, then a good header",
       Concat({Filler(P), Text(pamCrLf), Text(pamLower)}),
       {Block(F::PNM, S::Img8b, at(pamCrLf + pamLower), 5, 3, 5, 15, 0, 0, pfGrayScale)}},
  };
  CheckRows(rows);
}

TEST(ParsersTest, PhotoshopHeaders) {
  const TPsd sections{.Width = 4,
                      .Height = 3,
                      .Channels = 1,
                      .Mode = 1,
                      .Colors = TBytes(6, 1),
                      .Resources = TBytes(10, 2),
                      .Layers = TBytes(3, 3)};
  const TBytes small = Psd(4, 3, 1, 8, 1);  // 40 + 12 bytes
  const std::vector<TRow> rows = {
      // Data after 26 header bytes, three empty sections and the compression word; the
      // channel planes stack.
      {"8-bit RGB 100 x 200",
       Framed(Psd(100, 200, 3, 8, 3, 0, false)),
       {Block(F::PSD, S::Img8b, P + 40, 100, 600, 100, 60000, 0, 0, pfGrayScale)}},
      {"RLE", Framed(Psd(4, 3, 3, 8, 3, 1)), {}},
      {"indexed keeps its colours", Framed(Psd(8, 4, 1, 8, 2)), {Block(F::PSD, S::Img8b, P + 40, 8, 4, 8, 32)}},
      {"16-bit", Framed(Psd(4, 3, 2, 16, 3)), {Block(F::PSD, S::ImgRAW, P + 40, 4, 6, 0xFF, 48)}},
      {"sections of 6, 10 and 3 bytes skipped",
       Framed(PsdFile(sections)),
       {Block(F::PSD, S::Img8b, P + 59, 4, 3, 4, 12, 0, 0, pfGrayScale)}},
      {"two in a row",
       Framed(Concat({small, small})),
       {Block(F::PSD, S::Img8b, P + 40, 4, 3, 4, 12, 0, 0, pfGrayScale),
        Block(F::PSD, S::Img8b, P + 92, 4, 3, 4, 12, 0, 0, pfGrayScale)}},
      {"5 channels", Framed(Psd(4, 3, 5, 8, 3)), {}},
      {"bitmap mode", Framed(Psd(4, 3, 1, 8, 0)), {}},
      {"depth 32", Framed(Psd(4, 3, 1, 32, 1)), {}},
      {"width 30001", Framed(Psd(30001, 1, 1, 8, 1, 0, false)), {}},
      {"width 0", Framed(Psd(0, 3, 1, 8, 1)), {}},
  };
  CheckRows(rows);
}

// Where a header stops being read: the record's Header is still set on the byte before
// and cleared on the given file offset.
TEST(ParsersTest, GivesUpAtTheField) {
  using TActive = bool (*)(const TParseData&);
  const TActive bmp = [](const TParseData& d) { return d.BMP.Header != 0 || d.BMP.NoHeader; };
  const TActive pnm = [](const TParseData& d) { return d.PNM.Header != 0; };
  const TActive psd = [](const TParseData& d) { return d.PSD.Header != 0; };
  const struct {
    const char* Name;
    TBytes File;
    TActive Active;
    uint32_t At;  // file offset of the byte that ends the reading
  } rows[] = {
      {"BMP file size 0x10000000", WithLE32(Bmp(10, 6, 24), 2, 0x10000000), bmp, 5},
      {"BMP compressed", WithLE32(Bmp(10, 6, 24), 30, 1), bmp, 33},
      {"BMP info header 56", Bmp(10, 6, 24, 56), bmp, 17},
      {"P6 height 0", Text("P6\n4 0\n255\n"), pnm, 6},
      {"PAM value line in CR LF", Text("P7\nWIDTH 5\r\nHEIGHT 3\n"), pnm, 10},
      {"PSD RLE", Psd(4, 3, 3, 8, 3, 1), psd, 39},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<bool> active;
    TParseOptions o;
    o.Observe = [&](uint32_t, const TParseData& d) { active.push_back(row.Active(d)); };
    RunImageParsers(Framed(row.File), o);
    ASSERT_GT(active.size(), P + row.At);
    EXPECT_TRUE(active[P + row.At - 1]);
    EXPECT_FALSE(active[P + row.At]);
  }
}

// Headers with sizes, offsets and dimensions at their limits or beyond: no block, or one
// that fits. Values in comments are what 32-bit arithmetic would have made of them.
TEST(ParsersTest, HostileHeaders) {
  TBytes bmp = Bmp(10, 6, 24);
  TBytes tgaBig = Head(Tga(2, 32, 0), 18);
  tgaBig[12] = tgaBig[13] = tgaBig[14] = tgaBig[15] = 0xFF;
  TBytes tgaZero = Tga(2, 24, 0);
  tgaZero[12] = tgaZero[13] = 0;
  TBytes sgiBig = Head(SgiFile({}), 512);
  PatchBE16(sgiBig, 6, 65535);
  PatchBE16(sgiBig, 8, 65535);
  PatchBE16(sgiBig, 10, 4);
  TBytes dib = Head(DibHead(16, 8, 24), 40);
  const struct {
    const char* Name;
    TBytes Bytes;
    std::vector<TParserReport> Expected;
    uint32_t Base = 0;
  } rows[] = {
      // The file starts at P = 3: pixel offset 0xFFFFFFFF would wrap to position 2, behind
      // the parser; 0xFFFFFFF0 is a block beyond the stream, which the filter clips.
      {"BMP pixel offset 0xFFFFFFFF", Framed(WithLE32(bmp, 10, 0xFFFFFFFF)), {}},
      {"BMP pixel offset 0xFFFFFFF0",
       Framed(WithLE32(bmp, 10, 0xFFFFFFF0)),
       {Block(F::BMP, S::Img24b, 0xFFFFFFF3, 10, 6, 32, 192, 3, P + 54)}},
      // The info header reports at file offset 49: the pixels must start at 50 or later.
      {"BMP pixel offset 49", Framed(WithLE32(bmp, 10, 49)), {}},
      {"BMP pixel offset 50",
       Framed(WithLE32(bmp, 10, 50)),
       {Block(F::BMP, S::Img24b, P + 50, 10, 6, 32, 192, 3, P + 54)}},
      // The core header reports at file offset 24.
      {"BMP core, pixel offset 24", Framed(WithLE32(Bmp(10, 6, 24, 12), 10, 24)), {}},
      {"BMP core, pixel offset 25",
       Framed(WithLE32(Bmp(10, 6, 24, 12), 10, 25)),
       {Block(F::BMP, S::Img24b, P + 25, 10, 6, 32, 192, 3, P + 26)}},
      {"BMP core, width 0", Framed(Bmp(0, 6, 24, 12)), {}},
      {"BMP width -2^31", Framed(WithLE32(bmp, 18, 0x80000000)), {}},
      {"BMP height -2^31", Framed(WithLE32(bmp, 22, 0x80000000)), {}},
      {"BMP height 0", Framed(WithLE32(bmp, 22, 0)), {}},
      // 196608 x 65536 = 0x300000000 (32-bit: 0).
      {"BMP 24-bit 65536 x 65536", Framed(Head(WithLE32(WithLE32(bmp, 18, 65536), 22, 65536), 54)), {}},
      {"BMP 24-bit 65536 x 21845",
       Framed(Head(WithLE32(WithLE32(bmp, 18, 65536), 22, 21845), 54)),
       {Block(F::BMP, S::Img24b, P + 54, 65536, 21845, 196608, 4294901760u, 3, P + 54)}},
      // A header-less bitmap at position 0: its Header wraps below 0.
      {"header-less at position 0", dib, {Block(F::BMP, S::Img24b, 40, 16, 8, 48, 384, 3, 40)}},
      // 4 x 65535 x 65535 > 2^32.
      {"TGA 32-bit 65535 x 65535", Framed(tgaBig), {}},
      {"TGA width 0", Framed(tgaZero), {}},
      // 65535 x (65535 x 4) > 2^32.
      {"SGI 65535 x 65535 x 4", Framed(sgiBig), {}},
      {"P6 65535 x 65535 x 16-bit", Framed(Text("P6 65535 65535 65535 ")), {}},
      {"P5 with 256 digits", Framed(Text("P5 " + std::string(256, '1') + " 2 255 ")), {}},
      {"PAM without ENDHDR fields", Framed(Text("P7\nWIDTH 5\nENDHDR\n")), {}},
      {"PSD 30000 x 30000 x 4 x 16-bit", Framed(Psd(30000, 30000, 4, 16, 3, 0, false)), {}},
      {"PSD section length 0xFFFFFFF0", Framed(WithLE32(Psd(4, 3, 1, 8, 1), 26, 0xF0FFFFFF)), {}},
      // Near the end of the 32-bit positions: the block would start at 2^32.
      {"PNM ending at 0xFFFFFFFF", Text("P5\n4 2\n255\n"), {}, 0xFFFFFFFFu - 10},
      {"PNM ending at 0xFFFFFFFE",
       Text("P5\n4 2\n255\n"),
       {Block(F::PNM, S::Img8b, 0xFFFFFFFFu, 4, 2, 4, 8, 0, 0, pfGrayScale)},
       0xFFFFFFFFu - 11},
      {"TGA data beyond 2^32", Head(Tga(2, 24, 0), 18), {}, 0xFFFFFFFFu - 17},
      {"TGA data at 0xFFFFFFFF",
       Head(Tga(2, 24, 0), 18),
       {Block(F::TGA, S::Img24b, 0xFFFFFFFFu, 8, 4, 24, 96, 3, 0, pfRGB)},
       0xFFFFFFFFu - 18},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto got = RunBoth(row.Bytes, row.Name, row.Base);
    ASSERT_EQ(got.size(), row.Expected.size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(got[k].SameBlock(row.Expected[k]))
          << "got:      " << Describe(got[k]) << "\nexpected: " << Describe(row.Expected[k]);
  }
}

// Streams of several files: each block found, in both directions, with blocks back to back
// and a block that ends the stream.
TEST(ParsersTest, Streams) {
  const TBytes bmp = Bmp(10, 6, 24), pgm = PnmFile(5, 6, 4), psd = Psd(4, 3, 1, 8, 1), icon = IconDib(16, 8);
  const uint32_t b = static_cast<uint32_t>(bmp.size()), g = static_cast<uint32_t>(pgm.size());
  const auto bmpAt = [](uint32_t at) { return Block(F::BMP, S::Img24b, at + 54, 10, 6, 32, 192, 3, at + 54); };
  const auto pgmAt = [](uint32_t at) { return Block(F::PNM, S::Img8b, at + 11, 6, 4, 6, 24, 0, 0, pfGrayScale); };
  const std::vector<TRow> rows = {
      {"filler, BMP, filler, PGM",
       Concat({Filler(100), bmp, Filler(77), pgm, Filler(5)}),
       {bmpAt(100), pgmAt(100 + b + 77)}},
      {"BMP then PGM back to back", Concat({bmp, pgm}), {bmpAt(0), pgmAt(b)}},
      {"PGM, BMP, PSD back to back",
       Concat({pgm, bmp, psd}),
       {pgmAt(0), bmpAt(g), Block(F::PSD, S::Img8b, g + b + 40, 4, 3, 4, 12, 0, 0, pfGrayScale)}},
      {"icon mask ending the stream",
       icon,
       {Block(F::BMP, S::Img8b, 1064, 16, 16, 16, 256, 0, 40), Block(F::BMP, S::Img1b, 1320, 16, 16, 4, 64)}},
      {"BMP cut short", Head(bmp, 100), {bmpAt(0)}},
      {"two icons back to back",
       Concat({icon, icon}),
       {Block(F::BMP, S::Img8b, 1064, 16, 16, 16, 256, 0, 40), Block(F::BMP, S::Img1b, 1320, 16, 16, 4, 64),
        Block(F::BMP, S::Img8b, 1384 + 1064, 16, 16, 16, 256, 0, 1384 + 40),
        Block(F::BMP, S::Img1b, 1384 + 1320, 16, 16, 4, 64)}},
  };
  CheckRows(rows);
}

// A mask is reported only right after its colour image: when the filter drops the colour
// image, the pending mask is forgotten rather than reported at whatever position follows.
TEST(ParsersTest, MaskFollowsOnlyACodedColourImage) {
  for (TIOMode mode : {mdInput, mdOutput}) {
    SCOPED_TRACE(mode);
    TParseOptions o;
    o.Mode = mode;
    o.Accept = [](const TParserReport& r) { return r.Status != S::Img8b; };
    const auto got = RunImageParsers(Concat({Filler(P), IconDib(16, 8)}), o);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Status, S::Img8b);
  }
}

// Mutated headers of every format: whatever the parsers make of them, every report is
// codable and both directions agree. Run under the sanitizers this also checks that no
// field value reads or computes out of bounds.
TEST(ParsersTest, MutatedHeadersStayCodable) {
  const TBmp pal{.Width = 9, .Height = 7, .BPP = 4};
  const std::vector<TBytes> files = {Bmp(10, 6, 24),        BmpFile(pal),      IconDib(8, 8), Bmp(5, 4, 8, 12),
                                     Tga(1, 8, 0, 32),      Tga(2, 24, 0x20),  SgiFile({}),   PnmFile(6, 4, 3),
                                     PamFile(3, 2, 2, 300), Psd(4, 3, 2, 8, 3)};
  const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 0xFFFF, 4096, 65536};
  uint32_t x = 12345;
  const auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  size_t reported = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    for (int round = 0; round < 150; ++round) {
      TBytes b = files[f];
      const size_t span = std::min<size_t>(b.size(), 64);
      if (round % 2 == 0) {
        for (uint32_t k = next() % 3 + 1; k > 0; --k) b[next() % span] = static_cast<uint8_t>(next());
      } else {
        PatchLE32(b, next() % (span - 3), extremes[next() % std::size(extremes)]);
      }
      const auto got =
          RunBoth(Concat({Filler(P), b, Filler(30)}), "file " + std::to_string(f) + " round " + std::to_string(round));
      reported += got.size();
    }
  }
  EXPECT_GT(reported, 0u);  // the mutations keep some headers intact
}

}  // namespace
}  // namespace tavo::test
