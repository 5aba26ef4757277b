// SPDX-License-Identifier: MIT
// Parsers for the samples of tracker modules: Impulse Tracker (IT), Scream Tracker 3 (S3M),
// ProTracker-style MOD and FastTracker 2 (XM). IT, S3M and XM report one audio block per
// non-empty sample and keep their place across those blocks: the filter clears the parse
// record after each block, so the header's position is kept in Tag and restored from it.
// MOD reports all samples as one block. The sample tables are fixed arrays in the parser
// object: nothing is allocated while parsing.
#pragma once

#include <array>
#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

enum TModuleState : uint8_t { ReadHdrOffsets = 0, ReadHeaders = 1, ProcessSample = 2 };

struct TITSample {
  uint32_t HdrPos = 0;  // file offset of the sample header
  uint32_t Length = 0;  // in samples
  uint32_t Offset = 0;  // file offset of the sample data
  uint8_t Bits = 0, Channels = 0;
};

struct TS3MSample {
  uint16_t Parapointer = 0;
  uint32_t Length = 0, Offset = 0;
};

struct TXMSample {
  uint32_t Length = 0;  // bytes
  uint8_t Bits = 0;
};

inline constexpr size_t kModuleSamples = 65536;

class TITParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  std::array<TITSample, kModuleSamples> Samples{};
  uint32_t SmpNum = 0, SmpHdrs = 0, Length = 0, SmpIdx = 0;
  TModuleState State = ReadHdrOffsets;

 private:
  void Advance(TModuleState s);
  bool ReadSampleHeader(uint8_t B, TParseData& Data);
  bool NextSample(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

class TS3MParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  std::array<TS3MSample, kModuleSamples> Samples{};
  uint32_t InstrumentPtrs = 0;
  uint16_t Length = 0, InstrumentCount = 0, Index = 0;
  TModuleState State = ReadHdrOffsets;

 private:
  void Advance(TModuleState s);
  bool ReadInstrument(uint8_t B, TParseData& Data);
  bool NextSample(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

class TMODParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  // The last 2048 bytes handed over, by position modulo 2048 (the header is 1084 bytes).
  std::array<uint8_t, 2048> Buffer{};
};

class TXMParser final : public TParser {
 public:
  enum TXMState : uint8_t {
    XM_READ_FILEHEADER = 0,
    XM_READ_PATTERNHEADER = 1,
    XM_SKIP_PATTERNDATA = 2,
    XM_READ_INSTRUMENT = 3,
    XM_READ_SAMPLE = 4,
    XM_PROCESS_SAMPLE = 5
  };

  // Tag: progress through the signature (1, 2) while searching, else above 2 a copy of
  // the record's Header.
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  std::array<TXMSample, kModuleSamples> Samples{};
  int32_t Length = 0;  // byte counter; -1 allows for a block's last byte handed over again
  uint32_t InstrHdrSize = 0;
  uint16_t nChannels = 0, nPatterns = 0, nInstruments = 0, nSamples = 0, Index = 0;
  TXMState State = XM_READ_FILEHEADER;

 private:
  bool Search(uint8_t B, TParseData& Data);
  bool ReadFileHeader(TParseData& Data);
  bool ReadPatternHeader(TParseData& Data);
  bool ReadInstrument(TParseData& Data);
  bool NextSample(TIOMode Mode, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

}  // namespace tavo
