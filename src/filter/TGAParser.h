// SPDX-License-Identifier: MIT
// Finds uncompressed Truevision TGA images (256-entry palette, true colour, grey) and
// reports their pixel data as 8, 24 or 32-bit image blocks.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TTGAParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;
};

}  // namespace tavo
