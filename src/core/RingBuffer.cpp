// SPDX-License-Identifier: MIT
#include "core/RingBuffer.h"

namespace tavo {

namespace {
constexpr uint64_t kHeadroom = 8;
}

// Zeroed pages: history before the stream start reads as zero bytes, and untouched pages
// of a large buffer cost nothing for a small file. Eight bytes of headroom lie before the
// buffer and eight after it.
uint64_t TRingBuffer::MemoryNeeded(uint32_t ExpSize) { return (uint64_t{1} << ExpSize) + 2 * kHeadroom; }

TRingBuffer::TRingBuffer(uint32_t ExpSize)
    : Size(static_cast<uint32_t>((uint64_t{1} << ExpSize) - 1)), Table(MemoryNeeded(ExpSize)) {
  Root = Table.Data();  // 64-byte aligned, so Buffer is 8-byte aligned
  Buffer = Root + kHeadroom;
}

}  // namespace tavo
