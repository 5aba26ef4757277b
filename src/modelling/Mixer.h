// SPDX-License-Identifier: MIT
// Gated linear mixer: turns the stretched opinions of all models into one 12-bit
// probability. Each selected weight set contributes a prediction; with more than one set
// a second, internal mixer combines them.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "modelling/HashTables.h"
#include "modelling/Kernels.h"
#include "modelling/Numeric.h"

namespace tavo {

// Recent error statistics of one weight set, driving its learning rate.
struct TMixerErrorInfo {
  uint32_t LogErrors = 0;   // last 8 log-errors, 4 bits each, newest in the low nibble
  uint32_t LogErrors2 = 0;  // the 8 before those
  uint32_t SquareSum = 0;   // sum of the squares of those 16 log-errors
  uint32_t Mask = 0;        // bit per update, newest in bit 0: error did not grow
  uint32_t Collected = 0;   // updates since the last clear, saturating at 2048
};

// How many inputs and weight sets each bit brings, compared with the constructor's
// numbers: at most those (inner mixers, whose callers may add fewer), or exactly those
// (the predictor's mixers, sized by what their models declare). Debug builds check the
// exact kind at every Predict, so a model that adds other than it declares is caught
// where it happens rather than as a silently different file.
enum class TMixerCounts : uint8_t { AtMost, Exact };

class TMixer {
 public:
  // NumInputs: inputs added per bit. NumContexts: total weight vectors, at least the sum
  // of the SetContext ranges per bit. Sets: SetContext calls per bit. Throws TError when
  // TAVO_KERNELS names no usable kernel set.
  TMixer(uint32_t NumInputs, uint32_t NumContexts, uint32_t Sets, bool Adaptive,
         TMixerCounts Counts = TMixerCounts::AtMost);
  TMixer(const TMixer&) = delete;
  TMixer& operator=(const TMixer&) = delete;

  // Appends a 12-bit probability, stretched.
  void Add(uint32_t p1) {
    assert(fInputIndex < nInputs);
    fInputs[fInputIndex++] = static_cast<int16_t>(Stretch(p1));
  }
  // Appends a stretch-domain value; only its low 16 bits count.
  void AddStretched(int32_t p1) {
    assert(fInputIndex < nInputs);
    fInputs[fInputIndex++] = static_cast<int16_t>(p1);
  }
  // Selects weight vector Ctx (below Range) of the next weight set; the next set's
  // vectors follow this set's Range.
  void SetContext(uint32_t Ctx, uint32_t Range) {
    assert(fSetIndex < nSets && "more weight sets selected than the mixer has");
    assert(Ctx < Range && "weight set context outside its range");
    assert(uint64_t{fCtxOffset} + Range <= nContexts && "weight sets reach past the mixer's vectors");
    fContexts[fSetIndex++] = Ctx + fCtxOffset;
    fCtxOffset += Range;
  }
  // As SetContext for a weight set whose Ctx may reach past Range into the vectors of the
  // sets after it (stored files depend on that sharing); only the mixer's end is a limit.
  void SetContextOverlapping(uint32_t Ctx, uint32_t Range) {
    assert(fSetIndex < nSets && "more weight sets selected than the mixer has");
    assert(uint64_t{fCtxOffset} + Ctx < nContexts && "weight vector past the mixer's end");
    assert(uint64_t{fCtxOffset} + Range <= nContexts && "weight sets reach past the mixer's vectors");
    fContexts[fSetIndex++] = Ctx + fCtxOffset;
    fCtxOffset += Range;
  }
  // 12-bit probability of a 1; Ctx (0 or 1) picks the internal mixer's weight vector.
  uint32_t Predict(uint32_t Ctx = 0);
  // Trains with the coded bit and readies the mixer for the next one.
  void Update(uint32_t Bit);
  // Weights back to 128, rates to 7, statistics cleared, also in the internal mixer.
  void Reset();

  const uint32_t nInputs;    // inputs per weight vector, a multiple of 8
  const uint32_t nContexts;  // weight vectors
  const uint32_t nSets;      // weight sets selected per bit
  const bool fAdaptive;      // learning rates follow the recent errors

  // Read access for inspection and tests, under the names the code uses.
  uint32_t CtxOffset() const { return fCtxOffset; }
  uint32_t SetIndex() const { return fSetIndex; }
  uint32_t InputIndex() const { return fInputIndex; }
  const int16_t* pInputs() const { return fInputs.Data(); }    // 64-byte aligned
  const int16_t* pWeights() const { return fWeights.Data(); }  // nContexts vectors of nInputs
  const int32_t* Rates() const { return fRates.Data(); }
  const uint32_t* Contexts() const { return fContexts.Data(); }
  const uint16_t* Predictions() const { return fPredictions.Data(); }
  const TMixerErrorInfo* Info() const { return fAdaptive ? fInfo.Data() : nullptr; }  // nSets records
  const TMixer* InternalMixer() const { return fInternalMixer.get(); }
  const TKernelSet& Kernels() const { return *fKernels; }
  TMixerCounts Counts() const { return fCounts; }

 private:
  friend struct TMixerTestAccess;  // tests set weights and rates directly

  // A zeroed table viewed as an array of T; T must be valid when all its bytes are zero.
  template <typename T>
  class TZeroedBuffer {
   public:
    explicit TZeroedBuffer(size_t Count)
        : fTable(uint64_t{Count} * sizeof(T)), fData(reinterpret_cast<T*>(fTable.Data())) {}
    T* Data() const { return fData; }
    T& operator[](size_t i) const { return fData[i]; }

   private:
    TZeroedTable fTable;
    T* fData;
  };

  uint32_t SetOutput(uint32_t Vector) const;
  void AdaptRate(uint32_t Set, int32_t Err);
  void CheckCounts() const;

  const TKernelSet* fKernels;
  const TMixerCounts fCounts;
  const uint32_t fDeclaredInputs;  // NumInputs as given, before rounding
  uint32_t fCtxOffset = 0;
  uint32_t fSetIndex = 0;
  uint32_t fInputIndex = 0;
  TZeroedBuffer<TMixerErrorInfo> fInfo;  // nSets records, only when fAdaptive
  TZeroedBuffer<int32_t> fRates;
  TZeroedBuffer<int16_t> fInputs;
  TZeroedBuffer<int16_t> fWeights;
  TZeroedBuffer<uint32_t> fContexts;
  TZeroedBuffer<uint16_t> fPredictions;
  std::unique_ptr<TMixer> fInternalMixer;
};

}  // namespace tavo
