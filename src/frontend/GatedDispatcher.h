// SPDX-License-Identifier: MIT
// A dispatcher in front of the front end's own, that its owner can close. Closing waits
// for a call that is running on another thread, then lets no call through any more, and
// releases a worker waiting in a blocking report at once. A job controller that goes
// away with a job still running closes it first: its worker then never waits for a
// report nobody will handle, and the controller can join it safely.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/Dispatcher.h"

namespace tavo {

class TGatedDispatcher final : public TDispatcher {
 public:
  // Target must outlive every call still queued in it (it does: it is the front end's).
  explicit TGatedDispatcher(TDispatcher& Target);

  // Runs Call through the target and waits for it, unless the gate is or becomes closed
  // before Call starts (then Call never runs).
  void Send(std::function<void()> Call) override;
  // Queues Call in the target; it is dropped if the gate is closed when its turn comes.
  void Post(std::function<void()> Call) override;

  // From the owner's thread. Afterwards every call is dropped and every Send returns.
  void Close();
  bool Closed() const;

 private:
  struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Closed = false;
    int Running = 0;  // calls started and not yet returned
  };
  // Runs Call unless the gate is closed; true when it ran.
  static bool RunThrough(TGate& Gate, const std::function<void()>& Call);

  TDispatcher& fTarget;
  std::shared_ptr<TGate> fGate;
  std::thread::id fOwner;
};

}  // namespace tavo
