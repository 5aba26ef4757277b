// SPDX-License-Identifier: MIT
// Shared pieces of the front-end tests: scripted message boxes, predictors that need no
// models, and a loop that runs queued reports until a condition holds.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Dispatcher.h"
#include "engine/PredictorBase.h"
#include "frontend/Dialogs.h"

namespace tavo::test {

// Records every box; answers questions from a queue (OK when it runs dry, unless told).
class TScriptedDialogs final : public IDialogs {
 public:
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  bool Confirm(const std::string& Text, const std::string& Caption) override {
    Questions.push_back(Text);
    Captions.push_back(Caption);
    if (Answers.empty()) return DefaultAnswer;
    const bool a = Answers.front();
    Answers.pop_front();
    return a;
  }

  std::vector<std::string> Errors, Questions, Captions;
  std::deque<bool> Answers;
  bool DefaultAnswer = true;
};

// Knows nothing (every bit at even odds) and may take its time per byte.
class TFlatPredictor final : public TPredictorBase {
 public:
  explicit TFlatPredictor(std::chrono::microseconds PerByte) : fPerByte(PerByte) {}
  uint32_t Predict() override { return 2048; }
  void Update(uint32_t) override {
    if (fPerByte.count() > 0 && ++fBits % 8 == 0) std::this_thread::sleep_for(fPerByte);
  }

 private:
  std::chrono::microseconds fPerByte;
  uint64_t fBits = 0;
};

inline TPredictorFactory FlatPredictor(std::chrono::microseconds PerByte = std::chrono::microseconds(0)) {
  return [PerByte](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
    return std::make_unique<TFlatPredictor>(PerByte);
  };
}

// Runs queued calls until Done holds; false after Seconds.
inline bool PumpUntil(TQueuedDispatcher& Dispatcher, const std::function<bool()>& Done, double Seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Dispatcher.WaitAndProcess(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavo::test
