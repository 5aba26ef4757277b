// SPDX-License-Identifier: MIT
// The base of the reversible byte transforms that run in front of the predictor. Each
// works in place on the job's buffered reader (compressing: on bytes still ahead of the
// reader) or writer (decompressing: on bytes up to 64 behind the writer).
#pragma once

#include <cstdint>

#include "core/BufferHandler.h"
#include "core/Records.h"

namespace tavo {

class TTransform {
 public:
  // Units never start at or after this many bytes before the end of the stream: the
  // decompressing side works this far behind the writer.
  static constexpr uint32_t kLag = 64;

  virtual ~TTransform() = default;
  TTransform(const TTransform&) = delete;
  TTransform& operator=(const TTransform&) = delete;

  // Status bits reported to the front end (OR-ed over all transforms).
  virtual uint32_t QueryStatus() const = 0;
  // Once per byte the job codes itself; leaves the buffer's Offset and Position as found.
  virtual void Process(TBufferHandler& Buffer) = 0;

  int32_t fPriority = 0;
  bool fExclusive = false;  // an exclusive transform ends the queue
  TIOMode pMode;
  uint32_t NextPos = 0;  // the transform does nothing before this stream position

 protected:
  explicit TTransform(TIOMode Mode) : pMode(Mode) {}

  // Moves the buffer to the start of the unit to work on and returns true, or returns
  // false when this call has nothing to do. Compressing, the unit starts at the reader;
  // decompressing, 64 bytes behind the writer. Both sides thus see the unit starts p
  // with NextPos <= p < Size - 64; the comparisons are written so that none wraps (a
  // stream of 64 bytes or fewer is never changed). Balance a true result with PopOffset.
  bool EnterUnit(TBufferHandler& Buffer) const {
    const uint32_t a = Buffer.Position(), n = Buffer.Size();
    if (pMode == mdInput) {
      if (uint64_t{a} + kLag >= n || a < NextPos) return false;
      Buffer.PushOffset();
    } else {
      if (a < kLag || a - kLag < NextPos || a >= n) return false;
      Buffer.PushOffset();
      Buffer.MoveBack(kLag);
    }
    return true;
  }
};

}  // namespace tavo
