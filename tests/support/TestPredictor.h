// SPDX-License-Identifier: MIT
// A small adaptive predictor for engine tests: order-0 and order-1 bit counters,
// averaged. Good enough to compress real files; deterministic in both directions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RingBuffer.h"
#include "engine/PredictorBase.h"

namespace tavo::test {

// Predicts each bit from two 16-bit counters, one chosen by the partial byte and one by that plus
// the previous byte, and keeps the finished bytes in the ring buffer it exposes through Ring.
class TTestPredictor final : public tavo::TPredictorBase {
 public:
  explicit TTestPredictor(std::atomic<uint64_t>* BitCounter = nullptr)
      : fOrder0(256, 1u << 15), fOrder1(65536, 1u << 15), fRing(16), fBitCounter(BitCounter) {
    Ring = &fRing;
  }

  // Averages the two counters on a 12-bit scale: fresh counters give (32768 + 32768) >> 5 = 2048,
  // the midpoint, and the largest result is 4095.
  uint32_t Predict() override { return (uint32_t{fOrder0[fC0]} + fOrder1[fC1 << 8 | fC0]) >> 5; }

  void Update(uint32_t Bit) override {
    Adapt(fOrder0[fC0], Bit);
    Adapt(fOrder1[fC1 << 8 | fC0], Bit);
    fC0 = fC0 << 1 | Bit;
    // fC0 starts at 1 as a marker bit, so it reaches 256 after exactly eight bits, and its low
    // byte is then the finished byte.
    if (fC0 >= 256) {
      fC1 = fC0 & 255;
      fRing.Add(static_cast<uint8_t>(fC1));
      fC0 = 1;
    }
    if (fBitCounter) fBitCounter->fetch_add(1, std::memory_order_relaxed);
  }

 private:
  static void Adapt(uint16_t& p, uint32_t Bit) {
    if (Bit)
      p += (65535 - p) >> 4;
    else
      p -= p >> 4;
  }

  std::vector<uint16_t> fOrder0, fOrder1;
  uint32_t fC0 = 1, fC1 = 0;
  tavo::TRingBuffer fRing;
  std::atomic<uint64_t>* fBitCounter;
};

inline tavo::TPredictorFactory TestPredictorFactory(std::atomic<uint64_t>* BitCounter = nullptr) {
  return [BitCounter](const tavo::TCompressionFlags&) -> std::unique_ptr<tavo::TPredictorBase> {
    return std::make_unique<TTestPredictor>(BitCounter);
  };
}

}  // namespace tavo::test
