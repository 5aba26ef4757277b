// SPDX-License-Identifier: MIT
// Images of every kind the simple parsers find, inside other bytes, through the real jobs
// with the real parsers and image models: both directions must parse alike, code the same
// block with the right model, and restore the stream. Also the parser set a file records,
// which decides the parsers its decoder builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Hash64.h"
#include "core/Stream.h"
#include "engine/Container.h"
#include "engine/Engine.h"
#include "engine/Predictor.h"
#include "filter/FilterParts.h"
#include "support/ImageFixtures.h"
#include "support/ParseTrace.h"

namespace tavo::test {
namespace {

struct TImageCase {
  const char* Name;
  TBytes File;
  TFilterStatus Status;  // the block the file's pixels become
};

std::vector<TImageCase> ImageCases() {
  TBmp pal8;
  pal8.BPP = 8;
  pal8.Grey = false;
  pal8.Width = 13;
  TBmp grey8 = pal8;
  grey8.Grey = true;
  TBmp bpp1;
  bpp1.BPP = 1;
  bpp1.Width = 21;
  bpp1.Height = 9;
  TBmp bpp4;
  bpp4.BPP = 4;
  bpp4.Width = 11;
  TBmp bpp32;
  bpp32.BPP = 32;
  TBmp core;
  core.InfoSize = 12;
  core.Width = 7;  // rows padded to 24 bytes
  TTga tgaGrey;
  tgaGrey.ImgType = 3;
  tgaGrey.Depth = 8;
  TSgi sgi;
  sgi.Width = 9;
  TPsd psd;
  psd.Width = 12;
  psd.Height = 5;
  return {
      {"bmp24", BmpFile(TBmp{}), TFilterStatus::Img24b},
      {"bmp24_core_padded", BmpFile(core), TFilterStatus::Img24b},
      {"bmp32", BmpFile(bpp32), TFilterStatus::Img32b},
      {"bmp8_palette", BmpFile(pal8), TFilterStatus::Img8b},
      {"bmp8_grey_palette", BmpFile(grey8), TFilterStatus::Img8b},
      {"bmp4", BmpFile(bpp4), TFilterStatus::Img4b},
      {"bmp1", BmpFile(bpp1), TFilterStatus::Img1b},
      {"icon_with_mask", IconDib(16, 24), TFilterStatus::Img24b},
      {"tga24", TgaFile(TTga{}), TFilterStatus::Img24b},
      {"tga_grey", TgaFile(tgaGrey), TFilterStatus::Img8b},
      {"sgi", SgiFile(sgi), TFilterStatus::Img8b},
      {"pgm", PnmFile(5, 17, 6), TFilterStatus::Img8b},
      {"ppm", PnmFile(6, 9, 5), TFilterStatus::Img24b},
      {"pbm", PnmFile(4, 19, 7), TFilterStatus::Img1b},
      {"pam_rgba", PamFile(6, 4, 4, 255), TFilterStatus::Img32b},
      {"psd", PsdFile(psd), TFilterStatus::Img8b},
  };
}

TCompressionFlags ImageFlags(uint32_t Complexity, bool Colour) {
  TCompressionFlags f = FilterTestFlags();
  f.SetImageComplex(Complexity);
  f.SetRGBTransform(Colour ? 1 : 0);
  return f;
}

bool Coded(const TFilterRun& Run, TFilterStatus Status) {
  for (const TCodedBlock& b : Run.Compressing.Blocks)
    if (b.Status == Status) return true;
  return false;
}

// Every image inside other bytes, the colour ones also at the higher complexity with the
// colour transform: the production parts (no test seam) through the differential harness.
TEST(ImageBlocks, EveryKindIsCodedByItsModelAndBothDirectionsAgree) {
  for (const TImageCase& c : ImageCases()) {
    const TBytes stream = Concat({Filler(300, 3), c.File, Filler(200, 5)});
    const bool colourBlock = c.Status == TFilterStatus::Img24b || c.Status == TFilterStatus::Img32b;
    for (const auto& [complexity, colour] : {std::pair{0u, false}, std::pair{1u, true}}) {
      if (colour && !colourBlock) continue;  // the transform only touches colour blocks
      SCOPED_TRACE(std::string(c.Name) + " complexity " + std::to_string(complexity));
      const TFilterRun run = ExpectParsersInStep(stream, ImageFlags(complexity, colour), {}, CreatePredictor);
      EXPECT_TRUE(Coded(run, c.Status)) << "no block of the expected kind";
      EXPECT_GE(run.Compressed.Last.Counters[c.Status], 1) << "the status page would not count it";
    }
  }
}

// Two images back to back and an image that ends the stream: the block ends where the
// next one starts, and the decompressor's re-parse of a block's last byte finds nothing
// the compressor did not.
TEST(ImageBlocks, BackToBackImagesAndOneEndingTheStream) {
  TBmp small;
  small.Width = 5;
  small.Height = 3;
  const std::vector<TBytes> streams = {
      Concat({Filler(100), BmpFile(TBmp{}), PnmFile(5, 16, 4), Filler(80)}),
      Concat({Filler(100), PnmFile(5, 16, 4), BmpFile(small)}),
      Concat({Filler(70), PnmFile(6, 8, 8)}),
  };
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const TFilterRun run = ExpectParsersInStep(streams[i], ImageFlags(0, false), {}, CreatePredictor);
    EXPECT_GE(run.Compressing.Blocks.size(), 1u);
  }
}

std::vector<uint8_t> ReadFixture(const char* Name) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEngineResult Compress(const std::vector<uint8_t>& Bytes, const TCompressionFlags& Flags, std::vector<uint8_t>& Packed,
                       const TFilterPartsFactory& Parts = {}) {
  TMemoryStream in(Bytes), out;
  TDirectDispatcher dispatcher;
  auto job = NewCompressionJob(in, out, Flags, {}, dispatcher, {});
  if (Parts) job->SetFilterParts(Parts);
  TEngineResult r = RunJob(*job);
  Packed = out.Bytes();
  return r;
}

TEngineResult Restore(const std::vector<uint8_t>& Packed, std::vector<uint8_t>& Restored) {
  TMemoryStream in(Packed), out;
  TEngineResult r = DecompressStream(in, out, {});
  Restored = out.Bytes();
  return r;
}

uint32_t StoredParserSet(const std::vector<uint8_t>& Packed) {
  TMemoryStream in(Packed);
  in.Seek(13);  // behind the size and the options record
  const TTrailerScan scan = ReadTrailer(in);
  return scan.Trailer ? scan.Trailer->ParserSet : 0xFFFFFFFFu;
}

// A real photograph as a BMP: the image models pay, at both complexities and with the
// colour transform, and the file records parser set 1; without image models it records 0.
TEST(ImageBlocks, RealPhotographShrinksWithTheImageModels) {
  const std::vector<uint8_t> bmp = ReadFixture("kodim01_crop_64x48.bmp");
  ASSERT_EQ(bmp.size(), 9270u);
  TCompressionFlags base;
  base.SetMatchComplex(2);
  base.SetMixerComplexity(1);
  std::vector<uint8_t> packed, restored;
  ASSERT_TRUE(Compress(bmp, base, packed).Ok());
  const size_t without = packed.size();
  EXPECT_EQ(StoredParserSet(packed), 0u);

  for (const auto& [complexity, colour] : {std::pair{0u, false}, std::pair{1u, false}, std::pair{1u, true}}) {
    SCOPED_TRACE(complexity * 2 + colour);
    TCompressionFlags f = base;
    f.SetImageMem(1);
    f.SetImageComplex(complexity);
    f.SetRGBTransform(colour);
    const TEngineResult c = Compress(bmp, f, packed);
    ASSERT_TRUE(c.Ok()) << c.Message;
    EXPECT_EQ(c.Last.Counters[TFilterStatus::Img24b], 1);
    EXPECT_EQ(StoredParserSet(packed), kParserSetRevision);
    EXPECT_LT(packed.size(), without * 85 / 100) << "image models gain less than 15 %";
    const TEngineResult d = Restore(packed, restored);
    ASSERT_TRUE(d.Ok()) << d.Message;
    EXPECT_EQ(d.Checksum, TChecksum::Verified);
    EXPECT_TRUE(restored == bmp);
  }
}

// A file made with parser set 0 (before the image parsers existed) is decoded with no
// parsers even though its options select the image models; with today's parsers it
// would decode wrongly. A set this version does not know is refused as newer.
TEST(ImageBlocks, TheStoredParserSetDecidesTheDecodersParsers) {
  const std::vector<uint8_t> bmp = ReadFixture("kodim01_crop_64x48.bmp");
  const TCompressionFlags f = ImageFlags(0, false);
  std::vector<uint8_t> packed, restored;
  const auto set0 = [](const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope) {
    return BuildFilterParts(Flags, Mode, Scope, 0);
  };
  ASSERT_TRUE(Compress(bmp, f, packed, set0).Ok());
  EXPECT_EQ(StoredParserSet(packed), 0u);
  const TEngineResult d = Restore(packed, restored);
  ASSERT_TRUE(d.Ok()) << d.Message;
  EXPECT_TRUE(restored == bmp);

  // The same file claiming a newer set: refused before anything is written.
  const TTrailerScan scan = [&] {
    TMemoryStream in(packed);
    in.Seek(13);
    return ReadTrailer(in);
  }();
  ASSERT_TRUE(scan.Trailer.has_value());
  TTrailer newer = *scan.Trailer;
  newer.ParserSet = kParserSetRevision + 1;
  const auto tail = BuildTrailer(newer);
  std::copy(tail.begin(), tail.end(), packed.end() - static_cast<std::ptrdiff_t>(tail.size()));
  const TEngineResult refused = Restore(packed, restored);
  EXPECT_EQ(refused.Kind, TErrorKind::Unsupported);
  EXPECT_TRUE(restored.empty());
}

}  // namespace
}  // namespace tavo::test
