// SPDX-License-Identifier: MIT
// Binary arithmetic coder with 64-bit bounds. Compressor and decompressor must do
// exactly the same arithmetic per bit, so Code and Decode live here, inline.
#pragma once

#include <cstdint>

#include "core/Stream.h"

namespace tavo {

class TRangeCoder {
 public:
  static constexpr uint32_t kBufferSize = 65536;

  static constexpr uint64_t kWholeStream = ~uint64_t{0};

  // Decompressing reads the first 8 coded bytes at once, and never more than CodedBytes
  // bytes of the stream in all: past them it is fed zero bytes, exactly as at the end of
  // the stream (what follows the coded stream in a file is never coded data).
  TRangeCoder(TStream* WorkStream, bool Compress, uint64_t CodedBytes = kWholeStream);
  TRangeCoder(const TRangeCoder&) = delete;
  TRangeCoder& operator=(const TRangeCoder&) = delete;
  // Writes nothing: a coder given up on (error or stop) must not look complete.
  ~TRangeCoder() = default;

  // Maps a 12-bit probability (0..4095) to the coder's 15-bit scale (1..32767). The small
  // corrections repeat every 32 values because the shift counts wrap at 32; stored files
  // depend on this exact table.
  static constexpr uint32_t Scale(uint32_t p) {
    const uint32_t a = (15u >> ((4095u - p) & 31u)) & 7u;
    const uint32_t b = ((p > 0 ? 1u : 0u) << (p & 31u)) & 7u;
    const uint32_t q = 8u * p + a - b;
    return q == 0 ? 1u : q;
  }

  // p: chance (0..4095) that Bit is 1.
  void Code(uint32_t p, uint32_t Bit) {
    Split(p);
    if (Bit)
      fHigh = fRange;
    else
      fLow = fRange + 1;
    while (((fLow ^ fHigh) >> 56) == 0) {
      OutputByte(static_cast<uint8_t>(fHigh >> 56));
      fLow <<= 8;
      fHigh = (fHigh << 8) + 255;
    }
  }

  uint32_t Decode(uint32_t p) {
    Split(p);
    uint32_t bit;
    if (fValue <= fRange) {
      bit = 1;
      fHigh = fRange;
    } else {
      bit = 0;
      fLow = fRange + 1;
    }
    while (((fLow ^ fHigh) >> 56) == 0) {
      fLow <<= 8;
      fHigh = (fHigh << 8) + 255;
      fValue = (fValue << 8) | InputByte();
    }
    return bit;
  }

  // Completes the compressed stream: one byte (the top byte of High), then whatever the
  // buffer still holds. Call after the last Code; later calls do nothing.
  void Flush();

  // Zero bytes supplied after the coded stream ran out. A complete stream is never read
  // more than 7 bytes past its end (8 bytes read ahead less the flush byte), so a larger
  // count means the stream was cut short.
  uint64_t Overrun() const { return fOverrun; }
  static constexpr uint64_t kMaxOverrun = 7;

  uint8_t Buffer[kBufferSize] = {};
  TStream* Stream = nullptr;
  bool cMode = false;
  uint64_t Size = 0;    // decompressing: valid bytes in Buffer
  uint64_t Offset = 0;  // next byte to fill (compressing) or consume (decompressing)
  // The coding interval and, decompressing, the coded value: read only, so nothing can
  // move them past the bookkeeping of Flush and Overrun.
  uint64_t Low() const { return fLow; }
  uint64_t High() const { return fHigh; }
  uint64_t Value() const { return fValue; }
  uint64_t Range() const { return fRange; }

 private:
  void Split(uint32_t p) {
    const uint64_t q = Scale(p);
    const uint64_t d = fHigh - fLow;
    fRange = fLow + (d >> 15) * q + (((d & 32767) * q) >> 15);
  }
  void OutputByte(uint8_t b) {
    // Written only when a further byte arrives, so a full buffer can wait for Flush.
    if (Offset == kBufferSize) [[unlikely]]
      WriteBuffer();
    Buffer[Offset++] = b;
  }
  uint8_t InputByte() {
    if (Offset >= Size) [[unlikely]] {
      if (!FillBuffer()) {
        ++fOverrun;
        return 0;
      }
    }
    return Buffer[Offset++];
  }
  void WriteBuffer();
  bool FillBuffer();

  uint64_t fLow = 0;
  uint64_t fHigh = ~uint64_t{0};
  uint64_t fValue = 0;
  uint64_t fRange = 0;
  uint64_t fOverrun = 0;
  uint64_t fUnread = kWholeStream;  // decompressing: coded bytes not yet read from Stream
  bool fFlushed = false;
};

}  // namespace tavo
