// SPDX-License-Identifier: MIT
// The task-bar progress indicator. Linux desktops have no common one, so the window
// drives this interface and the program installs the empty implementation.
#pragma once

#include "frontend/StatusView.h"

namespace tavo {

class ITaskbarProgress {
 public:
  virtual ~ITaskbarProgress() = default;
  virtual void SetState(TTaskbarState State) = 0;
  virtual void SetValue(int Value, int Maximum) = 0;
};

class TNoTaskbarProgress final : public ITaskbarProgress {
 public:
  void SetState(TTaskbarState) override {}
  void SetValue(int, int) override {}
};

}  // namespace tavo
