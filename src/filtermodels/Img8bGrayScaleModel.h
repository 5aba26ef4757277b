// SPDX-License-Identifier: MIT
// Block model for 8-bit grey-scale images: hashed neighbourhood contexts, many linear
// predictors as direct maps, and a detector of left-right mirrored runs in the row above,
// whose partner pixel in the current row becomes a context.
#pragma once

#include <array>
#include <cstdint>

#include "filtermodels/Img8bBase.h"

namespace tavo {

// Mirror detection over one row of at most kRowBytes bytes. Jumps[x] is 0, or the distance
// from position x back to its mirror partner in the same row.
class TMirrorIndex {
 public:
  static constexpr uint32_t kRowBytes = 16384;

  // Fills Jumps (kRowBytes entries) from Pixels (kRowBytes bytes) for a row of Width
  // pixels. Linear apart from one sort per row, where a plain search is quadratic.
  void BuildJumps(const uint8_t* Pixels, uint32_t Width, uint16_t* Jumps);

 private:
  // (28-bit key of the four masked bytes at k) << 14 | k, sorted.
  std::array<uint64_t, kRowBytes> fKeys{};
};

class TImg8bGrayScaleModel final : public TImg8bBase {
 public:
  static constexpr uint32_t kMaps = 46;
  static constexpr uint32_t kContexts = 15;

  // Size: log2 of the context map's table in bytes; Complexity 0 or 1.
  TImg8bGrayScaleModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return ContextCount() + 2 * MapCount(); }
  uint32_t ContextCount() const { return Complex ? kContexts : 7; }
  uint32_t MapCount() const { return Complex ? kMaps : 9; }

  std::array<uint16_t, TMirrorIndex::kRowBytes> Jumps{};
  std::array<uint8_t, TMirrorIndex::kRowBytes> Pixels{};
  int32_t pCtx = 0;  // the window's prediction at the previous byte; no context reads it

 private:
  void SetContexts(TRingBuffer& Ring, uint32_t S);
  TMirrorIndex fMirror;
};

}  // namespace tavo
