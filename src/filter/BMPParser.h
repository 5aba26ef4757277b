// SPDX-License-Identifier: MIT
// Finds Windows bitmaps ("BM" files) and header-less bitmaps that start with a 40-byte
// info header (icon images and their 1-bit masks), and reports their uncompressed pixel
// data as 1, 4, 8, 24 or 32-bit image blocks.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TBMPParser final : public TParser {
 public:
  // Tag: side of the square 1-bit mask that follows the colour image being coded (0: none).
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

 private:
  bool ParseCoreHeader(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool ParseInfoHeader(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  // Position at which the pending mask must start: the end of its colour image. A mask is
  // reported only there, so a colour image the filter did not code leaves no mask behind.
  uint32_t fMaskPos = 0;
};

}  // namespace tavo
