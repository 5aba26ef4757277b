// SPDX-License-Identifier: MIT
// Model of XML structure. Not built yet: the predictor refuses option records that
// select it; only what the predictor reads of it is declared here.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TXMLModel : public TContextModel {
 public:
  uint32_t State = 0;  // ordinal of the parser state
};

}  // namespace tavo
