// SPDX-License-Identifier: MIT
// A general model that owns one context map.
#pragma once

#include <cstdint>
#include <memory>

#include "modelling/ContextMaps.h"
#include "models/Model.h"

namespace tavo {

class TContextModel : public TModel {
 public:
  void Predict(TMixer& Mixer) override { ContextMap->Predict(Mixer, 0); }
  uint32_t InputCount() const override { return nMapInputs; }

  std::unique_ptr<TBaseMap> ContextMap;

 protected:
  // Creates the map (see MakeContextMap) and records the inputs it adds per bit.
  void CreateMap(uint32_t Size, uint32_t NumContexts, bool Slow);
  uint32_t nMapInputs = 0;
};

// The two kinds of context map a general model chooses between: one input per context,
// or (Slow, the strongest modes) five per context plus two of its inner mixer.
inline std::unique_ptr<TBaseMap> MakeContextMap(uint32_t Size, uint32_t NumContexts, bool Slow) {
  if (Slow) return std::make_unique<TSlowContextMap>(Size, NumContexts, 31);
  return std::make_unique<TContextMap>(Size, NumContexts, 0);
}

inline uint32_t ContextMapInputs(uint32_t NumContexts, bool Slow) { return Slow ? 5 * NumContexts + 2 : NumContexts; }

// Bytes of the large tables of such a map: the hash table and, for the slow kind, the
// weights of its inner mixer (8392 vectors of 16-bit weights, padded to 8 inputs).
inline uint64_t ContextMapBytes(uint32_t Size, uint32_t NumContexts, bool Slow) {
  uint64_t bytes = uint64_t{1} << Size;
  if (Slow) bytes += uint64_t{8392} * ((ContextMapInputs(NumContexts, true) + 7) / 8 * 8) * 2;
  return bytes;
}

inline void TContextModel::CreateMap(uint32_t Size, uint32_t NumContexts, bool Slow) {
  ContextMap = MakeContextMap(Size, NumContexts, Slow);
  nMapInputs = ContextMapInputs(NumContexts, Slow);
}

}  // namespace tavo
