// SPDX-License-Identifier: MIT
#include "core/RingBuffer.h"

#include <cstdlib>
#include <new>

namespace tavo {

TRingBuffer::TRingBuffer(uint32_t ExpSize) {
  const uint64_t capacity = uint64_t{1} << ExpSize;
  Size = static_cast<uint32_t>(capacity - 1);
  // Zeroed pages: history before the stream start reads as zero bytes, and untouched
  // pages of a large buffer cost nothing for a small file.
  Root = static_cast<uint8_t*>(std::calloc(capacity + 16, 1));
  if (!Root) throw std::bad_alloc();
  Buffer = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(Root) + 15) & ~uintptr_t{7});
}

TRingBuffer::~TRingBuffer() { std::free(Root); }

}  // namespace tavo
