// SPDX-License-Identifier: MIT
// Helpers for driving the window in tests: scripted dialogs, event-loop waits, widgets
// looked up by their object names, and slow predictors for long jobs.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QThread>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MainForm.h"
#include "QtDialogs.h"
#include "engine/PredictorBase.h"
#include "frontend/Dialogs.h"
#include "frontend/Presets.h"

namespace tavo::test {

// Records every box; questions are answered from a queue (OK when it is empty).
class TScriptedDialogs final : public IDialogs {
 public:
  struct TBox {
    std::string Caption, Text;
  };

  void ShowError(const std::string& Text) override { Boxes.push_back({kErrorCaption, Text}); }
  bool Confirm(const std::string& Text, const std::string& Caption) override {
    Boxes.push_back({Caption, Text});
    if (Answers.empty()) return true;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::vector<TBox> Boxes;
  std::deque<bool> Answers;
};

// Returns whatever the test put in; empty means "canceled".
class TScriptedFileDialogs final : public IFileDialogs {
 public:
  std::string ChooseInputFile(const std::string& Current) override { return Pick(Current); }
  std::string ChooseOutputFile(const std::string& Current) override { return Pick(Current); }
  std::string ChooseFolder(const std::string& Current) override { return Pick(Current); }

  std::string Next;
  std::vector<std::string> StartedAt;

 private:
  std::string Pick(const std::string& Current) {
    StartedAt.push_back(Current);
    return Next;
  }
};

// Runs the event loop until Done holds or Seconds pass; returns Done's last value.
inline bool WaitUntil(const std::function<bool()>& Done, double Seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

template <class W>
W* Find(QWidget& Form, const char* Name) {
  return Form.findChild<W*>(Name);
}

// A predictor that knows nothing and takes its time: a long job whatever the build.
class TSlowPredictor final : public TPredictorBase {
 public:
  explicit TSlowPredictor(std::chrono::microseconds PerByte) : fPerByte(PerByte) {}
  uint32_t Predict() override { return 2048; }
  void Update(uint32_t) override {
    if (++fBits % 8 == 0) std::this_thread::sleep_for(fPerByte);
  }

 private:
  std::chrono::microseconds fPerByte;
  uint64_t fBits = 0;
};

inline TPredictorFactory SlowPredictor(std::chrono::microseconds PerByte) {
  return [PerByte](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
    return std::make_unique<TSlowPredictor>(PerByte);
  };
}

}  // namespace tavo::test
