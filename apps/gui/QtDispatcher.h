// Runs the engine's calls on the window's thread through Qt's event queue.
#pragma once

#include "engine/Dispatcher.h"

class QObject;

namespace tavo {

class TQtDispatcher final : public TDispatcher {
 public:
  // Calls run on Context's thread. Context must outlive every job using this dispatcher.
  explicit TQtDispatcher(QObject* Context);

  // From another thread: a blocking queued call. From the window's own thread the call
  // runs at once, because a blocking call onto one's own thread never returns.
  void Send(std::function<void()> Call) override;
  void Post(std::function<void()> Call) override;

 private:
  QObject* fContext;
};

}  // namespace tavo
