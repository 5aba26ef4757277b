// SPDX-License-Identifier: MIT
// Differential harness for the filter: runs a stream through the real compression and
// decompression jobs with a parse observer on each side, and compares every byte handed
// to the parsers, every report and every block coded. ExpectParsersInStep does it all in
// one call; the fake parts below let a test place blocks where it wants them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Stream.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/Predictor.h"
#include "filter/FilterParts.h"
#include "filter/ParseObserver.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "support/TestPredictor.h"

namespace tavo::test {

struct TParsedByte {
  uint32_t Position = 0;
  uint8_t Byte = 0;
  bool Reparse = false;
  bool operator==(const TParsedByte&) const = default;
};

struct TCodedBlock {
  uint32_t Start = 0, Length = 0;
  TFilterStatus Status = TFilterStatus::Parsing;
  bool operator==(const TCodedBlock&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TCodedBlock& b) {
  return os << "{start " << b.Start << ", length " << b.Length << ", status " << static_cast<int>(b.Status) << "}";
}
inline std::ostream& operator<<(std::ostream& os, const TParsedByte& b) {
  return os << "{" << b.Position << ": " << int{b.Byte} << (b.Reparse ? " again}" : "}");
}

class TParseTrace final : public TParseObserver {
 public:
  void Parsed(uint32_t Position, uint8_t Byte, bool Reparse) override { Bytes.push_back({Position, Byte, Reparse}); }
  void Reported(const TParseReport& Report) override { Reports.push_back(Report); }
  void Coded(uint32_t Start, uint32_t Length, TFilterStatus Status) override {
    Blocks.push_back({Start, Length, Status});
  }

  std::vector<TParsedByte> Bytes;
  std::vector<TParseReport> Reports;
  std::vector<TCodedBlock> Blocks;
};

// The real predictor for a record whose block-model options are on: built as if they
// were off, since the predictor refuses what it cannot serve, while the filter gets the
// record as it is.
inline TPredictorFactory PredictorForFilterTests() {
  return [](const TCompressionFlags& Flags) -> std::unique_ptr<TPredictorBase> {
    TCompressionFlags f = Flags;
    f.SetImageMem(0);
    f.SetAudioMem(0);
    f.SetGIFMem(0);
    f.SetJPEGMem(0);
    f.SetRAWMem(0);
    f.SetRGBTransform(0);
    return CreatePredictor(f);
  };
}

// A cheap record: the smallest Markov model, the match model (which the filter shares)
// and the image-model bits on.
inline TCompressionFlags FilterTestFlags() {
  TCompressionFlags f;
  f.SetMatchComplex(1);
  f.SetImageMem(1);
  return f;
}

struct TFilterRun {
  std::vector<uint8_t> Packed, Restored;
  TEngineResult Compressed, Decompressed;
  TParseTrace Compressing, Decompressing;
};

inline TEngineResult RunJob(TJob& Job) {
  Job.Start();
  Job.WaitFor();
  TEngineResult r;
  r.Last = Job.LastReport();
  r.Checksum = Job.Checksum();
  if (const auto kind = Job.ErrorKind()) {
    r.Kind = kind;
    r.Message = Job.ErrorMessage();
  }
  return r;
}

// Compresses and restores Bytes through the jobs with the filter built from Parts. The
// small test predictor is the default (it shares no match model with the filter);
// PredictorForFilterTests() gives the real one.
inline TFilterRun RunThroughFilter(const std::vector<uint8_t>& Bytes, const TCompressionFlags& Flags,
                                   const TFilterPartsFactory& Parts, TPredictorFactory Factory = {}) {
  if (!Factory) Factory = TestPredictorFactory();
  TFilterRun run;
  TDirectDispatcher dispatcher;
  TEngineOptions options;
  options.Factory = Factory;
  {
    TMemoryStream in(Bytes), out;
    auto job = NewCompressionJob(in, out, Flags, {}, dispatcher, options);
    job->SetFilterParts(Parts);
    job->SetParseObserver(&run.Compressing);
    run.Compressed = RunJob(*job);
    run.Compressed.Options = Flags;
    run.Packed = out.Bytes();
  }
  {
    TMemoryStream in(run.Packed), out;
    auto job = NewDecompressionJob(in, out, {}, dispatcher, options);
    job->SetFilterParts(Parts);
    job->SetParseObserver(&run.Decompressing);
    run.Decompressed = RunJob(*job);
    run.Decompressed.Options = job->Options();
    run.Restored = out.Bytes();
  }
  return run;
}

// Empty when the round trip restored Bytes and both directions parsed the same bytes,
// made the same reports and coded the same blocks; else what went wrong first.
inline std::string InStepDifference(const TFilterRun& Run, const std::vector<uint8_t>& Bytes) {
  if (!Run.Compressed.Ok()) return "compression failed: " + Run.Compressed.Message;
  if (!Run.Decompressed.Ok()) return "decompression failed: " + Run.Decompressed.Message;
  if (Run.Decompressed.Checksum != TChecksum::Verified) return "the restored data was not verified";
  if (Run.Restored != Bytes) return "the round trip changed the data";
  if (Run.Compressing.Bytes != Run.Decompressing.Bytes) return "the parsers were handed different bytes";
  if (!(Run.Compressing.Reports == Run.Decompressing.Reports)) return "the parsers reported differently";
  if (Run.Compressing.Blocks != Run.Decompressing.Blocks) return "the blocks differ";
  return {};
}

// The round trip restores Bytes, and both directions parsed the same bytes, made the same
// reports and coded the same blocks.
inline TFilterRun ExpectParsersInStep(const std::vector<uint8_t>& Bytes, const TCompressionFlags& Flags,
                                      const TFilterPartsFactory& Parts, TPredictorFactory Factory = {}) {
  TFilterRun run = RunThroughFilter(Bytes, Flags, Parts, std::move(Factory));
  EXPECT_TRUE(run.Compressed.Ok()) << run.Compressed.Message;
  EXPECT_TRUE(run.Decompressed.Ok()) << run.Decompressed.Message;
  EXPECT_EQ(run.Decompressed.Checksum, TChecksum::Verified);
  EXPECT_TRUE(run.Restored == Bytes) << "the round trip changed the data";
  EXPECT_EQ(run.Compressing.Bytes, run.Decompressing.Bytes) << "the parsers were handed different bytes";
  EXPECT_TRUE(run.Compressing.Reports == run.Decompressing.Reports) << "the parsers reported differently";
  EXPECT_EQ(run.Compressing.Blocks, run.Decompressing.Blocks);
  return run;
}

// ---- Test-only parts ----

// A test parser's pending mask (Tag bytes, as a BMP icon's 1-bit mask) reported as an 8 x 8
// 1-bit block at the filter's Offset, on the first byte handed over after the block.
inline bool ReportPendingMask(uint32_t& Tag, uint32_t Offset, TParseData& Data, TFileType& FileType,
                              TFilterStatus& Status) {
  FileType = TFileType::BMP;
  Status = TFilterStatus::Img1b;
  Data.Offset = Offset;
  Data.Width = Data.Height = 8;
  Data.Info = 4;
  Data.Size = Tag;
  Tag = 0;
  return true;
}

// One report a fake parser makes on the byte at stream position At.
struct TFakeReport {
  uint32_t At = 0;
  TFilterStatus Status = TFilterStatus::Img24b;
  uint32_t Offset = 0;  // the block start given to the filter
  uint32_t Size = 0;
  uint32_t Width = 16, Height = 1, Info = 48, Info2 = 0, ChunkSize = 3;
  bool LittleEndian = false;
  TFileType FileType = TFileType::BMP;
  uint32_t Mask = 0;           // > 0: a 1-bit block of this size follows at once, as a BMP's icon mask
  bool OffsetDiffers = false;  // Data.Offset disagrees with the Offset argument
};

// Reports what it is told, where it is told, once each; a pending mask is reported on
// the first byte handed over after the block, at the filter's Offset.
class TFakeParser final : public TParser {
 public:
  explicit TFakeParser(std::vector<TFakeReport> Reports) : fReports(std::move(Reports)), fDone(fReports.size()) {}

  bool Parse(uint8_t, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
             uint32_t& Offset) override {
    if (Tag != 0) return ReportPendingMask(Tag, Offset, Data, FileType, Status);
    for (size_t i = 0; i < fReports.size(); ++i) {
      const TFakeReport& r = fReports[i];
      if (fDone[i] || r.At != Data.lastPos) continue;
      fDone[i] = true;
      FileType = r.FileType;
      Status = r.Status;
      Offset = r.Offset;
      Data.Offset = r.OffsetDiffers ? r.Offset + 1 : r.Offset;
      Data.Size = r.Size;
      Data.Width = r.Width;
      Data.Height = r.Height;
      Data.Info = r.Info;
      Data.Info2 = r.Info2;
      Data.ChunkSize = r.ChunkSize;
      Data.LittleEndian = r.LittleEndian;
      Tag = r.Mask;
      return true;
    }
    return false;
  }

 private:
  std::vector<TFakeReport> fReports;
  std::vector<bool> fDone;
};

// What a fake model saw; kept apart from the model, which the job frees.
struct TFakeModelStats {
  int32_t FirstInput = 0;  // the first input the filter added before the model's own
  uint32_t Blocks = 0, Bits = 0;
};

// Finds blocks described in the data itself, for fuzzing: after the four bytes "TVBK" come
// a status byte, a flags byte, width, height, a palette distance (LE16), an offset (LE32:
// relative to the header's last byte, or absolute with flag 1) and a size (LE32), all
// taken as they are, however hostile. Flags: 2 little-endian, 4 a mask of (size & 255)
// bytes follows, 8 chunk size 4 instead of 3 (1 instead of 2 for audio), 16 twelve more
// header bytes give Info, Info2 and Stride (LE32 each; raw blocks' descriptor, sample
// range and row pitch) in place of the values derived above.
class TSignatureParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode, TRecordModel*, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
             uint32_t& Offset) override {
    if (Tag != 0) return ReportPendingMask(Tag, Offset, Data, FileType, Status);
    if (fCount == 0) {
      if (Data.buf[0] == 0x5456424Bu) fCount = 1;  // "TVBK"
      return false;
    }
    fHeader[fCount - 1] = B;
    const uint32_t length = fCount >= 2 && (fHeader[1] & 16) != 0 ? kLongHeader : kHeader;
    if (++fCount <= length) return false;
    fCount = 0;
    auto le = [&](int at, int bytes) {
      uint32_t v = 0;
      for (int k = bytes - 1; k >= 0; --k) v = v * 256 + fHeader[at + k];
      return v;
    };
    const uint8_t flags = fHeader[1];
    Status = static_cast<TFilterStatus>(fHeader[0] % 13);
    FileType = static_cast<TFileType>(fHeader[0] % 2);
    Data.Width = fHeader[2];
    Data.Height = fHeader[3];
    const bool audio = Status == TFilterStatus::Audio;
    Data.ChunkSize = audio ? ((flags & 8) ? 1 : 2) : ((flags & 8) ? 4 : 3);
    Data.Info = Data.Width * Data.ChunkSize;
    const uint32_t rel = le(4, 2);
    Data.Info2 = rel == 0 ? 0 : Data.lastPos + rel;
    Offset = (flags & 1) ? le(6, 4) : Data.lastPos + 1 + le(6, 4) % 4096;
    Data.Offset = Offset;
    Data.Size = le(10, 4);
    Data.LittleEndian = (flags & 2) != 0;
    Tag = (flags & 4) ? (Data.Size & 255) : 0;
    if (flags & 16) {
      Data.Info = le(14, 4);
      Data.Info2 = le(18, 4);
      Data.Stride = le(22, 4);
    }
    return true;
  }

 private:
  static constexpr uint32_t kHeader = 14, kLongHeader = 26;
  uint8_t fHeader[kLongHeader] = {};
  uint32_t fCount = 0;
};

// An order-0 bit model: one input, the partial byte as its context.
class TFakeModel final : public TFilterModel {
 public:
  explicit TFakeModel(std::shared_ptr<TFakeModelStats> Stats) : fStats(std::move(Stats)) {}
  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override {
    if (Mixer.InputIndex() > 0) fStats->FirstInput = Mixer.pInputs()[0];
    Mixer.AddStretched(Stretch(fP[Info.c0] >> 4));
    Mixer.SetContext(Info.c0, 256);
    return Info.c0;
  }
  void Update(const TGlobalInfo& Info, TParseData&, TRingBuffer&) override {
    // Info.c0 already holds the new bit; the counter of the context before it learns.
    const uint32_t ctx = Info.BitCount == 8 ? (Info.c0 | 256) >> 1 : Info.c0 >> 1;
    uint32_t& p = fP[ctx & 255];
    if (Info.Bit)
      p += (65535 - p) >> 4;
    else
      p -= p >> 4;
    ++fStats->Bits;
  }
  void Reset() override {
    for (auto& p : fP) p = 32768;
    ++fStats->Blocks;
  }

 private:
  uint32_t fP[256] = {};
  std::shared_ptr<TFakeModelStats> fStats;
};

struct TFakeTransformStats {
  uint16_t Sample = 0;  // the last reset's
  uint32_t Resets = 0;
};

// A byte-wise XOR in place, as a filter transform: compressing it rewrites the byte
// ahead of the reader, decompressing the byte just written.
class TFakeTransform final : public TBlockTransform {
 public:
  TFakeTransform(TIOMode Mode, std::shared_ptr<TFakeTransformStats> Stats) : fMode(Mode), fStats(std::move(Stats)) {}
  void Reset(uint16_t Value) override {
    fStats->Sample = Value;
    ++fStats->Resets;
  }
  void Process(TBufferHandler& Buffer, TParseData&) override {
    Buffer.PushOffset();
    if (fMode == mdOutput) Buffer.MoveBack(1);
    Buffer.StoreByte(static_cast<uint8_t>(Buffer.LoadByte() ^ 0x5A));
    Buffer.PopOffset();
  }

 private:
  TIOMode fMode;
  std::shared_ptr<TFakeTransformStats> fStats;
};

// Parts for tests: one fake parser with these reports, a fake model for every block kind
// (except those listed in Absent) and, if asked, fake colour and delta transforms. Built
// and BuiltTransforms collect what each built part saw, compressing first.
struct TFakeParts {
  std::vector<TFakeReport> Reports;
  bool Signatures = false;  // a TSignatureParser after the fake one
  std::vector<TBlockModel> Absent;
  bool Transforms = false;
  using TModels = std::vector<std::shared_ptr<TFakeModelStats>>;
  using TTransforms = std::vector<std::shared_ptr<TFakeTransformStats>>;
  std::shared_ptr<TModels> Built = std::make_shared<TModels>();
  std::shared_ptr<TTransforms> BuiltTransforms = std::make_shared<TTransforms>();

  TFilterPartsFactory Factory() const {
    return [*this](const TCompressionFlags&, TIOMode Mode, TFilterPartsScope Scope) {
      TFilterParts parts;
      parts.Parsers.push_back(std::make_unique<TFakeParser>(Reports));
      if (Signatures) parts.Parsers.push_back(std::make_unique<TSignatureParser>());
      if (Scope == TFilterPartsScope::Parsers) return parts;
      for (size_t i = 0; i < kBlockModelCount; ++i) {
        bool absent = false;
        for (TBlockModel a : Absent) absent |= a == static_cast<TBlockModel>(i);
        if (absent) continue;
        Built->push_back(std::make_shared<TFakeModelStats>());
        parts.Models[i].Model = std::make_unique<TFakeModel>(Built->back());
      }
      if (Transforms) {
        for (auto* slot : {&parts.ColorTransform, &parts.DeltaTransform}) {
          BuiltTransforms->push_back(std::make_shared<TFakeTransformStats>());
          *slot = std::make_unique<TFakeTransform>(Mode, BuiltTransforms->back());
        }
      }
      return parts;
    };
  }
};

// Deterministic bytes that the models cannot predict well.
inline std::vector<uint8_t> NoiseBytes(size_t Count, uint32_t Seed = 12345) {
  std::vector<uint8_t> v(Count);
  uint32_t x = Seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return v;
}

}  // namespace tavo::test
