// SPDX-License-Identifier: MIT
#include "core/BufferHandler.h"

#include <cstring>
#include <stdexcept>

namespace tavo {

uint8_t TBufferHandler::NextByte() { throw std::logic_error("NextByte on a stream being written"); }

void TBufferHandler::WriteByte(uint8_t) { throw std::logic_error("WriteByte on a stream being read"); }

TReader::TReader(TStream* WorkStream) : TBufferHandler(WorkStream) {
  fStreamSize = static_cast<uint32_t>(Stream->Size());
  Buffer.Position = static_cast<uint32_t>(Stream->Position());
  const size_t n = Stream->Read(Buffer.Data, sizeof(Buffer.Data));
  EOS = n == 0;
  Buffer.Size = static_cast<uint32_t>(std::min<size_t>(n, TBuffer::kWindow));
}

void TReader::NextWindow() {
  Buffer.Offset = 0;
  if (Buffer.Size < TBuffer::kWindow) {
    EOS = 1;
    return;
  }
  // The slack already holds the next 64 bytes: they open the new window.
  std::memmove(Buffer.Data, Buffer.Data + TBuffer::kWindow, TBuffer::kSlack);
  const size_t n = Stream->Read(Buffer.Data + TBuffer::kSlack, TBuffer::kWindow);
  Buffer.Size = static_cast<uint32_t>(std::min<size_t>(n + TBuffer::kSlack, TBuffer::kWindow));
}

TWriter::TWriter(TStream* WorkStream) : TBufferHandler(WorkStream) {
  Buffer.Position = static_cast<uint32_t>(Stream->Position());
  Buffer.Size = static_cast<uint32_t>(Stream->Size());
}

TWriter::~TWriter() {
  try {
    Flush();
  } catch (...) {
    // The job has already reported the failure that brought it here.
  }
}

void TWriter::Spill() {
  // Keep the last 64 bytes: they may still be rewritten.
  Stream->Write(Buffer.Data, TBuffer::kWindow);
  std::memmove(Buffer.Data, Buffer.Data + TBuffer::kWindow, TBuffer::kSlack);
  Buffer.Offset = TBuffer::kSlack;
}

void TWriter::Flush() {
  const uint32_t n = Buffer.Offset;
  Buffer.Offset = 0;
  if (n) Stream->Write(Buffer.Data, n);
}

}  // namespace tavo
