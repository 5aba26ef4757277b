// SPDX-License-Identifier: MIT
// The dBASE and DICOM parsers: headers -> what the parser does (record lengths for dBASE,
// block reports for DICOM), and every fixture through the real jobs with the differential
// harness. The dBASE parser changes how the general models code the table itself, so its
// round trips are the proof that both directions switch the record length at the same byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Predictor.h"
#include "filter/DBaseParser.h"
#include "filter/DICOMParser.h"
#include "filter/FilterParts.h"
#include "models/RecordModel.h"
#include "support/DbaseDicomFixtures.h"
#include "support/ParseTrace.h"
#include "support/ParserDriver.h"

namespace tavo::test {
namespace {

// ---- dBASE ----

using TSwitches = std::vector<std::pair<uint32_t, uint32_t>>;  // (position, record length)

// Feeds Bytes to a dBASE parser the way the filter does in one direction, and lists the
// record lengths the record model takes on as the coder reaches each position: compressing
// the parse runs 63 bytes ahead (the first 64 bytes at once), decompressing one behind.
TSwitches RecordLengths(const TBytes& Bytes, TIOMode Direction) {
  TRecordModel record(16, 0);
  TDBaseParser parser;
  TParseData data;
  TFileType type = TFileType::BMP;
  TFilterStatus status = TFilterStatus::Parsing;
  uint32_t parsed = 0;
  auto parseUpTo = [&](uint64_t last) {
    for (; parsed <= last && parsed + 1 < Bytes.size(); ++parsed) {
      data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
      data.buf[0] = (data.buf[0] << 8) | Bytes[parsed];
      data.lastPos = parsed;
      uint32_t offset = parsed + 1;
      EXPECT_FALSE(parser.Parse(Bytes[parsed], mdOutput, &record, data, type, status, offset));
      EXPECT_EQ(status, TFilterStatus::Parsing);
    }
  };
  TSwitches seen;
  uint32_t length = record.Length();
  for (uint32_t p = 0; p < Bytes.size(); ++p) {
    if (Direction == mdInput)
      parseUpTo(uint64_t{p} + 63);
    else if (p > 0)
      parseUpTo(p - 1);
    record.Reach(p);
    if (record.Length() != length) seen.push_back({p, length = record.Length()});
  }
  return seen;
}

struct TDbfCase {
  const char* Name;
  TBytes Stream;
  TSwitches Expected;
};

TDbf Table(uint8_t Version, uint32_t Fields, uint32_t FieldLength, uint32_t Records) {
  TDbf t;
  t.Version = Version;
  t.Fields = Fields;
  t.FieldLength = FieldLength;
  t.Records = Records;
  return t;
}

std::vector<TDbfCase> DbfCases() {
  const TBytes pre = Filler(100, 9);
  const TBytes post = Filler(90, 4);
  // Tables at 100: 3 fields of 10, header 33 + 96 = 129, 12 records of 31, end 601.
  const TDbf v3 = Table(0x03, 3, 10, 12), v4 = Table(0x04, 3, 10, 12), fox = Table(0x30, 3, 10, 12);
  TDbf odd = v3;
  odd.Version = 0x35;  // high nibble 3: level 3 whatever the low bits
  TBytes badMonth = DbfFile(v3), badSize = DbfFile(v3), badReserved = DbfFile(v3), smallRecord = DbfFile(v3);
  badMonth[2] = 13;
  badSize[8] = 100;  // a header of 100 bytes holds no whole field descriptors
  badReserved[12] = 1;
  smallRecord[10] = 8;
  // A header inside a record's field (one field of 40, header 65, records of 41): not a
  // table while the first passes; had it been taken, the length would become 25 at 263.
  TBytes covering = DbfFile(Table(0x03, 1, 40, 3));
  const TBytes inner = DbfFile(Table(0x04, 2, 12, 5));
  std::copy(inner.begin(), inner.begin() + 32, covering.begin() + 66);
  // The table goes on through a record without a deletion flag, and while more records
  // are promised than follow (to 1779, past the stream's end: a second table is not seen).
  TBytes unflagged = DbfFile(v3), promising = DbfFile(v3);
  unflagged[129 + 2 * 31] = 'X';  // the third record, at 291
  promising[4] = 50;
  const TBytes first = DbfFile(v3);
  const uint32_t second = 100 + static_cast<uint32_t>(first.size());  // 97-byte header, records of 41
  return {
      {"level3", Concat({pre, DbfFile(v3), post}), {{132, 32}, {229, 31}}},
      {"level4_only_the_record_size", Concat({pre, DbfFile(v4), post}), {{229, 31}}},
      {"foxpro_back_link", Concat({pre, DbfFile(fox), post}), {{132, 32}, {492, 31}}},
      {"high_nibble_3_is_level3", Concat({pre, DbfFile(odd), post}), {{132, 32}, {229, 31}}},
      {"no_records", Concat({pre, DbfFile(Table(0x03, 3, 10, 0)), post}), {{132, 32}}},
      {"table_at_stream_start", Concat({DbfFile(v3), post}), {{32, 32}, {129, 31}}},
      {"two_tables_in_a_row",
       Concat({pre, first, DbfFile(Table(0x03, 2, 20, 5)), post}),
       {{132, 32}, {229, 31}, {second + 32, 32}, {second + 97, 41}}},
      {"header_inside_a_record", Concat({pre, covering, post}), {{132, 32}, {165, 41}}},
      {"record_without_deletion_flag", Concat({pre, unflagged, post}), {{132, 32}, {229, 31}}},
      {"fewer_records_than_promised",
       Concat({pre, promising, DbfFile(Table(0x03, 2, 20, 5)), post}),
       {{132, 32}, {229, 31}}},
      {"month_13", Concat({pre, badMonth, post}), {}},
      {"implausible_header_size", Concat({pre, badSize, post}), {}},
      {"reserved_bytes_set", Concat({pre, badReserved, post}), {}},
      {"record_of_8_bytes", Concat({pre, smallRecord, post}), {}},
  };
}

TEST(DBaseParser, SwitchesTheRecordLengthAtTheTablesPositionsInBothDirections) {
  for (const TDbfCase& c : DbfCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RecordLengths(c.Stream, mdInput), c.Expected);
    EXPECT_EQ(RecordLengths(c.Stream, mdOutput), c.Expected);
  }
}

TCompressionFlags RecordFlags() {
  TCompressionFlags f;
  f.SetMatchComplex(1);
  f.SetRecordMem(1);
  return f;
}

// The record model changes the coding of the table itself: a switch one byte apart
// between the directions would restore garbage. Tables of several sizes, two in a row,
// after a block-free stretch shorter than the parse-ahead, and ending near the stream's
// end (the last header's switches fall in the last 64 bytes, which compressing parses
// only as look-ahead).
TEST(DBaseParser, BothDirectionsSwitchTheRecordModelAlike) {
  const TBytes tail = DbfFile(Table(0x03, 1, 9, 0));  // 66 bytes: header, no records
  const TBytes mainHeader(tail.begin(), tail.begin() + 32);
  const std::vector<std::pair<const char*, TBytes>> streams = {
      {"small_table", Concat({Filler(40, 2), DbfFile(Table(0x03, 1, 8, 5)), Filler(70, 3)})},
      {"wide_records", Concat({Filler(200, 2), DbfFile(Table(0x03, 7, 13, 30)), Filler(120, 3)})},
      {"level4_and_foxpro_in_a_row",
       Concat({Filler(90, 5), DbfFile(Table(0x04, 3, 10, 12)), DbfFile(Table(0x30, 2, 11, 9)), Filler(100, 6)})},
      {"table_ends_the_stream", Concat({Filler(80, 7), DbfFile(Table(0x03, 4, 6, 20))})},
      {"header_in_the_last_bytes", Concat({Filler(150, 8), DbfFile(Table(0x03, 2, 9, 4)), tail})},
      {"header_on_the_last_parsed_byte", Concat({Filler(150, 8), mainHeader, Filler(1, 1)})},
      // Tables as close as they can follow each other, so that the most record lengths
      // wait for the coder compressing (found 63 bytes ahead): headers of 65 bytes with
      // one record of 9, and with none.
      {"densest_tables", Concat({Filler(70, 9), DbfFile(Table(0x03, 1, 9, 1)), DbfFile(Table(0x03, 1, 8, 1)),
                                 DbfFile(Table(0x03, 1, 9, 0)), DbfFile(Table(0x03, 1, 9, 0)),
                                 DbfFile(Table(0x03, 1, 9, 1)), DbfFile(Table(0x04, 1, 9, 1)), Filler(100, 1)})},
  };
  for (const auto& [name, bytes] : streams) {
    SCOPED_TRACE(name);
    ExpectParsersInStep(bytes, RecordFlags(), {}, PredictorForFilterTests());
  }
}

// The golden table, parsed as the whole parser list builds it: the record size is imposed and the file
// still restores exactly.
TEST(DBaseParser, RealTableRoundTrips) {
  std::ifstream f(std::string(TAVO_TEST_DATA) + "/golden/eire.dbf", std::ios::binary);
  const TBytes table{std::istreambuf_iterator<char>(f), {}};
  ASSERT_EQ(table.size(), 5059u);
  EXPECT_EQ(RecordLengths(table, mdOutput), (TSwitches{{32, 32}, {353, 181}}));
  ExpectParsersInStep(table, RecordFlags(), {}, PredictorForFilterTests());
}

// ---- DICOM ----

struct TDicomCase {
  const char* Name;
  TDicom File;
  bool Found;
  TFilterStatus Status = TFilterStatus::Parsing;
  uint32_t Width = 0, Height = 0, Info = 0, Size = 0;
  TPixelFormat Format = pfBGR;
  bool LittleEndian = false;
};

TDicom Dicom(uint16_t Side, uint16_t Bits) {
  TDicom d;
  d.Rows = d.Columns = Side;
  d.BitsAllocated = d.BitsStored = Bits;
  d.HighBit = static_cast<uint16_t>(Bits - 1);
  d.WritePixels = false;
  return d;
}

std::vector<TDicomCase> DicomCases() {
  const TDicom d16 = Dicom(512, 16), d8 = Dicom(512, 8);
  TDicom palette = d8, syntax22 = d8, highBit = d16, order = d16, frames7 = d8, frames2 = d8;
  palette.Photometric = "PALETTE COLOR";
  syntax22.SyntaxUID = "1.2.840.10008.1.2.4.50";  // 22 bytes: JPEG baseline
  highBit.HighBit = 14;
  order.PixelRepresentationFirst = true;
  frames7.Frames = "1234567";
  frames2.Frames = "2";
  TDicom planar = Dicom(20, 8), rgb = Dicom(20, 8), acr = Dicom(20, 24);
  planar.SamplesPerPixel = rgb.SamplesPerPixel = 3;
  planar.Planar = 1;
  planar.Photometric = rgb.Photometric = "RGB";
  acr.Meta = false;
  acr.AcrNema = true;
  acr.Syntax = TDicomSyntax::ImplicitLE;
  TDicom implicit = Dicom(30, 16), big = Dicom(30, 16), in16 = Dicom(30, 16), rgb16 = Dicom(30, 16),
         bits1 = Dicom(30, 1);
  implicit.SyntaxUID = "1.2.840.10008.1.2";
  implicit.Syntax = TDicomSyntax::ImplicitLE;
  big.SyntaxUID = "1.2.840.10008.1.2.2";
  big.Syntax = TDicomSyntax::ExplicitBE;
  in16.BitsStored = 12;
  in16.HighBit = 11;
  rgb16.SamplesPerPixel = 3;
  rgb16.Photometric = "RGB";
  TDicom planar16 = rgb16, planar12Big = rgb16, two8 = Dicom(30, 8), two6of8 = Dicom(30, 8);
  planar16.Planar = planar12Big.Planar = 1;
  planar12Big.BitsStored = 12;
  planar12Big.HighBit = 11;
  planar12Big.SyntaxUID = "1.2.840.10008.1.2.2";
  planar12Big.Syntax = TDicomSyntax::ExplicitBE;
  two8.SamplesPerPixel = two6of8.SamplesPerPixel = 2;
  two6of8.BitsStored = 6;
  two6of8.HighBit = 5;
  TDicom bareLE = Dicom(30, 8), bareImplicit = Dicom(30, 8), bareBE = Dicom(30, 16);
  bareLE.Meta = bareImplicit.Meta = bareBE.Meta = false;
  bareImplicit.Syntax = TDicomSyntax::ImplicitLE;
  bareBE.Syntax = TDicomSyntax::ExplicitBE;
  TDicom sequences = Dicom(30, 16), sequencesImplicit = Dicom(30, 8), sequencesBig = Dicom(30, 16);
  sequences.Sequences = sequencesImplicit.Sequences = sequencesBig.Sequences = true;
  sequencesImplicit.SyntaxUID = "1.2.840.10008.1.2";
  sequencesImplicit.Syntax = TDicomSyntax::ImplicitLE;
  sequencesBig.SyntaxUID = "1.2.840.10008.1.2.2";
  sequencesBig.Syntax = TDicomSyntax::ExplicitBE;
  TDicom unbalanced = d8, nested4 = Dicom(30, 8), nested5 = d8;
  unbalanced.ExtraSequenceEnds = 1;
  nested4.NestedSequences = 4;
  nested5.NestedSequences = 5;
  TDicom noRows = d8, noColumns = d8, stored129 = d16, allocated17 = d16, undefined = d16;
  noRows.Rows = 0;
  noColumns.Columns = 0;
  stored129.BitsStored = 129;
  stored129.HighBit = 128;
  allocated17.BitsAllocated = 17;
  undefined.PixelLength = 0xFFFFFFFF;
  using S = TFilterStatus;
  // Raw descriptors: 0x1B0000 + 17·(BitsStored − 1) + 0x200 for little endian +
  // 0x4004000·(SamplesPerPixel − 1); the row is Collumns samples whatever the layout.
  return {
      {"explicit_le_16bit", d16, true, S::ImgRAW, 512, 512, 0x1B02FF, 524288, pfBGR, true},
      {"8bit_grey", d8, true, S::Img8b, 512, 512, 512, 262144, pfGrayScale},
      {"8bit_palette", palette, true, S::Img8b, 512, 512, 512, 262144, pfBGR},
      {"syntax_of_22_bytes", syntax22, false},
      {"high_bit_not_stored_minus_1", highBit, false},
      {"tag_not_increasing", order, false},
      {"frames_of_8_bytes", frames7, false},
      {"two_frames", frames2, true, S::Img8b, 512, 1024, 512, 524288, pfGrayScale},
      {"planar_rgb", planar, true, S::Img8b, 20, 60, 20, 1200, pfGrayScale},
      {"interleaved_rgb", rgb, true, S::Img24b, 20, 20, 60, 1200, pfRGB},
      {"acr_nema_24_24_23", acr, true, S::Img24b, 20, 20, 60, 1200, pfRGB},
      {"implicit_le_16bit", implicit, true, S::ImgRAW, 30, 30, 0x1B02FF, 1800, pfBGR, true},
      {"explicit_be_16bit", big, true, S::ImgRAW, 30, 30, 0x1B00FF, 1800, pfBGR, false},
      // 12 stored of 16: 17·11 = 0xBB.
      {"12_of_16_bits", in16, true, S::ImgRAW, 30, 30, 0x1B02BB, 1800, pfBGR, true},
      // Three samples: 0x1B02FF + 0x8008000, interleaved or planar alike.
      {"rgb_16bit", rgb16, true, S::ImgRAW, 30, 30, 0x81B82FF, 5400, pfBGR, true},
      {"planar_rgb_16bit", planar16, true, S::ImgRAW, 30, 30, 0x81B82FF, 5400, pfBGR, true},
      {"planar_rgb_12_of_16_be", planar12Big, true, S::ImgRAW, 30, 30, 0x81B80BB, 5400, pfBGR, false},
      // Two 8-bit samples are neither grey nor RGB: 0x1B0000 + 0x77 + 0x200 + 0x4004000.
      {"two_samples_8bit", two8, true, S::ImgRAW, 30, 30, 0x41B4277, 1800, pfBGR, true},
      {"two_samples_6_of_8", two6of8, true, S::ImgRAW, 30, 30, 0x41B4255, 1800, pfBGR, true},
      {"1bit", bits1, true, S::Img1b, 30, 30, 4, 113, pfBGR},
      {"bare_explicit_le", bareLE, true, S::Img8b, 30, 30, 30, 900, pfGrayScale},
      {"bare_implicit_le", bareImplicit, true, S::Img8b, 30, 30, 30, 900, pfGrayScale},
      {"bare_explicit_be", bareBE, true, S::ImgRAW, 30, 30, 0x1B00FF, 1800, pfBGR, false},
      // Items and delimiters are read as elements. A delimiter has length 0 and leaves the
      // parser at the next header, so a stray one changes nothing.
      {"sequence_end_never_opened", unbalanced, true, S::Img8b, 512, 512, 512, 262144, pfGrayScale},
      // Implicit VR: the item of length 12 is passed over as a value and sets the tag order
      // to (FFFE,E000), so the samples-per-pixel element gives up; the search picks the data
      // set up again right there, and the icon's rows, below the pixel representation, give
      // up for good.
      {"sequences_implicit_le", sequencesImplicit, false},
      {"no_rows", noRows, false},
      {"no_columns", noColumns, false},
      {"bits_stored_129", stored129, false},
      {"bits_allocated_17", allocated17, false},
      {"undefined_pixel_length", undefined, false},
      // Explicit VR: an item of undefined length is read as a 16-bit length of 0xFFFF, and
      // the parser passes over that many bytes as its value (last: what follows is lost).
      {"sequences", sequences, false},
      {"sequences_explicit_be", sequencesBig, false},
      {"sequences_nested_4_deep", nested4, false},
      {"sequences_nested_5_deep", nested5, false},
  };
}

TEST(DICOMParser, ReportsThePixelDataOrNothing) {
  for (const TDicomCase& c : DicomCases()) {
    SCOPED_TRACE(c.Name);
    TDICOMParser parser;
    const TBytes header = Concat({Filler(50, 3), DicomFile(c.File)});
    const auto reports = RunParsers({&parser}, header);
    if (!c.Found) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    const TParserReport& r = reports[0];
    EXPECT_EQ(r.FileType, TFileType::DICOM);
    EXPECT_EQ(r.At, header.size() - 1);
    EXPECT_EQ(r.Offset, header.size());
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Width, c.Width);
    EXPECT_EQ(r.Height, c.Height);
    EXPECT_EQ(r.Info, c.Info);
    EXPECT_EQ(r.Size, c.Size);
    EXPECT_EQ(r.PixelFormat, c.Format);
    EXPECT_EQ(r.LittleEndian, c.LittleEndian);
    EXPECT_EQ(r.ChunkSize, c.Status == TFilterStatus::Img24b ? 3u : 0u);
    EXPECT_EQ(r.Info2, 0u);
  }
}

// After giving up the parser finds the next file; after its own block it starts afresh.
TEST(DICOMParser, FindsTheNextFileAfterGivingUpAndAfterABlock) {
  TDicom bad = Dicom(12, 8), good = Dicom(12, 8);
  bad.HighBit = 3;
  good.WritePixels = true;
  TDICOMParser parser;
  const TBytes stream = Concat({DicomFile(bad), Filler(20), DicomFile(good), DicomFile(good), Filler(20)});
  const auto reports = RunParsers({&parser}, stream);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Status, TFilterStatus::Img8b);
  EXPECT_EQ(reports[1].Offset - reports[0].Offset, DicomFile(good).size());
}

// The real parts, with a stand-in for the raw image model, which 9- to 16-bit pixels need.
TFilterPartsFactory PartsWithRawModel() {
  return [](const TCompressionFlags& Flags, TIOMode Mode, TFilterPartsScope Scope) {
    TFilterParts parts = BuildFilterParts(Flags, Mode, Scope);
    auto& slot = parts.Slot(TBlockModel::RAW);
    if (Scope == TFilterPartsScope::All && !slot.Model)
      slot.Model = std::make_unique<TFakeModel>(std::make_shared<TFakeModelStats>());
    return parts;
  };
}

// Every DICOM fixture, pixels included, one after the other with other bytes between,
// through the real jobs: both directions parse alike, code the blocks the table above
// expects (in its order, none for the refused headers) and restore the stream.
TEST(DICOMParser, EveryFixtureIsCodedAlikeInBothDirections) {
  TCompressionFlags flags = FilterTestFlags();
  flags.SetRAWMem(1);
  TBytes stream = Filler(120, 3);
  std::vector<TFilterStatus> expected;
  for (TDicomCase c : DicomCases()) {
    c.File.Rows = std::min<uint16_t>(c.File.Rows, 24);
    c.File.Columns = std::min<uint16_t>(c.File.Columns, 24);
    c.File.WritePixels = true;
    stream = Concat({stream, DicomFile(c.File), Filler(40, c.File.Rows)});
    if (c.Found) expected.push_back(c.Status);
  }
  const TFilterRun run = ExpectParsersInStep(stream, flags, PartsWithRawModel(), PredictorForFilterTests());
  std::vector<TFilterStatus> coded;
  for (const TCodedBlock& b : run.Compressing.Blocks) coded.push_back(b.Status);
  EXPECT_EQ(coded, expected);
}

}  // namespace
}  // namespace tavo::test
