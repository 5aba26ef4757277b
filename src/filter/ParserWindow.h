// SPDX-License-Identifier: MIT
// What the format parsers share: reading the 8-byte window the filter keeps of the last
// bytes handed over, and the one place where a block report is checked and written.
// Every report goes through ReportBlock, so no parser can hand the filter a block that
// starts at or before the byte being parsed, starts beyond 32-bit positions, or has a
// zero or oversized size, width, height or row length.
#pragma once

#include <cstdint>

#include "core/Records.h"
#include "modelling/Numeric.h"

namespace tavo {

// The last four bytes, big-endian, the current byte lowest ("lo").
inline uint32_t WindowLo(const TParseData& Data) { return Data.buf[0]; }
// The four bytes before them, big-endian ("hi").
inline uint32_t WindowHi(const TParseData& Data) { return Data.buf[1]; }
// The byte k places before the current one, k = 0..7 ("b0" is the current byte).
inline uint32_t WindowByte(const TParseData& Data, unsigned k) { return (Data.buf[k >> 2] >> (8 * (k & 3))) & 0xFF; }
// The whole window, b7 in the top byte.
inline uint64_t Window64(const TParseData& Data) { return (uint64_t{Data.buf[1]} << 32) | Data.buf[0]; }
// The last four bytes read as a little-endian number.
inline uint32_t WindowLE32(const TParseData& Data) { return ByteSwap32(Data.buf[0]); }

// A block as a parser computed it; every value is 64 bits wide (signed start) so that
// nothing has wrapped before ReportBlock looks at it.
struct TBlockReport {
  TFileType FileType = TFileType::BMP;
  TFilterStatus Status = TFilterStatus::Parsing;
  int64_t Start = 0;  // stream position of the block's first byte
  uint64_t Width = 0, Height = 0;
  uint64_t Info = 0;  // row length in bytes, or the raw-sample descriptor
  uint64_t Size = 0;
};

// Writes the report into Data and the filter's variables, or writes nothing and returns
// false when the block breaks what the filter and the block models rely on. A block must
// start after the parsed byte; AfterBlock allows it to start at the parsed byte (the first
// byte handed over after a block, where the two directions parse different bytes).
inline bool ReportBlock(const TBlockReport& r, bool AfterBlock, TParseData& Data, TFileType& FileType,
                        TFilterStatus& Status, uint32_t& Offset) {
  constexpr uint64_t kMax = 0xFFFFFFFFu;
  const int64_t first = int64_t{Data.lastPos} + (AfterBlock ? 0 : 1);
  if (r.Start < first || static_cast<uint64_t>(r.Start) > kMax) return false;
  if (r.Size == 0 || r.Size > kMax || r.Width == 0 || r.Width > kMax || r.Height == 0 || r.Height > kMax ||
      r.Info == 0 || r.Info > kMax)
    return false;
  FileType = r.FileType;
  Status = r.Status;
  Offset = static_cast<uint32_t>(r.Start);
  Data.Offset = Offset;
  Data.Width = static_cast<uint32_t>(r.Width);
  Data.Height = static_cast<uint32_t>(r.Height);
  Data.Info = static_cast<uint32_t>(r.Info);
  Data.Size = static_cast<uint32_t>(r.Size);
  return true;
}

// A block without image dimensions (audio, JPEG and GIF streams, raw data described by
// its own record): only the start, size and Info are written. Size 0 is allowed for the
// streams the filter codes to their end (it checks that).
struct TStreamReport {
  TFileType FileType = TFileType::WAV;
  TFilterStatus Status = TFilterStatus::Audio;
  int64_t Start = 0;
  uint64_t Size = 0;
  uint64_t Info = 0;
};

inline bool ReportStream(const TStreamReport& r, bool AfterBlock, TParseData& Data, TFileType& FileType,
                         TFilterStatus& Status, uint32_t& Offset) {
  constexpr uint64_t kMax = 0xFFFFFFFFu;
  const int64_t first = int64_t{Data.lastPos} + (AfterBlock ? 0 : 1);
  if (r.Start < first || static_cast<uint64_t>(r.Start) > kMax || r.Size > kMax || r.Info > kMax) return false;
  FileType = r.FileType;
  Status = r.Status;
  Offset = static_cast<uint32_t>(r.Start);
  Data.Offset = Offset;
  Data.Info = static_cast<uint32_t>(r.Info);
  Data.Size = static_cast<uint32_t>(r.Size);
  return true;
}

}  // namespace tavo
