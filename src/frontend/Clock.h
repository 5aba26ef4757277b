// SPDX-License-Identifier: MIT
// The time source of the progress display, injectable so tests can step it by hand.
#pragma once

#include <chrono>

namespace tavo {

class IClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~IClock() = default;
  virtual time_point Now() const = 0;
};

class TSteadyClock final : public IClock {
 public:
  time_point Now() const override { return std::chrono::steady_clock::now(); }
  static TSteadyClock& Instance() {
    static TSteadyClock clock;
    return clock;
  }
};

// A clock that only moves when told to.
class TManualClock final : public IClock {
 public:
  time_point Now() const override { return fNow; }
  void Advance(std::chrono::duration<double> d) {
    fNow += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }

 private:
  time_point fNow{};
};

}  // namespace tavo
