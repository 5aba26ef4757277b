// SPDX-License-Identifier: MIT
// Finds stretches of 8-, 16- or 32-bit numbers that change smoothly and replaces each by
// its difference from a prediction made from earlier numbers of the same width, stored
// in a sign-and-magnitude form that keeps small negative differences small. Watching
// byte by byte, it keeps running costs of four simple predictors per width and lane;
// hysteresis counters decide when to start coding a width and when to give up.
#pragma once

#include <array>
#include <cstdint>

#include "transforms/Transform.h"

namespace tavo {

enum class TDeltaStatus : uint8_t { Off = 0, d32B = 1, d16B = 2, d8B = 3 };

struct TDeltaData {
  uint32_t Data32[4][8];
  uint16_t Data16[2][8];
  uint8_t Data8[8];
  uint32_t sample32[4];  // ring heads, pointing at the most recent value
  uint32_t sample16[2];
  uint32_t sample8;
};

struct TDeltaPredictions {
  uint32_t p32[4];
  int16_t p16[4];
  int8_t p8[4];
};

// The cost window of one predictor: the costs of the last four values.
struct TEntropyResult {
  uint32_t Data[4];
  uint32_t Total;
  uint32_t Index;  // the entry of Data replaced next
};
using TPredictionResults = std::array<TEntropyResult, 4>;

struct TDeltaResults {
  TPredictionResults AsInt32[4];
  TPredictionResults AsInt16[2];
  TPredictionResults AsInt8;
};

struct TDeltaBest {
  uint32_t Value;  // the lowest Total at the last cost update of the width
  uint32_t Index;  // the predictor that has it
};

struct TDeltaStats {
  TDeltaBest Best32, Best16, Best8;
};

struct TDeltaTotals {  // the hysteresis counters
  uint32_t d32[4];
  uint32_t d16[2];
  uint32_t d8;
};

class TDeltaTransform final : public TTransform {
 public:
  explicit TDeltaTransform(TIOMode Mode);

  uint32_t QueryStatus() const override { return static_cast<uint32_t>(state) * 4; }
  void Process(TBufferHandler& Buffer) override;

  // The stored form of an n-bit difference d (taken modulo 2^n) and its inverse.
  static uint32_t ToStored(uint32_t d, uint32_t n) {
    const uint32_t sign = 1u << (n - 1), mask = sign | (sign - 1);
    d &= mask;
    return (d & sign) ? (sign | (~d & (sign - 1))) : d;
  }
  static uint32_t FromStored(uint32_t t, uint32_t n) {
    const uint32_t sign = 1u << (n - 1), mask = sign | (sign - 1);
    return ((t & sign) ? ~(t & (sign - 1)) : t) & mask;
  }

  TDeltaData Data;
  TDeltaPredictions Predictions;
  TDeltaResults Results;
  TDeltaStats Stats;
  TDeltaTotals Totals;
  uint32_t Position = 0;  // stream position of the unit being examined
  TDeltaStatus state = TDeltaStatus::Off;

 private:
  void Reset();
  void Examine(TBufferHandler& Buffer, uint32_t p);
  void Code(TBufferHandler& Buffer, uint32_t p);
  void Predict32(uint32_t lane);
  void Predict16(uint32_t lane);
  void Predict8();
  void Update32(uint32_t lane, uint32_t x);
  void Update16(uint32_t lane, uint32_t x);
  void Update8(uint32_t x);
};

}  // namespace tavo
