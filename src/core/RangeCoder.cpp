// SPDX-License-Identifier: MIT
#include "core/RangeCoder.h"

namespace tavo {

TRangeCoder::TRangeCoder(TStream* WorkStream, bool Compress) : Stream(WorkStream), cMode(Compress) {
  if (!cMode)
    for (int i = 0; i < 8; ++i) fValue = (fValue << 8) | InputByte();
}

void TRangeCoder::WriteBuffer() {
  Stream->Write(Buffer, static_cast<size_t>(Offset));
  Offset = 0;
}

bool TRangeCoder::FillBuffer() {
  Offset = 0;
  Size = Stream->Read(Buffer, kBufferSize);
  return Size != 0;
}

void TRangeCoder::Flush() {
  if (!cMode || !Stream || fFlushed) return;
  fFlushed = true;
  OutputByte(static_cast<uint8_t>(fHigh >> 56));
  WriteBuffer();
}

}  // namespace tavo
