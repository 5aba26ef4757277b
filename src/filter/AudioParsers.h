// SPDX-License-Identifier: MIT
// Parsers that find uncompressed PCM audio in RIFF WAVE files and SoundFont 2 banks, in
// AIFF files and in the audio streams of RIFF AVI movies, and report it as audio blocks.
// Each block starts at the last byte of the first sample frame, so that the audio model
// counts frame positions from there; Data.Info carries the sample format:
//   bit 0 two interleaved channels, bit 1 16-bit samples, bit 2 the second encoding
//   (8-bit signed, or 16-bit big-endian instead of little-endian).
#pragma once

#include <cstdint>

#include "filter/Parser.h"
#include "filter/ParserWindow.h"

namespace tavo {

// A four-character code as it stands in the window (first character highest).
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// A chunk size rounded up to even; like every position and size of the chunk walks it
// wraps at 32 bits (0xFFFFFFFF becomes 0).
constexpr uint32_t EvenSize(uint32_t Size) { return (Size + 1) & ~1u; }

// Reports an audio block; Info2 and ChunkSize are left 0 for the caller to set where its
// format needs them. An empty one is reported too: the filter codes it as nothing.
inline bool ReportAudio(TFileType Type, uint64_t Start, uint64_t Size, uint32_t Info, TParseData& Data,
                        TFileType& FileType, TFilterStatus& Status, uint32_t& Offset) {
  const TStreamReport r{Type, TFilterStatus::Audio, static_cast<int64_t>(Start), Size, Info};
  if (!ReportStream(r, false, Data, FileType, Status, Offset)) return false;
  Data.Info2 = 0;
  Data.ChunkSize = 0;
  return true;
}

// RIFF WAVE (PCM, 8 or 16 bits, mono or stereo) and SoundFont 2 sample data (16-bit mono).
class TWAVParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  // WAVE: bytes of chunks skipped before the format chunk; SoundFont: the size of the last
  // LIST chunk seen (Tag holds the position of its size field).
  uint32_t Length = 0;
  // The RIFF size field.
  uint32_t RiffSize = 0;

 private:
  bool ReadWave(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool ReadSoundFont(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

// AIFF (big-endian PCM, 8 or 16 bits, mono or stereo), COMM first, SSND within 1 KiB after it.
class TAIFFParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  uint32_t SSND = 0;  // bytes of chunks skipped between COMM and SSND
};

// The PCM audio chunks of a RIFF AVI movie list, one block per chunk. All state is kept in
// the parser, so blocks inside the movie (its own, or frames other parsers find) leave it
// in place; bytes such a block covered are counted from the positions.
class TAVIParser final : public TParser {
 public:
  enum TState : uint8_t {
    ReadID = 0,
    ReadHdrL = 1,
    ReadStrH = 2,
    ReadStrF = 3,
    ReadMovi = 4,
    SKIP = 5,
    LIST_FourCC = 6
  };
  static constexpr uint32_t kMaxStreams = 10;

  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  bool IsAudio[kMaxStreams] = {};
  uint32_t Format[kMaxStreams] = {};
  uint16_t BitsPerSample[kMaxStreams] = {}, Channels[kMaxStreams] = {};
  uint32_t RIFF = 0;     // position of the RIFF size field's last byte; 0 while searching
  uint32_t LIST = 0;     // position of the current LIST size field's last byte
  uint32_t lFourCC = 0;  // the last list or chunk type
  uint32_t lSize = 0;    // size of the current LIST
  uint32_t lREC = 0;     // list-relative position at which a 'rec ' type is expected
  uint32_t nStreams = 0, Index = 0, strIndex = 0;
  uint32_t Length = 0;  // the current chunk's size, padded to even
  uint32_t FileSize = 0;
  TState State = ReadID;

 private:
  bool GiveUp() {
    RIFF = 0;
    return false;
  }
  bool ReadChunkHeader(TParseData& Data);
  bool ReadMovie(uint32_t d, TIOMode Mode, TParseData& Data, TFileType& FileType, TFilterStatus& Status,
                 uint32_t& Offset);
};

}  // namespace tavo
