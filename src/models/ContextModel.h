// SPDX-License-Identifier: MIT
// A general model that owns one context map.
#pragma once

#include <memory>

#include "modelling/ContextMaps.h"
#include "models/Model.h"

namespace tavo {

class TContextModel : public TModel {
 public:
  void Predict(TMixer& Mixer) override { ContextMap->Predict(Mixer, 0); }

  std::unique_ptr<TBaseMap> ContextMap;
};

}  // namespace tavo
