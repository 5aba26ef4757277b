// SPDX-License-Identifier: MIT
// How the engine's worker thread reaches the front end. A front end (the Qt window, the
// command line) implements TDispatcher so that calls run on its own thread:
//   Send  runs the call and returns only after it has run (the job's own reports: the
//         worker must not move on before the front end has seen the record);
//   Post  queues the call and returns at once (the filter's reports, pause/resume
//         reports, the final "finished" notification).
// A Qt window maps them to blocking and non-blocking queued calls; Send must then
// never be used from the window's own thread, which is why the job posts everything
// it issues from the front end's side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavo {

class TDispatcher {
 public:
  virtual ~TDispatcher() = default;
  virtual void Send(std::function<void()> Call) = 0;
  virtual void Post(std::function<void()> Call) = 0;
};

// Runs every call at once on the calling thread, one at a time (for tests and simple
// tools). Calls may come from the worker thread: handlers must not join the job.
class TDirectDispatcher final : public TDispatcher {
 public:
  void Send(std::function<void()> Call) override;
  void Post(std::function<void()> Call) override;

 private:
  std::recursive_mutex fMutex;  // a handler may suspend or resume the job, which posts
};

// Queues calls for one owner thread (the thread that created it), which runs them in
// ProcessEvents: a terminal front end's event loop. Send from the owner thread runs the
// call directly instead of waiting for itself. Must outlive every job using it, and the
// owner must keep processing events until such a job has finished.
class TQueuedDispatcher final : public TDispatcher {
 public:
  TQueuedDispatcher();

  void Send(std::function<void()> Call) override;
  void Post(std::function<void()> Call) override;

  // Owner thread: runs the calls queued so far; returns how many ran.
  size_t ProcessEvents();
  // Owner thread: waits until a call is queued or Timeout passes, then processes.
  size_t WaitAndProcess(std::chrono::milliseconds Timeout);

 private:
  struct TItem {
    std::function<void()> Call;
    bool* Handled = nullptr;  // set for Send: the sender waits on it
  };

  std::mutex fMutex;
  std::condition_variable fQueued;
  std::condition_variable fHandled;
  std::deque<TItem> fQueue;
  std::thread::id fOwner;
};

}  // namespace tavo
