// SPDX-License-Identifier: MIT
// Model of x86/x64 machine code. Not built yet: the predictor refuses option records that
// select it; only what the predictor reads of it is declared here.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TExeModel : public TContextModel {
 public:
  uint32_t state = 0;
  uint32_t bytesRead = 0;
  uint32_t REX = 0;
  uint32_t OpType = 0;
};

}  // namespace tavo
