// SPDX-License-Identifier: MIT
// The filter's decisions in both directions: where blocks start and end, which reports it
// refuses, how parsing resumes, and that every case restores exactly. Fake parsers and
// models place blocks at chosen positions; tests/support/ParseTrace.h compares the two
// directions byte by byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/MemoryBudget.h"
#include "filter/Filter.h"
#include "modelling/MixerMemory.h"
#include "support/AudioFixtures.h"
#include "support/Codec.h"
#include "support/DbaseDicomFixtures.h"
#include "support/FirstFormat.h"
#include "support/ImageFixtures.h"
#include "support/ParseTrace.h"
#include "support/TiffFixtures.h"

namespace tavo::test {
namespace {

using S = TFilterStatus;

TFakeReport Block(uint32_t At, uint32_t Offset, uint32_t Size, S Status = S::Img24b) {
  TFakeReport r;
  r.At = At;
  r.Offset = Offset;
  r.Size = Size;
  r.Status = Status;
  return r;
}

template <class F>
TFakeReport With(TFakeReport r, F Change) {
  Change(r);
  return r;
}

size_t CountRefused(const TParseTrace& t) {
  size_t n = 0;
  for (const auto& r : t.Reports) n += r.Accepted ? 0 : 1;
  return n;
}

struct TPlacementCase {
  const char* Name;
  uint32_t N;
  std::vector<TFakeReport> Reports;
  std::vector<TCodedBlock> Blocks;  // expected, in both directions
  size_t Refused = 0;
  std::vector<TBlockModel> Absent = {};
};

TEST(FilterInStep, BlocksStartWhereReportedAndBothDirectionsParseTheSameBytes) {
  const uint32_t big = 70000;
  const std::vector<TPlacementCase> cases = {
      // Around the reader's and the writer's 64 KiB window boundary.
      {"starts at 65535", big, {Block(65400, 65535, 100)}, {{65535, 100, S::Img24b}}},
      {"starts at 65536", big, {Block(65400, 65536, 100)}, {{65536, 100, S::Img24b}}},
      {"starts at 65537", big, {Block(65400, 65537, 100)}, {{65537, 100, S::Img24b}}},
      {"ends at 65536, parsing resumes across it",
       big,
       {Block(65300, 65436, 100), Block(65600, 65700, 10)},
       {{65436, 100, S::Img24b}, {65700, 10, S::Img24b}}},
      // Streams of 64 bytes or fewer are never parsed; at 65 both directions parse 0..63.
      {"N = 63", 63, {Block(0, 10, 10)}, {}},
      {"N = 64", 64, {Block(0, 10, 10)}, {}},
      {"N = 65", 65, {Block(0, 10, 10)}, {{10, 10, S::Img24b}}},
      {"the first possible block", 500, {Block(0, 1, 1)}, {{1, 1, S::Img24b}}},
      // Back to back: reported on the block's last byte handed over again, or as a mask.
      {"back to back", 1000, {Block(100, 200, 50), Block(249, 250, 40)}, {{200, 50, S::Img24b}, {250, 40, S::Img24b}}},
      {"with its mask",
       1000,
       {With(Block(100, 200, 50), [](auto& r) { r.Mask = 30; })},
       {{200, 50, S::Img24b}, {250, 30, S::Img1b}}},
      {"mask after a block ending at N - 1",
       1000,
       {With(Block(100, 900, 99), [](auto& r) { r.Mask = 30; })},
       {{900, 99, S::Img24b}, {999, 1, S::Img1b}}},
      // The end of the stream.
      {"ends at the end", 1000, {Block(100, 900, 100)}, {{900, 100, S::Img24b}}},
      {"longer than the stream", 1000, {Block(100, 900, 500)}, {{900, 100, S::Img24b}}},
      {"size near 2^32", 1000, {Block(100, 900, 0xFFFFFFF0u)}, {{900, 100, S::Img24b}}},
      {"JPEG runs to the end", 1000, {Block(100, 300, 0, S::JPEG)}, {{300, 700, S::JPEG}}},
      // Refused reports: parsing simply goes on with the next byte.
      {"absent model",
       1000,
       {Block(100, 200, 50, S::Img32b), Block(101, 300, 50)},
       {{300, 50, S::Img24b}},
       1,
       {TBlockModel::Img32b}},
      // A block of size 0 codes nothing; parsing resumes at its start.
      {"size 0", 1000, {Block(100, 200, 0), Block(250, 300, 10)}, {{200, 0, S::Img24b}, {300, 10, S::Img24b}}},
      // Reported again on the byte before it, handed over again: refused, or both
      // directions would code it for ever.
      {"size 0 reported again",
       1000,
       {Block(100, 200, 0), Block(199, 200, 0), Block(199, 200, 0), Block(250, 300, 10)},
       {{200, 0, S::Img24b}, {300, 10, S::Img24b}},
       1},
      // A block at or past the end never comes due: parsing stops there.
      {"offset at the end", 1000, {Block(100, 1000, 10), Block(500, 600, 10)}, {}},
      {"offset past the end", 1000, {Block(100, 5000, 10), Block(500, 600, 10)}, {}},
      {"offset on the byte itself", 1000, {Block(100, 100, 10), Block(101, 300, 10)}, {{300, 10, S::Img24b}}, 1},
      {"offset behind", 1000, {Block(100, 50, 10)}, {}, 1},
      {"Data.Offset differs", 1000, {With(Block(100, 200, 10), [](auto& r) { r.OffsetDiffers = true; })}, {}, 1},
      {"zero width", 1000, {With(Block(100, 200, 10), [](auto& r) { r.Width = 0; })}, {}, 1},
      {"zero row length", 1000, {With(Block(100, 200, 10), [](auto& r) { r.Info = 0; })}, {}, 1},
      {"unknown status", 1000, {Block(100, 200, 10, static_cast<S>(12))}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeParts parts;
    parts.Reports = c.Reports;
    parts.Absent = c.Absent;
    const TFilterRun run = ExpectParsersInStep(NoiseBytes(c.N), FilterTestFlags(), parts.Factory());
    EXPECT_EQ(run.Compressing.Blocks, c.Blocks);
    EXPECT_EQ(CountRefused(run.Compressing), c.Refused);
    if (c.N <= 64) {
      EXPECT_TRUE(run.Compressing.Bytes.empty() && run.Decompressing.Bytes.empty());
    }
    // Bytes up to N - 2 are handed over once, in order, none inside a block; the last byte
    // of each block once more right after it.
    uint32_t next = 0;
    for (const TParsedByte& b : run.Compressing.Bytes) {
      if (b.Reparse) {
        bool ends = false;
        for (const TCodedBlock& k : c.Blocks) ends |= k.Start + k.Length == b.Position + 1;
        EXPECT_TRUE(ends) << b;
        next = b.Position + 1;
        continue;
      }
      EXPECT_GE(b.Position, next);
      EXPECT_LE(b.Position, c.N - 2);
      for (const TCodedBlock& k : c.Blocks) EXPECT_FALSE(b.Position >= k.Start && b.Position - k.Start < k.Length);
      next = b.Position + 1;
    }
  }
}

// Palette entries of four bytes (a BMP's), written just before the block.
std::vector<uint8_t> WithPalette(std::vector<uint8_t> v, uint32_t P, const std::vector<uint8_t>& Palette) {
  for (size_t i = 0; i < Palette.size(); ++i) v[P + i] = Palette[i];
  return v;
}

TEST(FilterInStep, AnEightBitPaletteOfGreyEntriesSelectsTheGreyModel) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Palette;  // at 120, the block starts right after it
    bool Grey;
  };
  const std::vector<TCase> cases = {
      {"grey, fourth bytes 0 and 255", {10, 10, 10, 0, 20, 20, 20, 255, 0, 0, 0, 0, 255, 255, 255, 0}, true},
      {"one coloured entry", {10, 10, 10, 0, 20, 21, 20, 0, 0, 0, 0, 0, 255, 255, 255, 0}, false},
      {"a fourth byte of 7", {10, 10, 10, 0, 20, 20, 20, 7, 0, 0, 0, 0, 255, 255, 255, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeParts parts;
    const uint32_t P = 120, start = P + static_cast<uint32_t>(c.Palette.size());
    parts.Reports = {With(Block(100, start, 64, S::Img8b), [&](auto& r) {
      r.Info2 = P;
      r.Info = r.Width = 16;
      r.Height = 4;
    })};
    ExpectParsersInStep(WithPalette(NoiseBytes(600), P, c.Palette), FilterTestFlags(), parts.Factory());
    ASSERT_EQ(parts.Built->size(), 2 * kBlockModelCount);
    for (size_t side = 0; side < 2; ++side) {
      const auto& built = *parts.Built;
      const auto& grey = built[side * kBlockModelCount + size_t(TBlockModel::Img8bGrayScale)];
      const auto& colour = built[side * kBlockModelCount + size_t(TBlockModel::Img8b)];
      EXPECT_EQ(grey->Blocks, c.Grey ? 1u : 0u);
      EXPECT_EQ(colour->Blocks, c.Grey ? 0u : 1u);
    }
  }
}

TEST(FilterInStep, AGifFrameIsCodedOnlyWithACodeSizeOfTwoToEight) {
  for (const uint8_t codeSize : {uint8_t{1}, uint8_t{2}, uint8_t{8}, uint8_t{9}}) {
    SCOPED_TRACE(int{codeSize});
    std::vector<uint8_t> bytes = NoiseBytes(800);
    bytes[299] = codeSize;
    TFakeParts parts;
    parts.Reports = {Block(100, 300, 0, S::GIF8x), Block(400, 500, 20)};
    const TFilterRun run = ExpectParsersInStep(bytes, FilterTestFlags(), parts.Factory());
    const bool coded = codeSize >= 2 && codeSize <= 8;
    if (coded) {
      EXPECT_EQ(run.Compressing.Blocks, (std::vector<TCodedBlock>{{300, 500, S::GIF8x}}));
    } else {
      // Refused at its start: parsing resumes there, and a later block is still found.
      EXPECT_EQ(run.Compressing.Blocks, (std::vector<TCodedBlock>{{500, 20, S::Img24b}}));
    }
  }
}

TEST(FilterInStep, TheConstantInputIsAStretchedValue) {
  // Decided once: 512 goes into the mixer as it is (a bias), not stretched as a probability.
  TFakeParts parts;
  parts.Reports = {Block(100, 200, 40)};
  ExpectParsersInStep(NoiseBytes(400), FilterTestFlags(), parts.Factory(), PredictorForFilterTests());
  const auto& m = (*parts.Built)[size_t(TBlockModel::Img24b)];
  EXPECT_EQ(m->Bits, 40u * 8);
  EXPECT_EQ(m->FirstInput, 512);
}

TEST(FilterInStep, TheSharedMatchModelPredictsInsideBlocksUpToItsBypass) {
  // The second half repeats the first, so the match inside the block outgrows 4095 bytes
  // and the match model alone codes the rest (bypass); afterwards coding goes on as usual.
  std::vector<uint8_t> bytes = NoiseBytes(6000);
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  TCompressionFlags flags = FilterTestFlags();
  flags.SetBypassMode(1);
  flags.SetMatchComplex(3);
  TFakeParts parts;
  parts.Reports = {Block(6000, 6100, 5800), Block(11900, 11950, 40)};
  const TFilterRun run = ExpectParsersInStep(bytes, flags, parts.Factory(), PredictorForFilterTests());
  EXPECT_EQ(run.Compressing.Blocks.size(), 2u);
  EXPECT_LT(run.Packed.size(), 6000u + 1000u);  // the repeat costs next to nothing
}

TEST(FilterInStep, BlockTransformsRoundTripAndTheAudioSampleComesFromTheRing) {
  std::vector<uint8_t> bytes = NoiseBytes(66000);
  bytes[65534] = 0x34;  // the two bytes before the audio block, across the window boundary
  bytes[65535] = 0x12;
  TFakeParts parts;
  parts.Transforms = true;
  parts.Reports = {Block(100, 200, 300), With(Block(65400, 65536, 200, S::Audio), [](auto& r) {
                     r.Info2 = 1;
                     r.ChunkSize = 1;
                   })};
  const TFilterRun run = ExpectParsersInStep(bytes, FilterTestFlags(), parts.Factory());
  EXPECT_EQ(run.Compressing.Blocks.size(), 2u);
  // Built per direction: colour, then delta.
  ASSERT_EQ(parts.BuiltTransforms->size(), 4u);
  for (size_t side = 0; side < 2; ++side) {
    EXPECT_EQ((*parts.BuiltTransforms)[2 * side]->Resets, 1u);
    EXPECT_EQ((*parts.BuiltTransforms)[2 * side + 1]->Sample, 0x1234);
  }
}

TEST(FilterInStep, RawCameraKindsCountUnderRaw) {
  TFakeParts parts;
  parts.Reports = {Block(100, 200, 10, S::ImgRAW), Block(300, 400, 10, S::SONYcRAW), Block(500, 600, 10, S::ImgRW2),
                   Block(700, 800, 10, S::Img8b)};
  const TFilterRun run = ExpectParsersInStep(NoiseBytes(1000), FilterTestFlags(), parts.Factory());
  for (const TEngineResult* r : {&run.Compressed, &run.Decompressed}) {
    EXPECT_EQ(r->Last.Counters[S::ImgRAW], 3);
    EXPECT_EQ(r->Last.Counters[S::SONYcRAW], 0);
    EXPECT_EQ(r->Last.Counters[S::ImgRW2], 0);
    EXPECT_EQ(r->Last.Counters[S::Img8b], 1);
  }
}

TEST(FilterInStep, ByteTransformsAreLeftOutWhenTheFilterHasParsers) {
  TCompressionFlags flags = FilterTestFlags();
  flags.SetEXE(1);
  flags.SetDelta(1);
  TFakeParts parts;
  parts.Reports = {Block(100, 200, 10)};
  const TFilterRun run = ExpectParsersInStep(NoiseBytes(1000), flags, parts.Factory());
  EXPECT_EQ(run.Decompressed.Options.EXE(), 0u);
  EXPECT_EQ(run.Decompressed.Options.Delta(), 0u);
  EXPECT_EQ(run.Decompressed.Options.ImageMem(), 1u);
  // Without parsers nothing changes.
  TFakeParts none;
  const TFilterRun plain = RunThroughFilter(
      NoiseBytes(1000), flags, [](const TCompressionFlags&, TIOMode, TFilterPartsScope) { return TFilterParts{}; });
  EXPECT_TRUE(plain.Decompressed.Ok());
  EXPECT_EQ(plain.Decompressed.Options.EXE(), 1u);
}

TEST(FilterInStep, EveryFuzzSeedRoundTripsInStep) {
  // The filter fuzzer's seeds: blocks described in the data, with hostile sizes, offsets
  // and dimensions among them. The first byte is the fuzzer's choice of parts.
  const std::filesystem::path dir = std::filesystem::path(TAVO_SOURCE_DIR) / "fuzz" / "seeds" / "filter";
  size_t seen = 0, blocks = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> seed = ReadFileBytes(entry.path().string());
    ASSERT_FALSE(seed.empty());
    TFakeParts parts;
    parts.Signatures = true;
    parts.Transforms = (seed[0] & 1) != 0;
    if (seed[0] & 2) parts.Absent.push_back(TBlockModel::Img24b);
    const std::vector<uint8_t> data(seed.begin() + 1, seed.end());
    const TFilterRun run = RunThroughFilter(data, FilterTestFlags(), parts.Factory());
    EXPECT_EQ(InStepDifference(run, data), "");
    ++seen;
    blocks += run.Compressing.Blocks.size();
    refused += CountRefused(run.Compressing);
  }
  EXPECT_GT(seen, 0u);
  EXPECT_GE(blocks, 10u);  // the seeds do reach the block coder
  // Blocks of size 0 and blocks at or past the end are coded (as nothing) or left pending.
  EXPECT_GE(refused, 3u);
}

// Drives a filter the way the jobs do, with a flat probability in place of a predictor,
// and notes fLock as each call leaves it.
struct TLockTrace {
  std::vector<uint32_t> Locks;  // after every call of Process, by call
  std::vector<uint8_t> Packed, Restored;
};

TLockTrace DriveFilter(const std::vector<uint8_t>& Bytes, const TFilterPartsFactory& Parts) {
  TLockTrace t;
  std::atomic<bool> stop{false}, paused{false};
  TCompressionInfo info;
  TAutoResetEvent event;
  const TCompressionFlags flags = FilterTestFlags();
  {
    TMemoryStream in(Bytes), out;
    TRingBuffer ring(16);
    TReader reader(&in);
    TRangeCoder coder(&out, true);
    TFilter filter(flags, mdInput, &ring, nullptr, nullptr, &info, {}, &event, &stop, &paused, Parts);
    while (reader.Position() < reader.Size()) {
      const bool block = filter.Process(reader, coder);
      t.Locks.push_back(filter.fLock);
      if (block) continue;
      if (filter.fLock > 0) --filter.fLock;
      const uint32_t b = reader.NextByte();
      for (int k = 7; k >= 0; --k) coder.Code(2048, (b >> k) & 1);
      ring.Add(static_cast<uint8_t>(b));
    }
    coder.Flush();
    t.Packed = out.Bytes();
  }
  TMemoryStream in(t.Packed), out;
  {
    TRingBuffer ring(16);
    TWriter writer(&out);
    writer.SetSize(static_cast<uint32_t>(Bytes.size()));
    TRangeCoder coder(&in, false);
    TFilter filter(flags, mdOutput, &ring, nullptr, nullptr, &info, {}, &event, &stop, &paused, Parts);
    std::vector<uint32_t> locks;
    while (writer.Position() < writer.Size()) {
      uint32_t b = 0;
      for (int k = 0; k < 8; ++k) b = 2 * b + coder.Decode(2048);
      writer.WriteByte(static_cast<uint8_t>(b));
      ring.Add(static_cast<uint8_t>(b));
      const bool block = filter.Process(writer, coder);
      locks.push_back(filter.fLock);
      if (!block && filter.fLock > 0) --filter.fLock;
    }
    writer.Flush();
    t.Locks.insert(t.Locks.end(), locks.begin(), locks.end());
  }
  t.Restored = out.Bytes();
  return t;
}

TEST(FilterInStep, TheLockCoversTheBytesUpToTheBlockAndDecompressingTheLast63AfterIt) {
  // Worked by hand. Compressing, byte q is parsed at position q - 63 (or at 0, from the
  // first window of 64) and the lock is start - position; decompressing, it is parsed
  // at position q + 1. After a block a decompressor holds the transforms for 63 bytes.
  struct TCase {
    uint32_t At, Start, Size;
    uint32_t CompressCall, CompressLock;      // call index and fLock after it
    uint32_t DecompressCall, DecompressLock;  // call index (position - 1) and fLock
  };
  const TCase cases[] = {
      {200, 300, 50, 137, 163, 200, 99},
      {30, 40, 5, 0, 40, 30, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.At);
    TFakeParts parts;
    parts.Reports = {Block(c.At, c.Start, c.Size)};
    const std::vector<uint8_t> bytes = NoiseBytes(1000);
    const TLockTrace t = DriveFilter(bytes, parts.Factory());
    EXPECT_EQ(t.Restored, bytes);
    // Compressing: one call per byte coded outside the block, two at its start (the block,
    // then the first parse after it).
    const size_t calls = 1000 - c.Size + 1;
    ASSERT_EQ(t.Locks.size(), calls + (1000 - c.Size));
    EXPECT_EQ(t.Locks[c.CompressCall], c.CompressLock);
    if (c.CompressCall > 0) {
      EXPECT_EQ(t.Locks[c.CompressCall - 1], 0u);
    }
    EXPECT_EQ(t.Locks[c.Start], 0u);  // the block's own call
    // Decompressing: one call per byte written outside the block, and the block's.
    const std::vector<uint32_t> d(t.Locks.begin() + static_cast<std::ptrdiff_t>(calls), t.Locks.end());
    EXPECT_EQ(d[c.DecompressCall], c.DecompressLock);
    EXPECT_EQ(d[c.DecompressCall - 1], 0u);
    EXPECT_EQ(d[c.Start - 1], 63u);  // the call that coded the block
  }
}

TEST(Filter, WithoutParsersItIsInactiveAndCostsNothing) {
  std::atomic<bool> stop{false}, paused{false};
  TCompressionInfo info;
  TAutoResetEvent event;
  // A record that selects no parser group (the record model selects the dBASE parser
  // since parser set 2: another general model stands in for it).
  TCompressionFlags flags = FilterTestFlags();
  flags.SetImageMem(0);
  flags.SetDistanceMem(1);
  TFilter filter(flags, mdInput, nullptr, nullptr, nullptr, &info, {}, &event, &stop, &paused);
  EXPECT_FALSE(filter.fActive);
  EXPECT_EQ(filter.Mixer, nullptr);
  EXPECT_EQ(filter.iRing, nullptr);
  EXPECT_EQ(TFilter::MemoryNeeded(flags), 0u);
  EXPECT_EQ(EstimateMemory(flags),
            EstimateMemory(TCompressionFlags{}) - TPredictor::MemoryNeeded({}) + TPredictor::MemoryNeeded(flags));

  TFakeParts parts;
  const uint64_t active = TFilter::MemoryNeeded(flags, parts.Factory());
  EXPECT_GT(active, MixerMemoryNeeded(128, 4208, 6) + TAPM_24::MemoryNeeded(90112));
}

}  // namespace
}  // namespace tavo::test

namespace tavo::test {
namespace {

// Every parser family on, each with its model.
TCompressionFlags AllParsersFlags() {
  TCompressionFlags f;
  f.SetMatchComplex(1);
  f.SetImageMem(1);
  f.SetRecordMem(1);
  f.SetRAWMem(1);
  f.SetAudioMem(1);
  f.SetJPEGMem(1);
  f.SetGIFMem(1);
  return f;
}

// One file of every format a parser knows, between other bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> EveryParsersFixture() {
  const auto framed = [](const TBytes& File) { return Concat({Filler(150, 3), File, Filler(80, 5)}); };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const char* name :
       {"golden/images.bin", "golden/tiff.bin", "golden/raw16.pgm", "golden/raw16.ppm", "golden/grey.gif",
        "golden/photo.jpg", "golden/speech.wav", "golden/eire.dbf", "golden/dicom-frames.dcm", "golden/camera-raw.bin",
        "kodim01_crop_64x48.bmp", "kodim15_crop_4bit.bmp", "kodim20_crop_1bit.bmp"})
    files.emplace_back(name, Fixture(name));
  files.emplace_back("TGA", framed(TgaFile({})));
  files.emplace_back("SGI", framed(SgiFile({})));
  files.emplace_back("PGM", framed(PnmFile(5, 16, 8)));
  files.emplace_back("PAM", framed(PamFile(8, 4, 4, 255, "RGB_ALPHA")));
  files.emplace_back("PSD", framed(PsdFile({.Width = 16, .Height = 8})));
  TTiffPicture tiff;
  tiff.Width = 16;
  tiff.Height = 8;
  files.emplace_back("TIFF", framed(TiffFile(tiff)));
  files.emplace_back("RAF", framed(RafFile({})));
  files.emplace_back("DICOM", framed(DicomFile({})));
  files.emplace_back("dBASE", framed(DbfFile({})));
  files.emplace_back("WAV", framed(WavFile({})));
  files.emplace_back("AIFF", framed(AiffFile({})));
  files.emplace_back("AVI", framed(AviFile({.Movie = {TChunk{"00wb", WaveBytes(400)}}})));
  files.emplace_back("IT", framed(ItFile({.Samples = {{.Length = 100}}}).File));
  files.emplace_back("S3M", framed(S3mFile({.Samples = {{.Length = 100}}}).File));
  files.emplace_back("MOD", framed(ModFile({})));
  files.emplace_back("XM", framed(XmFile({.PatternBytes = {0}, .Instruments = {{{{.Length = 100}}}}}).File));
  return files;
}

// A file of the first format records no parser set: it was made with the whole first list
// that its options select, and must decode with exactly that list. One stream holds every
// format a parser knows (the dBASE tables steer the record model instead of making
// blocks): every block is found again and all restores exactly.
TEST(FirstFormat, EveryParsersBlocksRestoreWithoutATrailer) {
  std::vector<uint8_t> original;
  for (const auto& [name, file] : EveryParsersFixture()) original.insert(original.end(), file.begin(), file.end());
  const TFirstFormatFile packed = CompressFirstFormat(original, AllParsersFlags());
  ASSERT_FALSE(packed.Bytes.empty());
  for (const S kind : {S::Img1b, S::Img4b, S::Img8b, S::Img24b, S::Img32b, S::Audio, S::JPEG, S::GIF8x, S::ImgRAW})
    EXPECT_GT(packed.Counters[kind], 0) << "no block of kind " << static_cast<int>(kind);
  TMemoryStream in(packed.Bytes), out;
  const TEngineResult d = DecompressStream(in, out, {});
  ASSERT_TRUE(d.Ok()) << d.Message;
  EXPECT_EQ(d.Checksum, TChecksum::Absent);  // no trailer, nothing to verify against
  EXPECT_TRUE(out.Bytes() == original);
  for (size_t k = 0; k < std::size(packed.Counters.Count); ++k)
    EXPECT_EQ(d.Last.Counters.Count[k], packed.Counters.Count[k]) << "blocks of kind " << k + 1;
}

// Such a file may also select the byte transforms beside the parsers (our compressor
// clears them there). The decoder follows the file: on inputs where the parsers see the
// same bytes in both directions, it restores them.
TEST(FirstFormat, TransformsBesideTheParsersDecodeAsTheFileSays) {
  TCompressionFlags f = AllParsersFlags();
  f.SetEXE(1);
  f.SetDelta(1);
  const std::vector<uint8_t> code = Fixture("golden/code.bin");
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
      {"image", Fixture("kodim01_crop_64x48.bmp")},
      {"code then image", Concat({code, Fixture("kodim01_crop_64x48.bmp")})},
  };
  for (const auto& [name, original] : inputs) {
    SCOPED_TRACE(name);
    const TFirstFormatFile packed = CompressFirstFormat(original, f, true);
    ASSERT_FALSE(packed.Bytes.empty());
    EXPECT_GT(packed.Counters[S::Img24b], 0);
    TMemoryStream in(packed.Bytes), out;
    const TEngineResult d = DecompressStream(in, out, {});
    ASSERT_TRUE(d.Ok()) << d.Message;
    EXPECT_EQ(d.Options.EXE(), 1u);
    EXPECT_TRUE(out.Bytes() == original);
  }
}

}  // namespace
}  // namespace tavo::test
