// SPDX-License-Identifier: MIT
// Finds uncompressed SGI images with one byte per channel and reports their channel
// planes, one below the other, as one 8-bit image block.
#pragma once

#include <cstdint>

#include "filter/Parser.h"

namespace tavo {

class TSGIParser final : public TParser {
 public:
  bool Parse(uint8_t B, TIOMode Mode, TRecordModel* Record, TParseData& Data, TFileType& FileType,
             TFilterStatus& Status, uint32_t& Offset) override;
};

}  // namespace tavo
