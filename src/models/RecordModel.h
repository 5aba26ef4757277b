// SPDX-License-Identifier: MIT
// Model of fixed-length records. Not built yet: the predictor refuses option records that
// select it; only what the predictor reads of it is declared here.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TRecordModel : public TContextModel {
 public:
  uint32_t rLength[4] = {};
  uint32_t col = 0;
};

}  // namespace tavo
