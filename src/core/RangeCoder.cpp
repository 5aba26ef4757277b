// SPDX-License-Identifier: MIT
#include "core/RangeCoder.h"

#include <algorithm>

namespace tavo {

TRangeCoder::TRangeCoder(TStream* WorkStream, bool Compress, uint64_t CodedBytes)
    : Stream(WorkStream), cMode(Compress), fUnread(CodedBytes) {
  // Preloads 8 bytes, first byte highest, to match the 64-bit bounds.
  if (!cMode)
    for (int i = 0; i < 8; ++i) fValue = (fValue << 8) | InputByte();
}

void TRangeCoder::WriteBuffer() {
  Stream->Write(Buffer, static_cast<size_t>(Offset));
  Offset = 0;
}

bool TRangeCoder::FillBuffer() {
  Offset = 0;
  // Never reads past the coded stream: with fUnread at 0, Size 0 makes InputByte supply zeros.
  Size = fUnread == 0 ? 0 : Stream->Read(Buffer, static_cast<size_t>(std::min<uint64_t>(kBufferSize, fUnread)));
  fUnread -= std::min(fUnread, Size);
  return Size != 0;
}

void TRangeCoder::Flush() {
  if (!cMode || !Stream || fFlushed) return;
  fFlushed = true;
  // High's top byte differs from Low's, so this byte followed by zeros lies inside the interval.
  OutputByte(static_cast<uint8_t>(fHigh >> 56));
  WriteBuffer();
}

}  // namespace tavo
