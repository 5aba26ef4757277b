// SPDX-License-Identifier: MIT
// The PPMd model: the bit predictions of the built-in PPM engine (PPMdEngine.h), as they
// are and sharpened by two adaptive probability maps of its own, for the mixer.
#pragma once

#include <cstdint>
#include <memory>

#include "modelling/APM.h"
#include "models/MarkovModel.h"
#include "models/PPMdEngine.h"

namespace tavo {

class TPPMdModel final : public TModel {
 public:
  // Size: log2 of the engine's memory in MiB; Order 0..3 selects model order 12..18.
  // Throws TError (Memory) when the engine cannot be set up.
  TPPMdModel(uint32_t Size, uint32_t Order);
  ~TPPMdModel() override;
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Order);

  void Predict(TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return 3; }
  // Primes the engine with a word list before the first byte: a space, then each word.
  void LoadDic(const TWordList& Dic);

  std::unique_ptr<TPPMdEngine> Instance;
  TAPM_24 APM{256};
  TAPM_24 APM2{65536};
  uint32_t Ctx = 1;  // bits 0-7 the partial byte (or the last byte), above a hash of older bytes
};

}  // namespace tavo
