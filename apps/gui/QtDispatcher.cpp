// SPDX-License-Identifier: MIT
#include "QtDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace tavo {

TQtDispatcher::TQtDispatcher(QObject* Context, std::function<void()> AfterCall)
    : fContext(Context), fAfterCall(std::move(AfterCall)) {}

// Without an AfterCall the call passes through unchanged; otherwise the wrapper holds its own copy
// of AfterCall and runs it right after the call.
std::function<void()> TQtDispatcher::Wrap(std::function<void()> Call) const {
  if (!fAfterCall) return Call;
  return [call = std::move(Call), after = fAfterCall] {
    call();
    after();
  };
}

void TQtDispatcher::Send(std::function<void()> Call) {
  // On either path Send returns only after both the call and AfterCall have run.
  if (QThread::currentThread() == fContext->thread()) {
    Wrap(std::move(Call))();
    return;
  }
  QMetaObject::invokeMethod(fContext, Wrap(std::move(Call)), Qt::BlockingQueuedConnection);
}

void TQtDispatcher::Post(std::function<void()> Call) {
  // Post returns at once, even on the window's thread; the call runs later, when Context's event
  // loop reaches it.
  QMetaObject::invokeMethod(fContext, Wrap(std::move(Call)), Qt::QueuedConnection);
}

}  // namespace tavo
