// SPDX-License-Identifier: MIT
// What a job needs of a predictor: one probability per bit, then the bit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/CompressionFlags.h"
#include "core/RingBuffer.h"
#include "core/ZeroedTable.h"

namespace tavo {

class TMatchModel;
class TRecordModel;

class TPredictorBase {
 public:
  virtual ~TPredictorBase() = default;
  // 12-bit probability (0..4095) that the next bit is 1.
  virtual uint32_t Predict() = 0;
  // Must follow every Predict, with the bit actually coded.
  virtual void Update(uint32_t Bit) = 0;

  // Lent to the filter while it codes detected blocks; any may be null.
  TRingBuffer* Ring = nullptr;
  TMatchModel* MatchModel = nullptr;
  TRecordModel* RecordModel = nullptr;
  // Identifies the word lists the models were primed with (TDictionaryFingerprint);
  // 0 when none. Stored in the compressed file and compared before decoding.
  uint64_t DictionaryFingerprint = 0;
};

// Builds the predictor that an options record selects; throws TError (or another
// std::exception) with a message when the record cannot be served. The allocation hints say how its
// tables should obtain memory; factories that have no use for them may take the record
// alone.
class TPredictorFactory {
 public:
  using TFunction = std::function<std::unique_ptr<TPredictorBase>(const TCompressionFlags&, const TAllocHints&)>;

  TPredictorFactory() = default;
  template <class F>
  requires std::is_invocable_r_v<std::unique_ptr<TPredictorBase>, F&, const TCompressionFlags&, const TAllocHints&>
  TPredictorFactory(F Function) : fFunction(std::move(Function)) {}
  template <class F>
  requires(std::is_invocable_r_v<std::unique_ptr<TPredictorBase>, F&, const TCompressionFlags&> &&
           !std::is_invocable_v<F&, const TCompressionFlags&, const TAllocHints&>) TPredictorFactory(F Function)
      : fFunction([f = std::move(Function)](const TCompressionFlags& Flags, const TAllocHints&) mutable {
          return f(Flags);
        }) {}

  std::unique_ptr<TPredictorBase> operator()(const TCompressionFlags& Flags, const TAllocHints& Hints = {}) const {
    return fFunction(Flags, Hints);
  }
  explicit operator bool() const { return static_cast<bool>(fFunction); }

 private:
  TFunction fFunction;
};

}  // namespace tavo
