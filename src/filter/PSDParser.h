// SPDX-License-Identifier: MIT
// Finds Photoshop files with uncompressed image data and reports their channel planes,
// one below the other, as one 8-bit image block (or a raw block for 16-bit samples). The
// parser skips the colour, resource and layer sections by their lengths and keeps its
// place across blocks that other parsers find inside them (a thumbnail, for instance).
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

enum TPSDState : uint8_t {
  PSD_ReadHeader = 0,
  PSD_ReadColors = 1,
  PSD_ReadResources = 2,
  PSD_ReadLayers = 3,
  PSD_ReadImage = 4,
  PSD_SkipLength = 5
};

class TPSDParser final : public TParser {
 public:
  // Tag != 0 (the low bits of the header's position) while the sections are being
  // followed: the record is then restored from BackupData whenever a block end cleared it.
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;

  uint32_t Length = 0;
  TPSDState State = PSD_ReadHeader;
  TPSDState Next = PSD_ReadHeader;
  TPSDImage BackupData;

 private:
  bool ReadHeader(TParseData& Data);
  bool Report(TParseData& Data, TFileType& FileType, TFilterStatus& Status, uint32_t& Offset);
};

}  // namespace tavo
