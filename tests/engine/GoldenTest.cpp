// SPDX-License-Identifier: MIT
// Small compressed files made by the project, committed with their originals: they must
// keep decoding, and compressing the original must keep giving the very same bytes.
// The first files predate the checksum trailer: they must still decode (without a
// checksum to verify), and compressing their originals now gives the very same bytes
// followed by the padding and a trailer. One file has a trailer but predates the header
// bit that announces it: it is verified by its trailer, and compressing its original
// gives the same bytes but for that bit. Regenerate only on a deliberate format change:
// TAVO_UPDATE_GOLDENS=1 rewrites the files with the bit, never the older ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Hash64.h"
#include "support/Codec.h"

using namespace tavo;
using namespace tavo::test;

namespace {

// Which layout a file has: the first format; padding and trailer without the header bit
// that announces them; with that bit.
enum TLayout { kFirst, kUnflagged, kFlagged };

struct TGolden {
  const char* Lea;
  const char* Original;
  uint32_t Word0, Word1;
  uint8_t Extra;
  TLayout Layout;
  // The parser set the file was made with (it matters only when the filter has parsers).
  uint32_t ParserSet = 1;
};

// Records: all zero; the strongest Markov-only record; the English dictionary; the
// match model at each complexity; the fast mode on long matches; the byte transforms;
// the optional models, the text model plain and complex with the fast and slow maps.
// Then the same kinds with trailers: the English one pins the fingerprint of the shipped
// word list.
const TGolden kGoldens[] = {
    {"text-zero.lea", "text.txt", 0x00000000, 0x00000000, 0, kFirst},
    {"text-strong.lea", "text.txt", 0x000001FF, 0x00100000, 0, kFirst},
    {"text-english.lea", "text.txt", 0x000000D4, 0x04000000, 0, kFirst},
    {"repeats-match-low.lea", "repeats.bin", 0x00002000, 0x00000000, 0, kFirst},
    {"repeats-match-medium.lea", "repeats.bin", 0x00004964, 0x00000000, 0, kFirst},
    {"repeats-match-high.lea", "repeats.bin", 0x000061FF, 0x00000000, 0, kFirst},
    {"repeats-match-fast.lea", "repeats.bin", 0x0000E0A0, 0x00000000, 0, kFirst},
    // x86/x64 branches; with conditional jumps and the match model; the delta transform.
    {"code-branch.lea", "branches.bin", 0x00000000, 0x80000000, 0, kFlagged},
    {"code-branch-jumps.lea", "branches.bin", 0x00002000, 0xC0000000, 0, kFlagged},
    {"table-delta.lea", "table.bin", 0x00000000, 0x20000000, 0, kFirst},
    // Record, sparse, indirect, distance and x86/x64 models, each alone and all together:
    // machine code (the .text of elf64_aseqdump), a dBASE table, text. Mixing and
    // refinement at their highest, adaptive rate; x86/x64 at its low and highest
    // complexity, the others high; all together also in ludicrous mode (slow maps, the
    // extra weight sets and the record's APM).
    {"code-x86-low.lea", "code.bin", 0x004001F0, 0x00000000, 0, kFirst},
    {"code-x86-insane.lea", "code.bin", 0x034001F0, 0x00000000, 0, kFirst},
    {"table-record.lea", "eire.dbf", 0x000001F0, 0x00000014, 0, kFirst},
    {"table-record-ludicrous.lea", "eire.dbf", 0x000001F0, 0x00100014, 0, kFirst},
    {"text-sparse.lea", "text.txt", 0x002801F0, 0x00000000, 0, kFirst},
    {"text-indirect.lea", "text.txt", 0xA00001F0, 0x00000000, 0, kFirst},
    {"text-distance.lea", "text.txt", 0x000001F0, 0x00000001, 0, kFirst},
    {"code-all.lea", "code.bin", 0xA36801F0, 0x00000015, 0, kFirst},
    {"code-all-ludicrous.lea", "code.bin", 0xA36801F0, 0x00100015, 0, kFirst},
    // The DMC, XML and PPMd models: each alone, the XML model's slow map in ludicrous
    // mode, the PPM engine at its shortest and longest order, and all three together.
    {"text-dmc.lea", "text.txt", 0x00000090, 0x00000020, 0, kFirst},
    {"markup-xml.lea", "markup.xml", 0x00000090, 0x00010000, 0, kFirst},
    {"markup-xml-lud.lea", "markup.xml", 0x000001B0, 0x00110000, 0, kFirst},
    {"text-ppmd-o12.lea", "text.txt", 0x00000090, 0x00000000, 0x01, kFirst},
    {"text-ppmd-o18.lea", "text.txt", 0x00000000, 0x00000000, 0x0D, kFirst},
    {"markup-all.lea", "markup.xml", 0x000001B0, 0x00010020, 0x09, kFirst},
    {"text-textmodel-plain.lea", "text.txt", 0x00010000, 0x00000000, 0, kFirst},
    {"text-textmodel-complex.lea", "text.txt", 0x000501FF, 0x00000000, 0, kFirst},
    {"text-textmodel-slow.lea", "text.txt", 0x00010000, 0x00100000, 0, kFirst},
    {"jargon-textmodel-complex.lea", "jargon-head.txt", 0x00050054, 0x00000000, 0, kFirst},
    {"jargon-textmodel-slow-complex.lea", "jargon-head.txt", 0x000500D4, 0x00100000, 0, kFirst},
    {"text-zero-checked.lea", "text.txt", 0x00000000, 0x00000000, 0, kFlagged},
    {"text-english-checked.lea", "text.txt", 0x000000D4, 0x04000000, 0, kFlagged},
    {"repeats-match-medium-checked.lea", "repeats.bin", 0x00004964, 0x00000000, 0, kFlagged},
    {"text-zero-checked-unflagged.lea", "text.txt", 0x00000000, 0x00000000, 0, kUnflagged},
    // Text, then 1-bit, grey, 4-bit and 24-bit images: the filter's blocks (the first parser set).
    {"images-low.lea", "images.bin", 0x04002000, 0x00000000, 0, kFlagged},
    {"images-high-colour.lea", "images.bin", 0x14002090, 0x10000000, 0, kFlagged},
    // 16-bit PNM samples coded by the raw image model: grey with only the
    // raw models on, colour (three channels in a 3 x 1 pattern) beside the image models.
    {"raw16-pgm.lea", "raw16.pgm", 0x00002000, 0x00040000, 0, kFlagged},
    {"raw16-ppm-images.lea", "raw16.ppm", 0x04002000, 0x00080000, 0, kFlagged},
    // A grey GIF through the GIF model at its low and high complexity.
    {"gif-low.lea", "grey.gif", 0x00002000, 0x00000400, 0, kFlagged},
    {"gif-high.lea", "grey.gif", 0x00002090, 0x00001400, 0, kFlagged},
    // Speech in a WAV file: the audio model at complexity 1 and, in
    // ludicrous mode, at complexity 3 (the longest predictor).
    {"speech-audio-low.lea", "speech.wav", 0x00002000, 0x00000280, 0, kFlagged},
    {"speech-audio-ludicrous.lea", "speech.wav", 0x00002000, 0x00100380, 0, kFlagged},
    // TIFF files between text, with the image models: strips in reverse
    // order, an RGB image big-endian, a 4-bit one, and 16-bit samples the raw models would take.
    {"tiff-images.lea", "tiff.bin", 0x04002000, 0x00000000, 0, kFlagged},
    // A baseline 4:2:0 JPEG with restart markers: the JPEG model at its low complexity
    // with the match model, and at its high one with the fast mode.
    {"photo-jpeg-low.lea", "photo.jpg", 0x00002000, 0x00002000, 0, kFlagged},
    {"photo-jpeg-high.lea", "photo.jpg", 0x0000A000, 0x0000A000, 0, kFlagged},
    // A dBASE table steering the record model, and a two-frame 8-bit DICOM
    // image with the image models.
    {"table-record-dbase.lea", "eire.dbf", 0x00002000, 0x00000014, 0, kFlagged},
    {"dicom-frames.lea", "dicom-frames.dcm", 0x04002000, 0x00000000, 0, kFlagged},
    // A Sony-like and a Panasonic-like compressed raw in TIFF files: the
    // camera raw models alone, and beside the image models (the TIFF parser then runs
    // among the image parsers) with more memory.
    {"camera-raw-low.lea", "camera-raw.bin", 0x00002000, 0x00040000, 0, kFlagged},
    {"camera-raw-images.lea", "camera-raw.bin", 0x04002000, 0x000C0000, 0, kFlagged},
};

std::string GoldenPath(const std::string& Name) { return std::string(TAVO_TEST_DATA) + "/golden/" + Name; }

std::vector<uint8_t> Encode(const TGolden& g) {
  const std::vector<uint8_t> original = ReadFileBytes(GoldenPath(g.Original));
  std::vector<uint8_t> lea = BuildNameHeader(g.Original);
  const TCodecResult job =
      CompressBuffer(original, TCompressionFlags(g.Word0, g.Word1, g.Extra), CreatePredictor, 0, g.ParserSet);
  EXPECT_EQ(job.Error, "");
  lea.insert(lea.end(), job.Bytes.begin(), job.Bytes.end());
  return lea;
}

void PrintTo(const TGolden& g, std::ostream* os) { *os << g.Lea; }

class Golden : public ::testing::TestWithParam<TGolden> {};

}  // namespace

TEST_P(Golden, DecodesAndReencodesByteForByte) {
  const TGolden& g = GetParam();
  if (std::getenv("TAVO_UPDATE_GOLDENS") && g.Layout == kFlagged) {
    const std::vector<uint8_t> lea = Encode(g);
    std::ofstream(GoldenPath(g.Lea), std::ios::binary)
        .write(reinterpret_cast<const char*>(lea.data()), static_cast<std::streamsize>(lea.size()));
  }
  const std::vector<uint8_t> lea = ReadFileBytes(GoldenPath(g.Lea));
  const std::vector<uint8_t> original = ReadFileBytes(GoldenPath(g.Original));
  ASSERT_FALSE(lea.empty()) << g.Lea;

  TMemoryStream in(lea);
  const std::optional<std::string> name = ReadNameHeader(in);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, g.Original);
  const size_t flagsAt = in.Position() + 4;
  const std::vector<uint8_t> jobPart(lea.begin() + static_cast<std::ptrdiff_t>(in.Position()), lea.end());
  const TCompressionFlags options(g.Word0, g.Word1, g.Extra);
  EXPECT_EQ(TCompressionFlags::FromBytes(jobPart.data() + 4),
            g.Layout == kFlagged ? options.WithTrailerBit() : options);
  TMemoryStream packed(jobPart), out;
  const TEngineResult restored = DecompressStream(packed, out);
  EXPECT_EQ(restored.Message, "");
  EXPECT_TRUE(out.Bytes() == original) << g.Lea << " no longer decodes to " << g.Original;
  EXPECT_EQ(restored.Checksum, g.Layout == kFirst ? TChecksum::Absent : TChecksum::Verified);
  EXPECT_EQ(restored.Options, options);  // the header's bit is not an option

  const std::vector<uint8_t> encoded = Encode(g);
  if (g.Layout == kFlagged) {
    EXPECT_TRUE(encoded == lea) << g.Lea << ": compressing " << g.Original << " gives other bytes";
    return;
  }
  // The older file with the header's trailer bit set, then (for the first format) the
  // padding and a trailer that describes the original.
  std::vector<uint8_t> flagged = lea;
  flagged[flagsAt + 8] |= TCompressionFlags::kTrailerBit;
  if (g.Layout == kUnflagged) {
    EXPECT_TRUE(encoded == flagged) << g.Lea << ": compressing " << g.Original << " gives other bytes";
    return;
  }
  ASSERT_EQ(encoded.size(), lea.size() + kTrailerPadding + kTrailerSize);
  EXPECT_TRUE(std::equal(flagged.begin(), flagged.end(), encoded.begin()))
      << g.Lea << ": compressing " << g.Original << " gives other bytes";
  // From the flush byte on: a trailer is only looked for behind a coded stream.
  TMemoryStream tail(
      std::vector<uint8_t>(encoded.begin() + static_cast<std::ptrdiff_t>(lea.size() - 1), encoded.end()));
  const TTrailerScan scan = ReadTrailer(tail, true);
  ASSERT_TRUE(scan.Trailer.has_value());
  EXPECT_EQ(scan.CodedBytes, 1u);
  EXPECT_EQ(scan.Trailer->ContentHash, Hash64(original.data(), original.size()));
  const bool dictionary = TCompressionFlags(g.Word0, g.Word1, g.Extra).DicEnglish() != 0;
  EXPECT_EQ(scan.Trailer->DictionaryFingerprint != 0, dictionary);
}

INSTANTIATE_TEST_SUITE_P(Files, Golden, ::testing::ValuesIn(kGoldens), [](const auto& Row) {
  std::string n = Row.param.Lea;
  n = n.substr(0, n.size() - 4);
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});
