// SPDX-License-Identifier: MIT
// History of coded bytes that the models look back into.
#pragma once

#include <cstdint>

#include "core/ZeroedTable.h"

namespace tavo {

class TRingBuffer {
 public:
  explicit TRingBuffer(uint32_t ExpSize);
  static uint64_t MemoryNeeded(uint32_t ExpSize);
  TRingBuffer(const TRingBuffer&) = delete;
  TRingBuffer& operator=(const TRingBuffer&) = delete;

  void Add(uint8_t c) {
    Buffer[uOffset] = c;
    uOffset = (uOffset + 1) & Size;
    ++uPosition;
  }
  // Byte at absolute stream index Index (while still held).
  uint8_t Read(uint32_t Index) const { return Buffer[Index & Size]; }
  // ReadBack(1) is the last byte appended; ReadBack(0) the slot about to be overwritten.
  uint8_t ReadBack(uint32_t Index) const { return Buffer[(uPosition - Index) & Size]; }

  uint32_t Size = 0;          // capacity - 1 (a mask)
  uint32_t uOffset = 0;       // where the next byte goes: uPosition & Size
  uint32_t uPosition = 0;     // bytes ever appended (wraps at 2^32)
  TZeroedTable Table;         // the allocation
  uint8_t* Root = nullptr;    // its first byte
  uint8_t* Buffer = nullptr;  // the bytes proper, 8-byte aligned after 8 bytes of headroom
};

}  // namespace tavo
