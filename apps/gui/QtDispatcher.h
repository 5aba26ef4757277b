// SPDX-License-Identifier: MIT
// Runs the engine's calls on the window's thread through Qt's event queue.
#pragma once

#include <functional>

#include "engine/Dispatcher.h"

class QObject;

namespace tavo {

class TQtDispatcher final : public TDispatcher {
 public:
  // Calls run on Context's thread, each followed by AfterCall (the window redraws
  // there). Context must outlive every job using this dispatcher.
  explicit TQtDispatcher(QObject* Context, std::function<void()> AfterCall = {});

  // From another thread: a blocking queued call. From the window's own thread the call
  // runs at once, because a blocking call onto one's own thread never returns.
  void Send(std::function<void()> Call) override;
  void Post(std::function<void()> Call) override;

 private:
  std::function<void()> Wrap(std::function<void()> Call) const;

  QObject* fContext;
  std::function<void()> fAfterCall;
};

}  // namespace tavo
