// SPDX-License-Identifier: MIT
// Finds the main header of a dBASE table and steers the record model through it: the
// record length becomes 32 while the field descriptors of a level-3 table pass, and the
// table's record size from its first record on. It never reports a block.
//
// The filter hands the parsers the same bytes in both directions but parses them at
// different distances from the coder (63 bytes ahead compressing, just behind
// decompressing). So the parser only names the stream positions at which the lengths
// change (TRecordModel::SetLengthAt), and the filter applies them when the coder reaches
// each position, in both directions alike. Its own state depends on nothing but the bytes
// and their positions, so both directions test the same windows, the bytes right after a
// table included.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TDBaseParser final : public TParser {
 public:
  // Tag: the low 32 bits of the position after the table's last record; Pos: the
  // position of the header's last byte.
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  // Whether a header of Size bytes can belong to a table: 32-byte field descriptors and
  // a terminator, with FoxPro's 263-byte back link, or 48-byte descriptors after a
  // 36-byte language block (level 7).
  static bool PlausibleHeaderSize(uint32_t Size);

  uint8_t Buffer[32] = {};  // the last 32 bytes, the byte at position p at p mod 32
  uint8_t Version = 0;      // 0 searching, 3 or 4 while a table passes
  uint32_t nRecords = 0;
  uint16_t sHeader = 0;
  uint16_t sRecord = 0;

 private:
  bool TestHeader(uint32_t At, TRecordModel* Record);
  uint64_t fEnd = 0;   // position after the table's last record (Tag, unwrapped)
  uint32_t fNext = 0;  // position of the byte expected next
  uint32_t fRun = 0;   // bytes handed over in a row up to the current one (at most 32)
};

}  // namespace tavo
