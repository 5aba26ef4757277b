// SPDX-License-Identifier: MIT
// Finds the images of GIF87a and GIF89a files: the screen descriptor, the global colour
// table (with a test whether every entry is grey), graphic control extensions, and each
// image descriptor, whose LZW data is reported as a block that runs until the GIF model
// ends it. Later frames of the same file are found again after each block.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TGIFParser final : public TParser {
 public:
  // Tag: bit 8 set while every palette entry so far is grey, bits 0..7 the first
  // component of the current entry. Pos: the current byte's distance from the header or
  // from the introducer being read.
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  static constexpr uint8_t kBetween = 0, kImage = 0x2C, kExtension = 0x21, kSubBlocks = 0xFF;

  TGIFImage BackupData;  // the record of the last image reported, for the next frame
  uint8_t State = kBetween;
  uint8_t Ext = 0;     // label of the current extension
  uint32_t Start = 0;  // position of the introducer being read
  // The colour table's size in bytes, the bytes left in a data sub-block, or, after an
  // extension, the value that puts the next byte at distance Length + 8 from the header.
  uint32_t Length = 0;

 private:
  bool GiveUp(TGIFImage& r);
  void EndExtension(const TGIFImage& r, uint32_t p);
  bool fTableSeen = false;  // the first byte after the header (and its table) was read
};

}  // namespace tavo
