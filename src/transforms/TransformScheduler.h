// SPDX-License-Identifier: MIT
// Runs the reversible byte transforms that the options record asks for, once per byte
// the job codes itself: compressing before the byte is read, decompressing after it was
// written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/Records.h"

namespace tavo {

class TTransform {
 public:
  virtual ~TTransform() = default;
  // Status bits reported to the front end (OR-ed over all transforms).
  virtual uint32_t QueryStatus() = 0;
  virtual void Process(TBufferHandler& Buffer) = 0;

  int32_t fPriority = 0;
  bool fExclusive = false;  // an exclusive transform ends the queue
  TIOMode pMode;
  uint32_t NextPos = 0;  // the transform does nothing before this stream position

 protected:
  explicit TTransform(TIOMode Mode) : pMode(Mode) {}
};

class TTransformScheduler {
 public:
  TTransformScheduler(const TCompressionFlags& Flags, TIOMode Mode);
  ~TTransformScheduler();
  TTransformScheduler(const TTransformScheduler&) = delete;
  TTransformScheduler& operator=(const TTransformScheduler&) = delete;

  void Process(TBufferHandler& Buffer) {
    for (auto& t : Queue) {
      t->Process(Buffer);
      if (t->fExclusive) break;
    }
  }
  uint32_t QueryStatus() const;

  std::vector<std::unique_ptr<TTransform>> Queue;
  TIOMode fMode;
};

}  // namespace tavo
