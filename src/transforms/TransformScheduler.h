// SPDX-License-Identifier: MIT
// Runs the reversible byte transforms that the options record asks for, once per byte
// the job codes itself: compressing before the byte is read, decompressing after it was
// written. Compressing, it can also replay the decompressing side in step on the bytes
// as coded (see InStepCheck.h), so that a file whose transforms would not restore
// exactly is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/Records.h"
#include "transforms/Transform.h"

namespace tavo {

class TInStepCheck;

using TTransformQueue = std::vector<std::unique_ptr<TTransform>>;

class TTransformScheduler {
 public:
  // Compressing, CheckInStep replays the decompressing side; leave it on except to
  // build files the way an unchecked encoder would (tests of the check itself).
  TTransformScheduler(const TCompressionFlags& Flags, TIOMode Mode, bool CheckInStep = true);
  ~TTransformScheduler();
  TTransformScheduler(const TTransformScheduler&) = delete;
  TTransformScheduler& operator=(const TTransformScheduler&) = delete;

  // The transforms the record selects, in queue order for Mode: exclusive first, then by
  // priority, the higher first when compressing and the lower first when decompressing.
  static TTransformQueue CreateQueue(const TCompressionFlags& Flags, TIOMode Mode);

  // Once per byte the job codes itself. Run is false while the filter holds the stream
  // (its lock): the transforms are skipped, but the check still sees the byte.
  void Process(TBufferHandler& Buffer, bool Run = true) {
    if (Queue.empty()) return;
    if (fCheck) {
      ProcessChecked(Buffer, Run);
    } else if (Run) {
      RunQueue(Queue, Buffer);
    }
  }
  static void RunQueue(TTransformQueue& Q, TBufferHandler& Buffer) {
    for (auto& t : Q) {
      t->Process(Buffer);
      if (t->fExclusive) break;
    }
  }
  uint32_t QueryStatus() const;

  // Compressing with the check: true once the replayed decompression restored a byte
  // differently from the input; the file must then be made again without transforms.
  bool Diverged() const;
  // At the end of the stream: checks the bytes still pending. Returns Diverged().
  bool Finish();
  // The record to restart with after a divergence: the transforms switched off.
  static TCompressionFlags WithoutTransforms(const TCompressionFlags& Flags);

  TTransformQueue Queue;
  TIOMode fMode;

 private:
  void ProcessChecked(TBufferHandler& Buffer, bool Run);

  std::unique_ptr<TInStepCheck> fCheck;
};

}  // namespace tavo
