// SPDX-License-Identifier: MIT
// Sits in the job's loop in front of the predictor: hands bytes to the format parsers
// and codes recognised blocks itself, with a block model, its own mixers and APMs and the
// shared match model. Without parsers it stays inactive and the job codes every byte.
//
// Both directions take every decision at the same stream position from the same bytes
// (docs/in-step.md): a parser's report is checked once, when it is made, by the same
// rules in both directions; a block that passes is coded exactly where it said it starts;
// bytes the decision needs from before the block come from the shared ring buffer, which
// holds the same bytes in both directions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/BufferHandler.h"
#include "core/CompressionFlags.h"
#include "core/RangeCoder.h"
#include "core/Records.h"
#include "core/RingBuffer.h"
#include "engine/Event.h"
#include "filter/FilterParts.h"
#include "filter/ParseObserver.h"
#include "filter/Parser.h"
#include "filtermodels/FilterModel.h"
#include "modelling/APM.h"
#include "modelling/Mixer.h"

namespace tavo {

class TMatchModel;
class TRecordModel;

class TFilter {
 public:
  // The filter's constant mixer input. A bias input like the predictor's 1536, so it goes
  // in as a stretched value; taken as a probability it would be a different, negative bias.
  static constexpr int32_t kConstantInput = 512;
  // Bytes parsed ahead of the coder while compressing; blocks never start closer to the
  // reader than this would allow.
  static constexpr uint32_t kLookAhead = 64;
  // Bytes a block codes between two progress reports.
  static constexpr uint32_t kStretch = 0x3FFF;
  // Mixer shape: inputs, weight vectors and sets; the filter's own set is the last 104.
  static constexpr uint32_t kMixerInputs = 128, kMixerContexts = 4208, kMixerSets = 6, kOwnSetRange = 104;
  static constexpr uint32_t kAPMStates[3] = {2816, 90112, 10752};
  static constexpr uint32_t kRingExp = 18;

  // Parts: builds the parsers, models and transforms for the record (empty: the real
  // ones, BuildFilterParts). Observer: sees every parsing decision (tests only).
  TFilter(const TCompressionFlags& Flags, TIOMode Mode, TRingBuffer* Buffer, TMatchModel* Match, TRecordModel* Record,
          PCompressionInfo Info, TCallback Callback, TAutoResetEvent* Event, const std::atomic<bool>* Terminated,
          const std::atomic<bool>* Suspended, const TFilterPartsFactory& Parts = {},
          TParseObserver* Observer = nullptr);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  // Bytes a filter built for Flags allocates: nothing when no parser would be built.
  static uint64_t MemoryNeeded(const TCompressionFlags& Flags, const TFilterPartsFactory& Parts = {});
  // Whether the record gives the filter any parser.
  static bool HasParsers(const TCompressionFlags& Flags, const TFilterPartsFactory& Parts = {});

  // Once per byte the job would code itself: compressing before the byte is read,
  // decompressing after it was written. True when a whole block was coded here; the job
  // then continues at Buffer.Position().
  bool Process(TBufferHandler& Buffer, TRangeCoder& Coder) {
    if (!fActive) return false;
    return ProcessActive(Buffer, Coder);
  }

  // Bytes the job must still pass without running its transforms; the job counts it down.
  uint32_t fLock = 0;

  std::vector<std::unique_ptr<TParser>> Parsers;
  TParseData Data;
  TFileType FileType = TFileType::BMP;
  TFilterStatus Status = TFilterStatus::Parsing;
  TFilterStatus pStatus = TFilterStatus::Parsing;
  TGlobalInfo Globals;
  std::unique_ptr<TMixer> Mixer, SSEMixer;
  std::unique_ptr<TAPM_24> APMs[3];
  std::unique_ptr<TRingBuffer> iRing;  // the bytes of the current block only
  TRingBuffer* Ring = nullptr;         // the predictor's, shared
  TMatchModel* MatchModel = nullptr;
  TRecordModel* RecordModel = nullptr;
  TFilterParts Parts;  // models and transforms (its parser list is moved to Parsers)
  TCompressionFlags fFlags;
  TIOMode fMode;
  PCompressionInfo fInfo = nullptr;
  TCallback fCallback;
  TAutoResetEvent* fEvent = nullptr;
  bool fActive = false;  // at least one parser exists
  const std::atomic<bool>* fTerminated = nullptr;
  const std::atomic<bool>* fSuspended = nullptr;
  uint32_t Tag = 0;  // grey test of the last palette: bit 8 set while still grey
  uint32_t NextPos = 0;

 protected:
  bool Terminated() const { return fTerminated->load(std::memory_order_relaxed); }
  // Between stretches of a block: blocks while the job is paused and not stopped.
  void WaitWhilePaused();

 private:
  bool ProcessActive(TBufferHandler& Buffer, TRangeCoder& Coder);
  // Parses what is due at the current position; true when a block starts right here.
  bool ParseDue(TBufferHandler& Buffer);
  // Hands one byte to the parsers; true when a report was made and accepted.
  bool ParseByte(uint8_t B, bool Reparse);
  // The one check of a report, run when it is made, identical in both directions.
  bool Acceptable(bool Reparse) const;
  // Codes the pending block at the current position (or refuses it at its start, see
  // the code-size check); afterwards parsing resumes after it.
  void CodeDueBlock(TBufferHandler& Buffer, TRangeCoder& Coder);
  // The block's model, or null when it has none.
  TFilterModel* ModelFor(TFilterStatus S) const;
  // The grey test of an 8-bit palette at positions P..Start-1, read from the shared ring.
  bool PaletteIsGrey(uint32_t P, uint32_t Start);
  // Byte at stream position Pos < the current one, from the shared ring (0 without it).
  uint8_t RingByte(uint32_t Current, uint32_t Pos) const;
  template <TIOMode M>
  void CodeBytes(TBufferHandler& Buffer, TRangeCoder& Coder, TFilterModel& Model, TBlockTransform* Transform,
                 uint32_t& n);
  uint32_t PredictBit(TFilterModel& Model);
  void UpdateBit(TFilterModel& Model, uint32_t Bit);
  void Report(const TBufferHandler& Buffer, const TRangeCoder& Coder);
  // Parsing starts afresh at End (the block from Start ended there, or was refused at its
  // start, End = Start).
  void ResumeAt(uint32_t Start, uint32_t End);

  TParseObserver* fObserver = nullptr;
  bool fFresh = true;        // the next byte parsed is the first after a block (or the first)
  bool fAfterBlock = false;  // ... and a block ended (or was refused) at NextPos
  bool fEmptyEnd = false;    // ... and it coded no byte: no report may start a block there again
  uint32_t fReportAt = 0;    // position of the byte whose report is pending
};

}  // namespace tavo
