#include "QtDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace tavo {

TQtDispatcher::TQtDispatcher(QObject* Context) : fContext(Context) {}

void TQtDispatcher::Send(std::function<void()> Call) {
  QObject* context = fContext;
  if (QThread::currentThread() == context->thread()) {
    Call();
    return;
  }
  QMetaObject::invokeMethod(context, std::move(Call), Qt::BlockingQueuedConnection);
}

void TQtDispatcher::Post(std::function<void()> Call) {
  QObject* context = fContext;
  QMetaObject::invokeMethod(context, std::move(Call), Qt::QueuedConnection);
}

}  // namespace tavo
