// SPDX-License-Identifier: MIT
#include "transforms/TransformScheduler.h"

namespace tavo {

TTransformScheduler::TTransformScheduler(const TCompressionFlags&, TIOMode Mode) : fMode(Mode) {}

TTransformScheduler::~TTransformScheduler() = default;

uint32_t TTransformScheduler::QueryStatus() const {
  uint32_t status = 0;
  for (const auto& t : Queue) status |= t->QueryStatus();
  return status;
}

}  // namespace tavo
