// SPDX-License-Identifier: MIT
// Model of words, stems and text structure. Not built yet: the predictor refuses option records that
// select it; only what the predictor reads of it is declared here.
#pragma once

#include <cstdint>

#include "models/ContextModel.h"

namespace tavo {

class TTextModel : public TContextModel {
 public:
};

}  // namespace tavo
