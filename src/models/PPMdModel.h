// SPDX-License-Identifier: MIT
// Model of the PPMd library adapter. Not built yet: the predictor refuses option records that
// select it; only what the predictor reads of it is declared here.
#pragma once

#include <cstdint>

#include "models/MarkovModel.h"

namespace tavo {

class TPPMdModel : public TModel {
 public:
  virtual void LoadDic(const TWordList& Dic) = 0;
};

}  // namespace tavo
