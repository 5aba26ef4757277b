// SPDX-License-Identifier: MIT
// Finds binary portable anymaps (PBM "P4", PGM "P5", PPM "P6") and PAM files ("P7") and
// reports their samples as 1, 8, 24 or 32-bit image blocks, or as raw blocks for 16-bit
// samples and unusual channel counts.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TPNMParser final : public TParser {
 public:
  // Pos: digits buffered. Tag: the PAM keyword whose value is being read (0 none,
  // 1 WIDTH, 2 HEIGHT, 3 DEPTH, 4 MAXVAL).
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  uint8_t Buffer[256] = {};  // the digits of the number being read

 private:
  bool ParseAnymap(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  bool ParsePAM(uint8_t B, TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
  // Appends a digit; false (record cleared) when the buffer wraps.
  bool Append(uint8_t B, TPNMImage& r);
  // The buffered number; 0 when there is none or it exceeds 65535.
  uint32_t Number() const;
  bool Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

}  // namespace tavo
