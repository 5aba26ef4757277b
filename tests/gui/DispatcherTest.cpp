// SPDX-License-Identifier: MIT
// Calls from a worker thread onto the window's thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>

#include "GuiSupport.h"
#include "QtDispatcher.h"

namespace tavo::test {
namespace {

TEST(QtDispatcher, SendFromTheWindowThreadRunsAtOnce) {
  QObject context;
  TQtDispatcher dispatcher(&context);
  int runs = 0;
  // A blocking queued call onto one's own thread would never return.
  dispatcher.Send([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(QtDispatcher, SendWaitsForTheWindowAndPostDoesNot) {
  QObject context;
  TQtDispatcher dispatcher(&context);
  QThread* window = QThread::currentThread();
  std::atomic<int> stage{0};
  std::atomic<bool> sentOnWindow{false}, postedOnWindow{false}, postReturned{false};
  std::atomic<int> seenAfterSend{-1};

  std::thread worker([&] {
    dispatcher.Post([&] { postedOnWindow = QThread::currentThread() == window; });
    postReturned = true;  // before the window has run anything
    dispatcher.Send([&] {
      sentOnWindow = QThread::currentThread() == window;
      stage = 1;
    });
    seenAfterSend = stage.load();  // Send returned only after the call ran
    stage = 2;
  });
  ASSERT_TRUE(WaitUntil([&] { return postReturned.load(); }, 10));
  EXPECT_FALSE(postedOnWindow);
  ASSERT_TRUE(WaitUntil([&] { return stage.load() == 2; }, 10));
  worker.join();
  EXPECT_TRUE(postedOnWindow);
  EXPECT_TRUE(sentOnWindow);
  EXPECT_EQ(seenAfterSend, 1);
}

}  // namespace
}  // namespace tavo::test
