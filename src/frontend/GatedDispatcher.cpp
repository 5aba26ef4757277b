// SPDX-License-Identifier: MIT
#include "frontend/GatedDispatcher.h"

namespace tavo {

TGatedDispatcher::TGatedDispatcher(TDispatcher& Target)
    : fTarget(Target), fGate(std::make_shared<TGate>()), fOwner(std::this_thread::get_id()) {}

bool TGatedDispatcher::RunThrough(TGate& Gate, const std::function<void()>& Call) {
  {
    std::lock_guard<std::mutex> lock(Gate.Mutex);
    if (Gate.Closed) return false;
    ++Gate.Running;
  }
  struct TLeave {
    TGate& G;
    ~TLeave() {
      {
        std::lock_guard<std::mutex> lock(G.Mutex);
        --G.Running;
      }
      G.Changed.notify_all();
    }
  } leave{Gate};
  Call();
  return true;
}

void TGatedDispatcher::Send(std::function<void()> Call) {
  if (std::this_thread::get_id() == fOwner) {
    // The owner never waits for itself; the target's Send runs it in place.
    fTarget.Send([gate = fGate, &Call] { RunThrough(*gate, Call); });
    return;
  }
  // The item may outlive this call (a closed gate releases the sender while the item is
  // still queued in the target): it holds what it needs, and Call only while it can run.
  struct TItem {
    std::function<void()> Call;
    bool Started = false, Done = false;
  };
  auto item = std::make_shared<TItem>();
  item->Call = std::move(Call);
  std::shared_ptr<TGate> gate = fGate;
  fTarget.Post([gate, item] {
    {
      std::lock_guard<std::mutex> lock(gate->Mutex);
      if (gate->Closed) return;
      item->Started = true;
    }
    struct TFinish {
      TGate& G;
      TItem& I;
      ~TFinish() {
        {
          std::lock_guard<std::mutex> lock(G.Mutex);
          I.Done = true;
        }
        G.Changed.notify_all();
      }
    } finish{*gate, *item};
    RunThrough(*gate, item->Call);
  });
  std::unique_lock<std::mutex> lock(gate->Mutex);
  gate->Changed.wait(lock, [&] { return item->Done || (gate->Closed && !item->Started); });
}

void TGatedDispatcher::Post(std::function<void()> Call) {
  fTarget.Post([gate = fGate, call = std::move(Call)] { RunThrough(*gate, call); });
}

void TGatedDispatcher::Close() {
  std::unique_lock<std::mutex> lock(fGate->Mutex);
  fGate->Closed = true;
  fGate->Changed.notify_all();
  fGate->Changed.wait(lock, [&] { return fGate->Running == 0; });
}

bool TGatedDispatcher::Closed() const {
  std::lock_guard<std::mutex> lock(fGate->Mutex);
  return fGate->Closed;
}

}  // namespace tavo
