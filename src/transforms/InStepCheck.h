// SPDX-License-Identifier: MIT
// Compressing, replays the decompressing side of the transforms on the bytes exactly as
// they are coded, 64 bytes late as a decompressor runs, in a private window, and compares
// every restored byte with the input byte it must equal. A transform that peeks at bytes
// which the other direction sees in a different form (the delta transform's look-ahead
// does) can make the two sides decide differently; the check reports it, and the job
// then makes the file again with the transforms switched off. Files on which both sides
// agree are unchanged by the check.
#pragma once

#include <array>
#include <cstdint>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "transforms/TransformScheduler.h"

namespace tavo {

// The window the replayed decompressor writes into: a writer with no stream behind it,
// keeping the last 64 bytes whenever its window fills, as the writer does.
class TReplayBuffer final : public TBufferHandler {
 public:
  TReplayBuffer() : TBufferHandler(nullptr) {}
  uint32_t Size() const override { return Buffer.Size; }
  void SetSize(uint32_t Value) override { Buffer.Size = Value; }
  void WriteByte(uint8_t b) override {
    if (Append(b)) [[unlikely]]
      KeepLastBytes();
  }
  // Continues at stream position p with nothing behind it.
  void Restart(uint32_t p) {
    Buffer.Offset = 0;
    Buffer.Position = p;
  }
  // The byte at stream position p, at most 64 behind the writer.
  uint8_t Behind(uint32_t p) const { return Buffer.Data[Buffer.Offset - (Buffer.Position - p)]; }
};

class TInStepCheck {
 public:
  explicit TInStepCheck(const TCompressionFlags& Flags);

  // Around each call of the compressing transforms at the reader's position i: Before
  // keeps the input bytes entering the look-ahead (not yet rewritten); After takes byte i
  // as it will be coded and runs the decompressing side where a decompressor would.
  void Before(const TBufferHandler& Reader);
  void After(const TBufferHandler& Reader, bool Ran);
  // Compares the bytes still pending (end of the stream).
  void Finish();
  bool Diverged() const { return fDiverged; }
  // Stream position of the first byte that would restore wrongly (valid if Diverged).
  uint32_t FirstDifference() const { return fFirstDifference; }

 private:
  static constexpr uint32_t kRing = 256;  // holds the 64 bytes ahead and the 64 behind

  void Compare(uint32_t j);
  void CompareUpTo(uint32_t End);
  void Gap(uint32_t i);

  TTransformQueue fQueue;  // the decompressing side
  TReplayBuffer fReplay;
  std::array<uint8_t, kRing> fInput{};  // input bytes by stream position mod kRing
  uint64_t fRan = 0;                    // bit k: the transforms ran for position i - k
  uint32_t fNext = 0;                   // the reader position expected next
  uint32_t fKept = 0;                   // input bytes kept up to here
  uint32_t fCompared = 0;               // bytes compared up to here
  uint32_t fFirstDifference = 0;
  bool fDiverged = false;
};

}  // namespace tavo
