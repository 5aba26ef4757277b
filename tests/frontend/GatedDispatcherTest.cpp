// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "frontend/GatedDispatcher.h"

using namespace std::chrono_literals;

namespace {

// A worker waiting in Send for an owner that will never process it again is released
// by Close, and its call never runs, not even when the queue is processed later.
TEST(GatedDispatcher, CloseReleasesASenderWaitingForItsOwner) {
  tavo::TQueuedDispatcher queue;
  auto gate = std::make_unique<tavo::TGatedDispatcher>(queue);
  std::atomic<int> ran{0};
  auto sender = std::async(std::launch::async, [&] { gate->Send([&] { ++ran; }); });
  EXPECT_EQ(sender.wait_for(200ms), std::future_status::timeout);  // waiting for its owner
  gate->Close();
  ASSERT_EQ(sender.wait_for(20s), std::future_status::ready);
  gate->Post([&] { ++ran; });
  gate->Send([&] { ++ran; });  // from the owner, after closing
  gate.reset();
  queue.ProcessEvents();
  EXPECT_EQ(ran.load(), 0);
}

TEST(GatedDispatcher, OpenGatePassesCallsThrough) {
  tavo::TQueuedDispatcher queue;
  tavo::TGatedDispatcher gate(queue);
  int ran = 0;
  auto sender = std::async(std::launch::async, [&] { gate.Send([&] { ran += 1; }); });
  while (sender.wait_for(1ms) != std::future_status::ready) queue.ProcessEvents();
  gate.Post([&] { ran += 10; });
  gate.Send([&] { ran += 100; });  // the owner's own Send runs at once
  EXPECT_EQ(ran, 101);
  queue.ProcessEvents();
  EXPECT_EQ(ran, 111);
}

// Calls that run on the worker (a direct dispatcher) finish before Close returns, so the
// owner may free what they touch right after.
TEST(GatedDispatcher, CloseWaitsForACallRunningOnAnotherThread) {
  tavo::TDirectDispatcher direct;
  tavo::TGatedDispatcher gate(direct);
  std::atomic<bool> inside{false}, finished{false};
  std::thread worker([&] {
    gate.Send([&] {
      inside = true;
      std::this_thread::sleep_for(300ms);
      finished = true;
    });
  });
  while (!inside) std::this_thread::sleep_for(1ms);
  gate.Close();
  EXPECT_TRUE(finished.load());
  worker.join();
}

}  // namespace
