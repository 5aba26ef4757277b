// SPDX-License-Identifier: MIT
// Contract of the format parsers the filter feeds with every byte outside a block.
// A parser watches for one format's header; once it knows where the payload starts,
// how long it is and which block model codes it, it fills TParseData, sets Status,
// FileType and Offset, and returns true.
#pragma once

#include <cstdint>

#include "core/Records.h"

namespace tavo {

class TRecordModel;

class TParser {
 public:
  virtual ~TParser() = default;
  // B has already been shifted into Data.buf; Data.lastPos is its stream position.
  // Record may be null (record model off). Both directions call every parser alike: Mode
  // is always mdOutput, after a block its last byte is handed over once more (with the
  // parse window cleared), and Offset comes in as Data.lastPos + 1 (on that extra byte,
  // the block's end). A report sets Offset to the block's start, after B.
  virtual bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
                     TFilterStatus& Status, uint32_t& Offset) = 0;

  // Scratch that survives the clearing of TParseData at the end of a block.
  uint32_t Tag = 0;
  // Scratch position, mostly the distance of the current byte from a header's start.
  uint32_t Pos = 0;
};

}  // namespace tavo
