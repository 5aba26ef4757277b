// SPDX-License-Identifier: MIT
// Optional witness of the filter's parsing decisions, so that tests can compare what the
// compressing and the decompressing filter did, byte for byte. Production filters have
// none; the filter checks for it with one well-predicted branch.
#pragma once

#include <cstdint>

#include "core/Records.h"

namespace tavo {

// A parser's report as the filter saw it, and whether the filter accepted it.
struct TParseReport {
  TFilterStatus Status = TFilterStatus::Parsing;
  uint32_t NextPos = 0;  // the block start the parser gave
  uint32_t Size = 0;
  uint32_t Info = 0;
  uint32_t Info2 = 0;
  uint32_t ChunkSize = 0;
  bool LittleEndian = false;
  bool Accepted = false;
  bool operator==(const TParseReport&) const = default;
};

class TParseObserver {
 public:
  virtual ~TParseObserver() = default;
  // A byte handed to the parsers at stream position Position. Reparse marks the one
  // extra byte a decompressing filter hands over after each block (the block's last).
  virtual void Parsed(uint32_t Position, uint8_t Byte, bool Reparse) = 0;
  virtual void Reported(const TParseReport& Report) = 0;
  // A block coded by the filter: its start, its length in bytes and its kind.
  virtual void Coded(uint32_t Start, uint32_t Length, TFilterStatus Status) = 0;
};

}  // namespace tavo
