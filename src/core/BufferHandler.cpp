// SPDX-License-Identifier: MIT
#include "core/BufferHandler.h"

#include <cstring>
#include <stdexcept>

#include "core/Error.h"

namespace tavo {

// TReader overrides this; on a writer the base version throws, so a reading call on the writing
// side fails at once.
uint8_t TBufferHandler::NextByte() { throw std::logic_error("NextByte on a stream being written"); }

void TBufferHandler::WriteByte(uint8_t) { throw std::logic_error("WriteByte on a stream being read"); }

// Spill calls this after the window's first 64 KiB went out: the 64 slack bytes, not yet written,
// move to Data[0..63] and Offset 64 makes the next byte follow them.
void TBufferHandler::KeepLastBytes() {
  std::memmove(Buffer.Data, Buffer.Data + TBuffer::kWindow, TBuffer::kSlack);
  Buffer.Offset = TBuffer::kSlack;
}

// The first read asks for the window plus its slack; Size stops at the window, so the extra 64
// bytes sit in the slack as lookahead. Example: a 1 MiB stream gives n = 65600 and Size = 65536; a
// 100-byte stream gives Size 100.
TReader::TReader(TStream* WorkStream) : TBufferHandler(WorkStream) {
  const uint64_t size = Stream->Size(), start = Stream->Position();
  // The job refused larger inputs before it got here; a size past 32 bits now means the
  // input grew in between.
  Require(size <= 0xFFFFFFFFu && start <= size, TErrorKind::Changed, kInputChangedMessage);
  fStreamSize = static_cast<uint32_t>(size);
  fExpected = size - start;
  Buffer.Position = static_cast<uint32_t>(start);
  const size_t n = Stream->Read(Buffer.Data, sizeof(Buffer.Data));
  Take(Buffer.Data, n, sizeof(Buffer.Data));
  EOS = n == 0;
  Buffer.Size = static_cast<uint32_t>(std::min<size_t>(n, TBuffer::kWindow));
}

// Each read must give no more than remains and all it asked for up to that. Example: with 100
// bytes expected and 65600 wanted, only a count of exactly 100 passes.
void TReader::Take(const uint8_t* Data, size_t Count, size_t Wanted) {
  const uint64_t left = fExpected - fRead;
  Require(Count <= left && Count >= std::min<uint64_t>(Wanted, left), TErrorKind::Changed, kInputChangedMessage);
  fRead += Count;
  fHash.Update(Data, Count);
}

// A window shorter than 64 KiB was the last, so no further read happens. Example: with 30 bytes
// left, Size becomes 94 and the next call sets EOS.
void TReader::NextWindow() {
  Buffer.Offset = 0;
  if (Buffer.Size < TBuffer::kWindow) {
    EOS = 1;
    return;
  }
  // The slack already holds the next 64 bytes: they open the new window.
  std::memmove(Buffer.Data, Buffer.Data + TBuffer::kWindow, TBuffer::kSlack);
  const size_t n = Stream->Read(Buffer.Data + TBuffer::kSlack, TBuffer::kWindow);
  Take(Buffer.Data + TBuffer::kSlack, n, TBuffer::kWindow);
  Buffer.Size = static_cast<uint32_t>(std::min<size_t>(n + TBuffer::kSlack, TBuffer::kWindow));
}

// A one-byte probe must find nothing, or the stream grew after its size was taken.
void TReader::CheckComplete() {
  Require(fRead == fExpected, TErrorKind::Changed, kInputChangedMessage);
  uint8_t more = 0;
  Require(Stream->Read(&more, 1) == 0, TErrorKind::Changed, kInputChangedMessage);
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

// The hash sees exactly the bytes handed to the stream, in order.
void TWriter::Emit(uint32_t Count) {
  Stream->Write(Buffer.Data, Count);
  fHash.Update(Buffer.Data, Count);
}

void TWriter::Spill() {
  Emit(TBuffer::kWindow);
  KeepLastBytes();
}

// Offset is also the count of held bytes, since Data[0] is the first byte not yet written.
void TWriter::Flush() {
  const uint32_t n = Buffer.Offset;
  Buffer.Offset = 0;
  if (n) Emit(n);
}

}  // namespace tavo
