// SPDX-License-Identifier: MIT
// The audio and module parsers: the blocks they report for well-formed and malformed
// headers (expected values worked out by hand from the files' layouts), where they give
// up, the sizes that must neither wrap nor run past their container, and that both
// directions parse alike and restore every file through the real jobs, also with blocks
// at the 64 KiB boundaries of the stream buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filter/AudioParsers.h"
#include "filter/FilterParts.h"
#include "filter/ModuleParsers.h"
#include "support/AudioFixtures.h"
#include "support/ParseTrace.h"
#include "support/ParserDriver.h"

namespace tavo::test {
namespace {

using F = TFileType;

// The seven parsers in the filter's order (the module parsers' tables are large: heap).
struct TAudioParsers {
  std::unique_ptr<TWAVParser> WAV = std::make_unique<TWAVParser>();
  std::unique_ptr<TAIFFParser> AIFF = std::make_unique<TAIFFParser>();
  std::unique_ptr<TAVIParser> AVI = std::make_unique<TAVIParser>();
  std::unique_ptr<TITParser> IT = std::make_unique<TITParser>();
  std::unique_ptr<TS3MParser> S3M = std::make_unique<TS3MParser>();
  std::unique_ptr<TMODParser> MOD = std::make_unique<TMODParser>();
  std::unique_ptr<TXMParser> XM = std::make_unique<TXMParser>();
  std::vector<TParser*> List() { return {WAV.get(), AIFF.get(), AVI.get(), IT.get(), S3M.get(), MOD.get(), XM.get()}; }
};

TParserReport Audio(F FileType, uint32_t Offset, uint32_t Size, uint32_t Info, uint32_t Info2 = 0,
                    uint32_t ChunkSize = 0) {
  return {.FileType = FileType,
          .Status = TFilterStatus::Audio,
          .Offset = Offset,
          .Size = Size,
          .Info = Info,
          .Info2 = Info2,
          .ChunkSize = ChunkSize};
}

std::string Describe(const TParserReport& r) {
  return "type " + std::to_string(static_cast<int>(r.FileType)) + " at " + std::to_string(r.At) + " offset " +
         std::to_string(r.Offset) + " size " + std::to_string(r.Size) + " info " + std::to_string(r.Info) + " info2 " +
         std::to_string(r.Info2) + " chunk " + std::to_string(r.ChunkSize);
}

std::vector<TParserReport> Run(const TBytes& Bytes, TIOMode Mode) {
  TAudioParsers p;
  TParseOptions o;
  o.Mode = Mode;
  return RunParsers(p.List(), Bytes, o);
}

// Both parse orders; they must agree, and every block must start after the parsed byte.
std::vector<TParserReport> RunBoth(const TBytes& Bytes) {
  const auto a = Run(Bytes, mdInput), b = Run(Bytes, mdOutput);
  EXPECT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    EXPECT_TRUE(a[k].SameBlock(b[k])) << "\n in:  " << Describe(a[k]) << "\n out: " << Describe(b[k]);
  for (const auto& r : a) EXPECT_GT(r.Offset, r.At) << Describe(r);
  return a;
}

struct TRow {
  const char* Name;
  TBytes Bytes;
  std::vector<TParserReport> Expected;
};

constexpr uint32_t P = 3;  // filler bytes before each file: positions are P + file offset

TBytes Framed(const TBytes& File) { return Concat({Filler(P), File, Filler(40, 9)}); }

void CheckRows(const std::vector<TRow>& Rows) {
  for (const TRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    const auto got = RunBoth(row.Bytes);
    ASSERT_EQ(got.size(), row.Expected.size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(got[k].SameBlock(row.Expected[k]))
          << "got:      " << Describe(got[k]) << "\nexpected: " << Describe(row.Expected[k]);
  }
}

TBytes Patched(TBytes b, size_t At, std::initializer_list<uint8_t> Bytes) {
  for (uint8_t v : Bytes) b.at(At++) = v;
  return b;
}

TBytes Cut(const TBytes& b, size_t n) { return TBytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

TBytes WithLE32(TBytes b, size_t At, uint32_t v) {
  PatchLE32(b, At, v);
  return b;
}

TChunk Bytes(const char* Id, size_t n, int64_t Size = -1) { return {Id, WaveBytes(n, 9), Size}; }

// The "fmt " and "data" chunks of a 16-bit stereo file, as the payload of another chunk.
TBytes HiddenWave() {
  const TBytes wav = WavFile(TWav{});
  return Concat({RiffChunk({"fmt ", TBytes(wav.begin() + 20, wav.begin() + 36)}), RiffChunk(Bytes("data", 40))});
}

TEST(AudioParsersTest, WaveHeaders) {
  const TWav stereo16;  // fmt at 12, data header 36-43, 400 bytes
  const std::vector<TRow> rows = {
      // Data at 44: the block starts at the last byte of the first frame (47).
      {"16-bit stereo", Framed(WavFile(stereo16)), {Audio(F::WAV, P + 47, 400 - 3, 3)}},
      // LIST 12-23 and JUNK 24-37 (odd size, padded), fmt 38-61, data header 62-69.
      {"LIST and JUNK before fmt, 8-bit mono",
       Framed(WavFile({.Channels = 1, .Bits = 8, .Before = {Bytes("LIST", 4), Bytes("JUNK", 5)}})),
       {Audio(F::WAV, P + 70, 100, 0)}},
      // fact 36-47 between fmt and data, data header 48-55.
      {"a chunk between fmt and data, 16-bit mono",
       Framed(WavFile({.Channels = 1, .Bits = 16, .After = {Bytes("fact", 4)}})),
       {Audio(F::WAV, P + 57, 200 - 1, 2)}},
      {"8-bit stereo", Framed(WavFile({.Channels = 2, .Bits = 8})), {Audio(F::WAV, P + 45, 200 - 1, 1)}},
      {"fmt of size 18", Framed(WavFile({.FmtSize = 18})), {}},
      {"format tag 3", Framed(Patched(WavFile(stereo16), 20, {3})), {}},
      {"three channels", Framed(WavFile({.Channels = 3, .Bits = 8})), {}},
      {"24 bits", Framed(WavFile({.Channels = 1, .Bits = 24})), {}},
      {"RIFF size above 0x3FFFFFFF", Framed(WavFile({.RiffSize = 0x40000000})), {}},
      {"data not whole frames", Framed(WavFile({.DataSize = 402})), {}},
      {"empty data", Framed(WavFile({.Frames = 0})), {}},
      // The RIFF size is not a bound: a data size beyond it is reported as it stands (the
      // filter ends the block with the stream), and so is a file whose RIFF size is short
      // or was never filled in.
      {"data size far beyond the RIFF",
       Framed(WavFile({.DataSize = 0x7FFFFFFC})),
       {Audio(F::WAV, P + 47, 0x7FFFFFFC - 3, 3)}},
      {"RIFF ending inside the data", Framed(WavFile({.RiffSize = 396})), {Audio(F::WAV, P + 47, 400 - 3, 3)}},
      {"RIFF size 0", Framed(WavFile({.RiffSize = 0})), {Audio(F::WAV, P + 47, 400 - 3, 3)}},
      // Rounded up to even, 0xFFFFFFFF wraps to 0: the next chunk header is read right
      // after this one's, inside it. Before fmt: the hidden fmt at 20, its data header
      // 44-51, the block at 52 + 3.
      {"chunk size 0xFFFFFFFF before fmt",
       Framed(WavFile({.Before = {{"JUNK", HiddenWave(), 0xFFFFFFFF}}})),
       {Audio(F::WAV, P + 55, 40 - 3, 3)}},
      // After fmt (12-35): JUNK 36-43, the hidden fmt 44-67 skipped, its data header
      // 68-75, the block at 76 + 3.
      {"chunk size 0xFFFFFFFF after fmt",
       Framed(WavFile({.After = {{"JUNK", HiddenWave(), 0xFFFFFFFF}}})),
       {Audio(F::WAV, P + 79, 40 - 3, 3)}},
  };
  CheckRows(rows);
}

TEST(AudioParsersTest, SoundFontHeaders) {
  // The smpl size field at 52-55 (Pos 52), samples from 56; RIFF size 506.
  const std::vector<TRow> rows = {
      {"16-bit mono samples", Framed(SoundFontFile({})), {Audio(F::WAV, P + 57, 400 - 1, 2)}},
      // A size beyond the RIFF (its list agreeing) is reported as it stands.
      {"sample size beyond the RIFF",
       Framed(SoundFontFile({.SdtaSize = 0x1000000C, .SmplSize = 0x10000000})),
       {Audio(F::WAV, P + 57, 0x10000000 - 1, 2)}},
      {"RIFF size short of the sample list",
       Framed(SoundFontFile({.RiffSize = 28})),
       {Audio(F::WAV, P + 57, 400 - 1, 2)}},
      {"sample size disagreeing with its list", Framed(SoundFontFile({.SmplSize = 398})), {}},
      // A bank that ends before any sample list (RIFF 0-35, its INFO list 12-35) keeps
      // the parser looking for that list, past its own end too: the WAV behind it is
      // not found.
      {"bank without a sample list, then a WAV",
       Framed(Concat({Cut(SoundFontFile({.RiffSize = 28}), 36), WavFile({})})),
       {}},
      {"bank without a sample list, then a WAV inside its RIFF size",
       Framed(Concat({Cut(SoundFontFile({}), 36), WavFile({})})),
       {}},
      {"no INFO list first", Framed(Patched(SoundFontFile({}), 20, {'I', 'N', 'F', 'X'})), {}},
  };
  CheckRows(rows);
}

TEST(AudioParsersTest, AiffHeaders) {
  const std::vector<TRow> rows = {
      // SSND header 38-45, offset field 46-49: the block starts at the last byte of the
      // block-size field (53).
      {"8-bit mono, SSND offset 0", Framed(AiffFile({})), {Audio(F::AIFF, P + 53, 300, 4)}},
      // NAME 38-51 (odd, padded), SSND header 52-59, offset field 60-63; 8 + 8 + 200 bytes.
      {"16-bit stereo, SSND offset 8, a chunk before SSND",
       Framed(AiffFile({.Channels = 2, .Bits = 16, .Frames = 50, .SsndOffset = 8, .Between = {Bytes("NAME", 5)}})),
       {Audio(F::AIFF, P + 75, 208, 7)}},
      {"COMM not first", Framed(Patched(AiffFile({}), 15, {'X'})), {}},
      {"12 bits", Framed(AiffFile({.Bits = 12})), {}},
      {"no frames", Framed(AiffFile({.Frames = 0})), {}},
      {"SSND offset beyond its data", Framed(Patched(AiffFile({}), 48, {0x10, 0})), {}},
      {"over 1 KiB of chunks before SSND", Framed(AiffFile({.Between = {Bytes("APPL", 1100)}})), {}},
  };
  CheckRows(rows);
}

TEST(AudioParsersTest, AviHeaders) {
  // One audio stream: movi chunks from 200. A video stream before it moves them to 324.
  const TAviStream video{.Audio = false}, mono8{.Channels = 1, .Bits = 8};
  const std::vector<TRow> rows = {
      {"16-bit stereo, two chunks",
       Framed(AviFile({.Movie = {Bytes("00wb", 400), Bytes("00wb", 202)}})),
       {Audio(F::AVI, P + 211, 400 - 3, 3), Audio(F::AVI, P + 619, 202 - 3, 3)}},
      {"compressed audio: handler 2",
       Framed(AviFile({.Streams = {{.Handler = 2}}, .Movie = {Bytes("00wb", 400)}})),
       {}},
      {"compressed audio: format tag 85",
       Framed(AviFile({.Streams = {{.FormatTag = 85}}, .Movie = {Bytes("00wb", 400)}})),
       {}},
      // 00dc 324-361, LIST 362-369, "rec " 370-373, 01wb header 374-381.
      {"audio in a 'rec ' list after video",
       Framed(AviFile({.Streams = {video, mono8},
                       .Movie = {Bytes("00dc", 30), AviRecList({Bytes("01wb", 100), Bytes("00dc", 10)})}})),
       {Audio(F::AVI, P + 382, 100, 0)}},
      {"a list other than 'rec ' in the movie",
       Framed(AviFile({.Movie = {{"LIST", Concat({Text("junk"), RiffChunk(Bytes("00wb", 40))})}}})),
       {}},
      // Chunks of 0 and 2 bytes hold no whole frame: no block, the next one is found.
      {"chunks shorter than a frame",
       Framed(AviFile({.Movie = {Bytes("00wb", 0), Bytes("00wb", 2), Bytes("00wb", 400)}})),
       {Audio(F::AVI, P + 229, 400 - 3, 3)}},
      // "0/wb" fails the id test; "0:wb" passes it with stream 10, taken as stream 9.
      {"stream digits out of range",
       Framed(AviFile({.Movie = {Bytes("0/wb", 40), Bytes("0:wb", 40), Bytes("00wb", 400)}})),
       {Audio(F::AVI, P + 307, 400 - 3, 3)}},
      // Rounded up to even the size wraps to 0: the next header is read right behind this
      // one, inside the chunk (208-215).
      {"movie chunk of size 0xFFFFFFFF",
       Framed(AviFile({.Movie = {{"JUNK", RiffChunk(Bytes("00wb", 400)), 0xFFFFFFFF}}})),
       {Audio(F::AVI, P + 219, 400 - 3, 3)}},
      // Sizes are not checked against the list or the file: the block runs as far as the
      // chunk says (and the stream allows).
      {"audio chunk larger than its list",
       Framed(AviFile({.Movie = {Bytes("00wb", 400, 1000)}})),
       {Audio(F::AVI, P + 211, 1000 - 3, 3)}},
      {"eleven streams announced", Framed(AviFile({.Movie = {Bytes("00wb", 400)}, .StreamCount = 11})), {}},
      {"streams beyond the count announced",
       Framed(AviFile({.Streams = {video, video, TAviStream{}}, .Movie = {Bytes("02wb", 400)}, .StreamCount = 2})),
       {}},
  };
  CheckRows(rows);
}

TEST(AudioParsersTest, ModuleHeaders) {
  // IT, two orders: sample headers from 194 (+4 per sample in the table), data after them.
  const TModSample s8{.Length = 100}, s16{.Length = 50, .Bits = 16}, st{.Length = 30, .Stereo = true};
  TModSample packed = s8;
  packed.Flags = 8;
  TModSample delta = s8;
  delta.Convert = 5;
  // S3M, two orders and two instruments: instruments at 112 and 192, data at 272 and 384.
  TModSample s3mPacked = s8, s3mAdlib = s8, s3mBad = s8;
  s3mPacked.Pack = 1;
  s3mAdlib.Type = 2;
  s3mBad.Flags = 8;
  const TModSample s3mStereo{.Length = 60, .Stereo = true};
  const std::vector<TRow> rows = {
      // Headers 206, 286, 366; data 446 (100 bytes), 546 (100), 646 (60).
      {"IT: 8-bit, 16-bit and stereo",
       Framed(ItFile({.Samples = {s8, s16, st}}).File),
       {Audio(F::IT, P + 447, 99, 0), Audio(F::IT, P + 547, 99, 2), Audio(F::IT, P + 647, 59, 0)}},
      // Headers 210-529; data 530, 630, 730 (compressed, 100 bytes), 830.
      {"IT: the third sample compressed",
       Framed(ItFile({.Samples = {s8, s16, packed, s8}}).File),
       {Audio(F::IT, P + 531, 99, 0), Audio(F::IT, P + 631, 99, 2), Audio(F::IT, P + 831, 99, 0)}},
      // Headers 202 and 282, data 362 and 462.
      {"IT: delta conversion skipped", Framed(ItFile({.Samples = {delta, s8}}).File), {Audio(F::IT, P + 463, 99, 0)}},
      {"IT: song name not ending in 0", Framed(Patched(ItFile({.Samples = {s8}}).File, 29, {'x'})), {}},
      // The one header at 198: its length field at 246.
      {"IT: sample of 0x400000 samples", Framed(WithLE32(ItFile({.Samples = {s8}}).File, 246, 0x400000)), {}},
      {"S3M: mono and stereo (flag 2)",
       Framed(S3mFile({.Samples = {s8, s3mStereo}}).File),
       {Audio(F::S3M, P + 273, 99, 0), Audio(F::S3M, P + 385, 119, 0)}},
      {"S3M: packed sample skipped",
       Framed(S3mFile({.Samples = {s3mPacked, s3mStereo}}).File),
       {Audio(F::S3M, P + 385, 119, 0)}},
      {"S3M: other instrument skipped",
       Framed(S3mFile({.Samples = {s3mAdlib, s3mStereo}}).File),
       {Audio(F::S3M, P + 385, 119, 0)}},
      {"S3M: unknown flag bits", Framed(S3mFile({.Samples = {s3mBad, s3mStereo}}).File), {}},
      // Samples of 200 and 100 bytes after 1084 bytes of header and the patterns.
      {"MOD: M.K.", Framed(ModFile({})), {Audio(F::MOD, P + 1084 + 2 * 4 * 256, 300, 4)}},
      {"MOD: FLT8 has 8 channels",
       Framed(ModFile({.Signature = "FLT8", .Channels = 8})),
       {Audio(F::MOD, P + 1084 + 2 * 8 * 256, 300, 4)}},
      {"MOD: 08CH has 8 channels",
       Framed(ModFile({.Signature = "08CH", .Channels = 8})),
       {Audio(F::MOD, P + 1084 + 2 * 8 * 256, 300, 4)}},
      {"MOD: 6CHN has 6 channels",
       Framed(ModFile({.Signature = "6CHN", .Channels = 6})),
       {Audio(F::MOD, P + 1084 + 2 * 6 * 256, 300, 4)}},
      {"MOD: 05CH refused (odd)", Framed(ModFile({.Signature = "05CH", .Channels = 5})), {}},
      {"MOD: M!K! allows 100 patterns",
       Framed(ModFile({.Signature = "M!K!", .Patterns = 100})),
       {Audio(F::MOD, P + 1084 + 100 * 4 * 256, 300, 4)}},
      {"MOD: M.K. allows no more than 64", Framed(ModFile({.Patterns = 65})), {}},
      {"MOD: song length 129", Framed(ModFile({.SongLength = 129})), {}},
      // No sample data: an empty block is reported all the same (the filter codes it as
      // nothing and parsing resumes there).
      {"MOD: no sample data", Framed(ModFile({.SampleWords = {0}})), {Audio(F::MOD, P + 1084 + 2 * 4 * 256, 0, 4)}},
  };
  CheckRows(rows);
}

// Instruments: {100 bytes 8-bit, empty, 60 bytes 16-bit}, none, {50 bytes 8-bit}.
TXm ThreeInstruments() {
  return {.Instruments = {{{{.Length = 100}, {}, {.Length = 60, .Bits = 16}}}, {}, {{{.Length = 50}}}}};
}

TEST(AudioParsersTest, XmHeaders) {
  const std::vector<TRow> rows = {
      // Patterns 336-373, instrument 374-636, sample headers 637-756, data 757 and 857;
      // an instrument without samples 917-945; then 946-1208, 1209-1248, data 1249.
      {"XM: three instruments, one without samples",
       Framed(XmFile(ThreeInstruments()).File),
       {Audio(F::XM, P + 758, 99, 4, 1, 1), Audio(F::XM, P + 860, 57, 2, 0, 3), Audio(F::XM, P + 1250, 49, 4, 1, 1)}},
      // Instrument 345-607 with two sample headers 608-687, data 688-787 (the second
      // sample empty), then the next instrument 788-1050, 1051-1090, data 1091.
      {"XM: an instrument ending in an empty sample",
       Framed(XmFile({.PatternBytes = {0}, .Instruments = {{{{.Length = 100}, {}}}, {{{.Length = 30}}}}}).File),
       {Audio(F::XM, P + 689, 99, 4, 1, 1), Audio(F::XM, P + 1092, 29, 4, 1, 1)}},
      // Samples of 2 bytes (16-bit) and 1 byte (8-bit) are passed over: data 728, 730, 731.
      {"XM: samples shorter than their chunk",
       Framed(
           XmFile({.PatternBytes = {0}, .Instruments = {{{{.Length = 2, .Bits = 16}, {.Length = 1}, {.Length = 40}}}}})
               .File),
       {Audio(F::XM, P + 732, 39, 4, 1, 1)}},
      {"XM: odd channel count", Framed(Patched(XmFile(ThreeInstruments()).File, 68, {3})), {}},
      {"XM: pattern packing 1", Framed(Patched(XmFile(ThreeInstruments()).File, 340, {1})), {}},
  };
  CheckRows(rows);
}

// Decompressing, the parsers see each block's last byte once more: the XM parser must
// reach the same state as compressing all the same. Cut inside the third instrument's
// header (100 of its bytes seen), both are reading that header at the same count.
TEST(AudioParsersTest, XmReachesTheSameStateInBothDirections) {
  const TBytes file = XmFile(ThreeInstruments()).File;
  const TBytes cut(file.begin(), file.begin() + 946 + 100);
  for (TIOMode mode : {mdInput, mdOutput}) {
    SCOPED_TRACE(mode);
    TAudioParsers p;
    TParseOptions o;
    o.Mode = mode;
    EXPECT_EQ(RunParsers(p.List(), cut, o).size(), 2u);
    EXPECT_EQ(p.XM->State, TXMParser::XM_READ_INSTRUMENT);
    EXPECT_EQ(p.XM->Length, 100);
    EXPECT_EQ(p.XM->nInstruments, 0);
    EXPECT_EQ(p.XM->Tag, 16u);  // the header's position, kept across the blocks
  }
}

// Headers of every format with one field made hostile (a byte at random, or a 32-bit
// field near 0, 2^31 or 2^32): whatever the parsers make of them, both directions agree
// and every report is codable. Under the sanitizers this also checks that no value read
// from a file indexes or computes out of bounds.
TEST(AudioParsersTest, MutatedHeadersStayCodable) {
  const TModSample s8{.Length = 100}, s16{.Length = 50, .Bits = 16};
  const std::vector<TBytes> files = {
      WavFile({}),
      SoundFontFile({}),
      AiffFile({.SsndOffset = 4}),
      AviFile({.Streams = {{.Audio = false}, TAviStream{}},
               .Movie = {Bytes("01wb", 40), AviRecList({Bytes("01wb", 40), Bytes("00dc", 8)})}}),
      ItFile({.Samples = {s8, s16}}).File,
      S3mFile({.Samples = {s8, s16}}).File,
      ModFile({.SampleWords = {20, 10}, .Patterns = 1}),
      XmFile({.PatternBytes = {4}, .Instruments = {{{{.Length = 30}, {.Length = 20, .Bits = 16}}}, {{{.Length = 9}}}}})
          .File,
  };
  const uint32_t fields[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  uint32_t x = 2024;
  const auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (size_t f = 0; f < files.size(); ++f) {
    for (int k = 0; k < 16; ++k) {
      TBytes b = files[f];
      const size_t at = next() % std::min<size_t>(b.size() - 4, 1100);
      if (k % 2)
        b[at] = static_cast<uint8_t>(next());
      else
        PatchLE32(b, at, fields[next() % std::size(fields)]);
      SCOPED_TRACE("file " + std::to_string(f) + " patched at " + std::to_string(at));
      RunBoth(Concat({Filler(P), b, Filler(40, 9)}));
    }
  }
}

std::vector<uint8_t> ReadFixture(const char* Name) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(AudioParsersTest, RealWave) {
  const TBytes wav = ReadFixture("speech_mono_48k16.wav");
  ASSERT_EQ(wav.size(), 24044u);
  // 16-bit mono, data header 36-43, 24000 bytes.
  CheckRows({{"speech", Framed(wav), {Audio(F::WAV, P + 45, 24000 - 1, 2)}}});
}

// ---- Through the real jobs ----

TCompressionFlags AudioFlags() {
  TCompressionFlags f = FilterTestFlags();
  f.SetImageMem(0);
  f.SetAudioMem(1);
  return f;
}

// The real parts for the record, with a fake model in the audio slot.
TFilterPartsFactory AudioParts() {
  return [](const TCompressionFlags& f, TIOMode m, TFilterPartsScope s) {
    TFilterParts parts = BuildFilterParts(f, m, s);
    if (s == TFilterPartsScope::All)
      parts.Slot(TBlockModel::Audio).Model = std::make_unique<TFakeModel>(std::make_shared<TFakeModelStats>());
    return parts;
  };
}

// The stream restores, both directions agree, and every block the parsers report is coded
// where it starts, for its whole length.
void ExpectCodedAsReported(const TBytes& Stream, TPredictorFactory Factory) {
  const TFilterRun run = ExpectParsersInStep(Stream, AudioFlags(), AudioParts(), std::move(Factory));
  const auto reports = Run(Stream, mdOutput);
  ASSERT_EQ(run.Compressing.Blocks.size(), reports.size());
  for (size_t k = 0; k < reports.size(); ++k) {
    EXPECT_EQ(run.Compressing.Blocks[k].Start, reports[k].Offset);
    EXPECT_EQ(run.Compressing.Blocks[k].Length, reports[k].Size);
    EXPECT_EQ(run.Compressing.Blocks[k].Status, TFilterStatus::Audio);
  }
}

TEST(AudioParsersTest, EveryFileThroughTheJobs) {
  const TModSample s8{.Length = 100}, s16{.Length = 50, .Bits = 16};
  const std::vector<std::pair<const char*, TBytes>> files = {
      {"wav", WavFile({})},
      {"wav 8-bit, chunks around fmt",
       WavFile({.Channels = 1, .Bits = 8, .Before = {Bytes("LIST", 4)}, .After = {Bytes("fact", 4)}})},
      {"soundfont", SoundFontFile({})},
      {"aiff", AiffFile({.Channels = 2, .Bits = 16, .Frames = 50, .SsndOffset = 8})},
      {"avi", AviFile({.Movie = {Bytes("00wb", 400), AviRecList({Bytes("00wb", 40)}), Bytes("00wb", 202)}})},
      {"it", ItFile({.Samples = {s8, s16, s8}}).File},
      {"s3m", S3mFile({.Samples = {s8, {.Length = 60, .Stereo = true}}}).File},
      {"mod", ModFile({})},
      {"xm", XmFile(ThreeInstruments()).File},
      {"speech", ReadFixture("speech_mono_48k16.wav")},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ExpectCodedAsReported(Concat({Filler(300, 3), file, Filler(200, 5)}), PredictorForFilterTests());
  }
  // Files back to back, the last one ending the stream.
  SCOPED_TRACE("back to back");
  ExpectCodedAsReported(Concat({Filler(100), WavFile({}), XmFile(ThreeInstruments()).File, AiffFile({})}),
                        PredictorForFilterTests());
}

// Blocks starting one byte before, at and after a 64 KiB boundary, where the stream
// buffers turn over (the delta-coded XM block also reads the two bytes before its start).
TEST(AudioParsersTest, BlocksAtBufferBoundaries) {
  const TBytes wav = WavFile({}), xm = XmFile({.PatternBytes = {0}, .Instruments = {{{{.Length = 300}}}}}).File;
  for (int64_t delta : {-1, 0, 1}) {
    SCOPED_TRACE(delta);
    // The WAV block starts at file offset 47, the XM one at 648 + 1.
    ExpectCodedAsReported(Concat({Filler(static_cast<size_t>(65536 - 47 + delta)), wav, Filler(100)}), {});
    ExpectCodedAsReported(Concat({Filler(static_cast<size_t>(65536 - 649 + delta)), xm, Filler(100)}), {});
  }
}

}  // namespace
}  // namespace tavo::test
