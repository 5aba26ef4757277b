// SPDX-License-Identifier: MIT
// Runs parsers over a byte string the way the filter's parse step does, without any
// coding, and returns every block they report with the position it was reported at.
// A reported block is skipped as if it had been coded: the parse record is cleared and
// parsing resumes after it, compressing at the block's end, decompressing once more at
// its last byte. That is all the parsers can tell of the two directions, so running both
// and comparing shows whether they would take the same decisions.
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
  uint64_t runStart = 0;  // where parsing (re)started: the stream start or a block end
  bool afterBlock = false;
  while (i < n) {
    const uint8_t b = Bytes[i];
    data.buf[1] = (data.buf[1] << 8) | (data.buf[0] >> 24);
    data.buf[0] = (data.buf[0] << 8) | b;
    data.lastPos = static_cast<uint32_t>(o.Base + i);
    // The filter's next position: the block end for the first bytes handed over after a
    // block (compressing, the whole first look-ahead run), else behind the parsed byte
    // compressing and just after it decompressing.
    uint32_t next;
    if (o.Mode == mdInput) {
      next = static_cast<uint32_t>(o.Base + (i - runStart < 64 ? runStart : i - 62));
    } else {
      next = static_cast<uint32_t>(o.Base + (afterBlock ? runStart : i + 1));
    }
    TFilterStatus status = TFilterStatus::Parsing;
    bool reported = false;
    for (TParser* p : Parsers) {
      if (p->Parse(b, o.Mode, nullptr, data, fileType, status, next)) {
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
    data = TParseData{};
    afterBlock = false;
    if (o.Accept && !o.Accept(r)) {
      ++i;
      continue;
    }
    // Code the block: it ends the run when it reaches the end of the stream (or, against
    // the contract, starts behind the parsed byte).
    const int64_t end = int64_t{r.Offset} - o.Base + r.Size;
    if (static_cast<uint64_t>(end) >= n || end <= static_cast<int64_t>(i)) break;
    runStart = static_cast<uint64_t>(end);
    i = o.Mode == mdInput ? runStart : runStart - 1;
    afterBlock = true;
  }
  return reports;
}

inline std::vector<TParserReport> RunImageParsers(const std::vector<uint8_t>& Bytes, const TParseOptions& o = {}) {
  TImageParsers p;
  return RunParsers(p.List(), Bytes, o);
}

}  // namespace tavo::test
