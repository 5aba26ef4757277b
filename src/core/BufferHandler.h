// SPDX-License-Identifier: MIT
// Byte-level windows on the uncompressed data. The reader keeps the next 64 bytes past
// its 64 KiB window loaded, so code can look up to 64 bytes ahead while compressing; the
// writer keeps the last 64 bytes it produced, so code can rewrite them while
// decompressing. Neither owns its stream; both touch it once per 64 KiB.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/Hash64.h"
#include "core/Stream.h"

namespace tavo {

inline constexpr char kInputChangedMessage[] = "Compression stopped: the input changed while it was being compressed";

struct TBuffer {
  static constexpr uint32_t kWindow = 65536;
  static constexpr uint32_t kSlack = 64;

  uint8_t Data[kWindow + kSlack] = {};
  uint32_t Size = 0;      // bytes valid in the window (writer: the expected output length)
  uint32_t Offset = 0;    // index of the current byte in Data
  uint32_t Position = 0;  // absolute position of the current byte in the stream
};

class TBufferHandler {
 public:
  explicit TBufferHandler(TStream* WorkStream) : Stream(WorkStream) {}
  virtual ~TBufferHandler() = default;
  TBufferHandler(const TBufferHandler&) = delete;
  TBufferHandler& operator=(const TBufferHandler&) = delete;

  uint32_t Position() const { return Buffer.Position; }
  // Reader: the stream's length (writes ignored). Writer: the expected output length.
  virtual uint32_t Size() const = 0;
  virtual void SetSize(uint32_t Value) = 0;
  bool EndOfStream() const { return EOS != 0; }

  // Reader only: the current byte, then advance (refilling the window as needed).
  virtual uint8_t NextByte();
  // Writer only: append a byte (spilling full windows to the stream).
  virtual void WriteByte(uint8_t b);

  // Callers keep every access inside the 64-byte slack; nothing here checks Offset.
  uint8_t LoadByte() const { return Buffer.Data[Buffer.Offset]; }
  uint16_t LoadWord() const {
    const uint8_t* d = Buffer.Data + Buffer.Offset;
    return static_cast<uint16_t>(d[0] | (d[1] << 8));
  }
  uint32_t LoadDword() const {
    const uint8_t* d = Buffer.Data + Buffer.Offset;
    return uint32_t{d[0]} | (uint32_t{d[1]} << 8) | (uint32_t{d[2]} << 16) | (uint32_t{d[3]} << 24);
  }
  uint8_t FetchByte() {
    const uint8_t v = LoadByte();
    Advance(1);
    return v;
  }
  uint16_t FetchWord() {
    const uint16_t v = LoadWord();
    Advance(2);
    return v;
  }
  uint32_t FetchDword() {
    const uint32_t v = LoadDword();
    Advance(4);
    return v;
  }
  void StoreByte(uint8_t b) {
    Buffer.Data[Buffer.Offset] = b;
    Advance(1);
  }
  void StoreWord(uint16_t w) {
    uint8_t* d = Buffer.Data + Buffer.Offset;
    d[0] = static_cast<uint8_t>(w);
    d[1] = static_cast<uint8_t>(w >> 8);
    Advance(2);
  }
  void StoreDword(uint32_t v) {
    uint8_t* d = Buffer.Data + Buffer.Offset;
    for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(v >> (8 * k));
    Advance(4);
  }

  void PushOffset() { LastOffset = Buffer.Offset; }
  void PopOffset() {
    Buffer.Position += LastOffset - Buffer.Offset;  // wraps as intended when moving back
    Buffer.Offset = LastOffset;
  }
  void MoveBack(uint32_t n) {
    Buffer.Offset = Buffer.Offset > n ? Buffer.Offset - n : 0;
    Buffer.Position = Buffer.Position > n ? Buffer.Position - n : 0;
  }
  // Moves at most 64 bytes, and never past the slack behind the window.
  void MoveForward(uint32_t n) {
    n = std::min<uint32_t>(n, TBuffer::kSlack);
    const uint32_t limit = std::min(Buffer.Size, TBuffer::kWindow) + TBuffer::kSlack;
    if (Buffer.Offset + n < limit)
      Buffer.Offset += n;
    else
      Buffer.Offset = limit - 1;
    Buffer.Position = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{Buffer.Position} + n, Size()));
  }

  TBuffer Buffer;
  TStream* Stream = nullptr;
  uint32_t LastOffset = 0;  // bookmark of PushOffset
  uint32_t EOS = 0;

 protected:
  void Advance(uint32_t n) {
    Buffer.Offset += n;
    Buffer.Position += n;
  }
  // The writing side's byte append: true when the window and its slack are full, and the
  // caller must drain the window and then KeepLastBytes().
  bool Append(uint8_t b) {
    Buffer.Data[Buffer.Offset] = b;
    Advance(1);
    return Buffer.Offset == TBuffer::kWindow + TBuffer::kSlack;
  }
  // Moves the last 64 bytes to the window's start: they may still be rewritten.
  void KeepLastBytes();
};

// Compression side: reads the uncompressed input. It counts and hashes every byte it
// reads; a stream that delivers fewer or more bytes than its size said at the start
// ends the job with TError(Changed) instead of being stored wrongly.
class TReader final : public TBufferHandler {
 public:
  explicit TReader(TStream* WorkStream);

  uint32_t Size() const override { return fStreamSize; }
  void SetSize(uint32_t) override {}

  uint8_t NextByte() override {
    const uint8_t b = Buffer.Data[Buffer.Offset];
    Advance(1);
    // ">=", not "==": a window that is empty must not let Offset run past it.
    if (Buffer.Offset >= Buffer.Size) [[unlikely]]
      NextWindow();
    return b;
  }

  // After the last byte: throws TError(Changed) unless the stream gave exactly the bytes
  // its size announced and has nothing more.
  void CheckComplete();
  // Hash (Hash64) of the bytes read from the stream, as read, before anything rewrote them.
  uint64_t ContentHash() const { return fHash.Digest(); }

  uint32_t fStreamSize = 0;

 private:
  void NextWindow();
  // Counts and hashes a block just read; Wanted is what the announced size promised.
  void Take(const uint8_t* Data, size_t Count, size_t Wanted);

  uint64_t fExpected = 0;  // bytes from the start position to the announced end
  uint64_t fRead = 0;
  THash64Stream fHash;
};

// Decompression side: writes the restored output.
class TWriter final : public TBufferHandler {
 public:
  explicit TWriter(TStream* WorkStream);
  // Flushes what is still held; failures are swallowed here, so call Flush() first
  // wherever they must be seen.
  ~TWriter() override;

  uint32_t Size() const override { return Buffer.Size; }
  void SetSize(uint32_t Value) override { Buffer.Size = Value; }

  void WriteByte(uint8_t b) override {
    if (Append(b)) [[unlikely]]
      Spill();
  }

  // Writes everything still held. The bytes behind the writer can no longer be rewritten.
  void Flush();
  // Hash (Hash64) of the bytes written to the stream so far (all of them after Flush).
  uint64_t ContentHash() const { return fHash.Digest(); }

 private:
  void Spill();
  void Emit(uint32_t Count);

  THash64Stream fHash;
};

}  // namespace tavo
