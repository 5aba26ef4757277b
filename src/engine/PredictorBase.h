// SPDX-License-Identifier: MIT
// What a job needs of a predictor: one probability per bit, then the bit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/CompressionFlags.h"
#include "core/RingBuffer.h"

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
// std::exception) with a message when the record cannot be served.
using TPredictorFactory = std::function<std::unique_ptr<TPredictorBase>(const TCompressionFlags&)>;

}  // namespace tavo
