// SPDX-License-Identifier: MIT
#include "engine/Dispatcher.h"

namespace tavo {

void TDirectDispatcher::Send(std::function<void()> Call) {
  // The mutex is recursive, so a handler that makes the job post again on the same thread locks it
  // a second time instead of deadlocking.
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  Call();
}

void TDirectDispatcher::Post(std::function<void()> Call) {
  std::lock_guard<std::recursive_mutex> lock(fMutex);
  Call();
}

TQueuedDispatcher::TQueuedDispatcher() : fOwner(std::this_thread::get_id()) {}

void TQueuedDispatcher::Send(std::function<void()> Call) {
  if (std::this_thread::get_id() == fOwner) {
    Call();  // waiting for ourselves would never end
    return;
  }
  // The flag lives on the sender's stack; the sender cannot return before it is set, so the queued
  // pointer stays valid while the item waits.
  bool handled = false;
  std::unique_lock<std::mutex> lock(fMutex);
  fQueue.push_back({std::move(Call), &handled});
  fQueued.notify_all();
  // fHandled is shared by every sender, so each one waits for its own flag, which also covers
  // spurious wakeups.
  fHandled.wait(lock, [&] { return handled; });
}

void TQueuedDispatcher::Post(std::function<void()> Call) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fQueue.push_back({std::move(Call), nullptr});
  }
  fQueued.notify_all();
}

size_t TQueuedDispatcher::ProcessEvents() {
  size_t count = 0;
  for (;;) {
    TItem item;
    {
      // The lock is held only to pop; the call runs unlocked so it may Send or Post itself.
      std::lock_guard<std::mutex> lock(fMutex);
      if (fQueue.empty()) return count;
      item = std::move(fQueue.front());
      fQueue.pop_front();
    }
    // Release a waiting sender even when the handler throws.
    struct TRelease {
      TQueuedDispatcher* Self;
      bool* Handled;
      ~TRelease() {
        if (!Handled) return;
        {
          std::lock_guard<std::mutex> lock(Self->fMutex);
          *Handled = true;
        }
        Self->fHandled.notify_all();
      }
    } release{this, item.Handled};
    item.Call();
    ++count;
  }
}

size_t TQueuedDispatcher::WaitAndProcess(std::chrono::milliseconds Timeout) {
  {
    std::unique_lock<std::mutex> lock(fMutex);
    // After the timeout the queue may still be empty, and ProcessEvents then returns 0.
    fQueued.wait_for(lock, Timeout, [this] { return !fQueue.empty(); });
  }
  return ProcessEvents();
}

}  // namespace tavo
