// SPDX-License-Identifier: MIT
// Sits in the job's loop in front of the predictor: hands bytes to the format parsers
// and codes recognised blocks itself. Without parsers it stays inactive and the job
// codes every byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/RangeCoder.h"
#include "core/Records.h"
#include "core/RingBuffer.h"
#include "engine/Event.h"

namespace tavo {

class TMatchModel;
class TRecordModel;

class TFilter {
 public:
  TFilter(const TCompressionFlags& Flags, TIOMode Mode, TRingBuffer* Buffer, TMatchModel* Match, TRecordModel* Record,
          PCompressionInfo Info, TCallback Callback, TAutoResetEvent* Event, const std::atomic<bool>* Terminated,
          const std::atomic<bool>* Suspended);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  // Once per byte the job would code itself: compressing before the byte is read,
  // decompressing after it was written. True when a whole block was coded here; the job
  // then continues at Buffer.Position().
  bool Process(TBufferHandler& Buffer, TRangeCoder& Coder) {
    if (!fActive) return false;
    return ProcessActive(Buffer, Coder);
  }

  // Bytes the job must still pass without running its transforms; the job counts it down.
  uint32_t fLock = 0;

  TParseData Data;
  TFileType FileType = TFileType::BMP;
  TFilterStatus Status = TFilterStatus::Parsing;
  TFilterStatus pStatus = TFilterStatus::Parsing;
  TGlobalInfo Globals;
  TRingBuffer* Ring = nullptr;  // the predictor's, shared
  TMatchModel* MatchModel = nullptr;
  TRecordModel* RecordModel = nullptr;
  TCompressionFlags fFlags;
  TIOMode fMode;
  PCompressionInfo fInfo = nullptr;
  TCallback fCallback;
  TAutoResetEvent* fEvent = nullptr;
  bool fActive = false;  // at least one parser exists
  const std::atomic<bool>* fTerminated = nullptr;
  const std::atomic<bool>* fSuspended = nullptr;
  uint32_t Tag = 0;
  uint32_t NextPos = 0;

 protected:
  bool Terminated() const { return fTerminated->load(std::memory_order_relaxed); }
  // Between stretches of a block: blocks while the job is paused and not stopped.
  void WaitWhilePaused();

 private:
  bool ProcessActive(TBufferHandler& Buffer, TRangeCoder& Coder);
};

}  // namespace tavo
