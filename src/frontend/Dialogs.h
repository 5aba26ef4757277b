// SPDX-License-Identifier: MIT
// Message and question boxes. The window shows real ones; the command-line program
// prints or asks on the terminal; tests answer them from a script.
#pragma once

#include <string>

// kErrorCaption: the job's failures and the window's own checks share one caption.
#include "engine/Job.h"

namespace tavo {

inline constexpr char kActionCaption[] = "Action required";

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Modal error box with the caption "Error" and the error icon.
  virtual void ShowError(const std::string& Text) = 0;
  // Modal question with OK and Cancel; true for OK.
  virtual bool Confirm(const std::string& Text, const std::string& Caption) = 0;
};

}  // namespace tavo
