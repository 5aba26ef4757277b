// SPDX-License-Identifier: MIT
// The camera raw parsers: Sony compressed raw data and Panasonic RW2 data, whose records the
// TIFF parser fills when it processes their IFD, and Fujifilm RAF files, which have a header
// of their own. A record may be reported many bytes after it was filled, after other blocks
// (a JPEG preview) were coded in between and the parse record was cleared, so each parser
// keeps a copy (BackupData, valid while Tag is 1) and puts it back.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TARWParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;
  TSonyARWImage BackupData;
};

class TRW2Parser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;
  TRW2Image BackupData;
};

// Pos is the distance of the current byte from the record's Header (file offset - 7).
class TRAFParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;
  TRAFImage BackupData;

 private:
  bool ReadDirectory(uint8_t B, TParseData& Data, uint64_t k);
  bool ReadSections(TParseData& Data, uint64_t k, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

}  // namespace tavo
