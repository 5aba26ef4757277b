// SPDX-License-Identifier: MIT
// Auto-reset event: a paused worker blocks on it until the front end resumes or stops
// the job. A signal given before anybody waits is kept for the next Wait.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tavo {

class TAutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fSignalled = true;
    }
    fCondition.notify_one();
  }

  // Waits without time-out, then clears the signal.
  void Wait() {
    std::unique_lock<std::mutex> lock(fMutex);
    ++fWaiters;
    fCondition.wait(lock, [this] { return fSignalled; });
    --fWaiters;
    fSignalled = false;
  }

  // True while a thread is blocked in Wait: the job has really come to rest.
  bool HasWaiter() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fWaiters > 0 && !fSignalled;
  }

 private:
  mutable std::mutex fMutex;
  std::condition_variable fCondition;
  bool fSignalled = false;
  int fWaiters = 0;
};

}  // namespace tavo
