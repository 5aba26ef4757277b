// SPDX-License-Identifier: MIT
// Runs parsers over a byte string the way the filter's parse step does, without any
// coding, and returns every block they report with the position it was reported at.
// The filter calls its parsers alike in both directions: Mode mdOutput, Offset the
// position right after the byte, and after a block the block's last byte handed over once
// more before the bytes after it. A reported block is skipped here as if it had been coded:
// the parse record is cleared and parsing resumes that way.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Records.h"
#include "filter/BMPParser.h"
#include "filter/PNMParser.h"
#include "filter/PSDParser.h"
#include "filter/Parser.h"
#include "filter/SGIParser.h"
#include "filter/TGAParser.h"

namespace tavo::test {

// What a parser reported, as the filter would read it.
struct TParserReport {
  uint32_t At = 0;          // Data.lastPos of the byte the block was reported on
  bool AfterBlock = false;  // that byte was the first handed over after a block
  TFileType FileType = TFileType::BMP;
  TFilterStatus Status = TFilterStatus::Parsing;
  uint32_t Offset = 0, Size = 0, Width = 0, Height = 0, Info = 0, Info2 = 0, ChunkSize = 0;
  TPixelFormat PixelFormat = pfBGR;
  bool LittleEndian = false;

  // The block itself, not where it was found (the two directions find it one byte apart
  // after a block).
  bool SameBlock(const TParserReport& o) const {
    return FileType == o.FileType && Status == o.Status && Offset == o.Offset && Size == o.Size && Width == o.Width &&
           Height == o.Height && Info == o.Info && Info2 == o.Info2 && ChunkSize == o.ChunkSize &&
           PixelFormat == o.PixelFormat && LittleEndian == o.LittleEndian;
  }
};

// The simple image parsers, in the order the filter lists them.
struct TImageParsers {
  TBMPParser BMP;
  TTGAParser TGA;
  TSGIParser SGI;
  TPNMParser PNM;
  TPSDParser PSD;
  std::vector<TParser*> List() { return {&BMP, &TGA, &SGI, &PNM, &PSD}; }
};

struct TParseOptions {
  // Kept for the callers' tables; the filter hands bytes over alike in both directions.
  TIOMode Mode = mdInput;
  uint32_t Base = 0;  // stream position of the first byte
  // Asked for each report; false drops it as the filter does a block it cannot code: the
  // record is cleared and parsing goes on with the next byte.
  std::function<bool(const TParserReport&)> Accept;
  // Called after each byte with the parse record.
  std::function<void(uint32_t Pos, const TParseData&)> Observe;
};

inline std::vector<TParserReport> RunParsers(const std::vector<TParser*>& Parsers, const std::vector<uint8_t>& Bytes,
                                             const TParseOptions& o = {}) {
  std::vector<TParserReport> reports;
  TParseData data{};
  TFileType fileType = TFileType::BMP;
  const uint64_t n = Bytes.size();
  uint64_t i = 0;
  bool afterBlock = false;
  while (i < n) {
    const uint8_t b = Bytes[i];
    data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
    data.buf[0] = (data.buf[0] << 8) | b;
    data.lastPos = static_cast<uint32_t>(o.Base + i);
    uint32_t next = data.lastPos + 1;
    TFilterStatus status = TFilterStatus::Parsing;
    bool reported = false;
    for (TParser* p : Parsers) {
      if (p->Parse(b, mdOutput, nullptr, data, fileType, status, next)) {
        reported = true;
        break;
      }
    }
    if (o.Observe) o.Observe(data.lastPos, data);
    if (!reported) {
      afterBlock = false;
      ++i;
      continue;
    }
    TParserReport r;
    r.At = data.lastPos;
    r.AfterBlock = afterBlock;
    r.FileType = fileType;
    r.Status = status;
    r.Offset = data.Offset;
    r.Size = data.Size;
    r.Width = data.Width;
    r.Height = data.Height;
    r.Info = data.Info;
    r.Info2 = data.Info2;
    r.ChunkSize = data.ChunkSize;
    r.PixelFormat = data.PixelFormat;
    r.LittleEndian = data.LittleEndian;
    reports.push_back(r);
    afterBlock = false;
    if (o.Accept && !o.Accept(r)) {
      // Refused: the records are cleared, the byte window goes on.
      const uint32_t b0 = data.buf[0], b1 = data.buf[1];
      data = TParseData{};
      data.buf[0] = b0;
      data.buf[1] = b1;
      ++i;
      continue;
    }
    data = TParseData{};
    // Code the block: it ends the run when it reaches the end of the stream (or, against
    // the contract, starts behind the parsed byte or codes nothing).
    const int64_t end = int64_t{r.Offset} - o.Base + r.Size;
    if (static_cast<uint64_t>(end) >= n || end <= static_cast<int64_t>(i) + 1) break;
    i = static_cast<uint64_t>(end) - 1;  // the block's last byte, handed over again
    afterBlock = true;
  }
  return reports;
}

inline std::vector<TParserReport> RunImageParsers(const std::vector<uint8_t>& Bytes, const TParseOptions& o = {}) {
  TImageParsers p;
  return RunParsers(p.List(), Bytes, o);
}

}  // namespace tavo::test
