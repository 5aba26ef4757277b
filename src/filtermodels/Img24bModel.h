// SPDX-License-Identifier: MIT
// Block models for uncompressed colour images: TImg24bModel (three bytes per pixel, rows
// padded to a stride) and TImg32bModel (four bytes per pixel, no padding). Each byte is
// one colour plane (channel), predicted from its neighbours in the same channel and from
// the planes of the same pixel coded before it. Both keep one window per channel, a
// hashed context map and a set of direct maps, all contexts recomputed once per byte.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ZeroedTable.h"
#include "filtermodels/FilterModel.h"
#include "filtermodels/ImageContext.h"
#include "modelling/ContextMaps.h"
#include "modelling/DirectMaps.h"

namespace tavo {

// The number of hashed contexts and the log2 table sizes of the direct maps, in map order.
struct TColourLayout {
  uint32_t Contexts = 0;
  std::vector<uint8_t> MapBits;
};

// The parts both colour models share: the tables, the windows and the channel state.
class TColourImageModel : public TFilterModel {
 public:
  // Start of every block: the windows go back to 127, Col and Color to 0 and Width to
  // 0x7FFFFFFF until the first update; the tables keep what earlier blocks taught them.
  // (Color is reset in the 24-bit model as well: the first byte of a block is the first
  // plane of its first pixel.)
  void Reset() final;

  // Mixer inputs per bit: one per hashed context plus two per direct map.
  uint32_t InputCount() const { return ContextMap.nContexts + 2 * static_cast<uint32_t>(Maps.size()); }

  TContextMap ContextMap;
  std::vector<TStationaryMap32> Maps;
  TImageContext Images[4];  // one window per channel
  int32_t pCtx[4] = {};     // per channel: Ctx as it stood at the channel's previous byte
  uint32_t Col = 0;         // pixel index within the row
  uint32_t Width = 0x7FFFFFFF;
  uint32_t Complex = 0;  // 0 or 1
  uint32_t Color = 0;    // channel of the byte about to be coded

 protected:
  TColourImageModel(uint32_t Size, uint32_t Complexity, const TColourLayout& Layout, const TAllocHints& Hints);
  static uint64_t TableBytes(uint32_t Size, const TColourLayout& Layout);
  // Per bit: the maps learn the bit and step to the next node.
  void UpdateMaps(const TGlobalInfo& Info) {
    ContextMap.Update(Info);
    for (TStationaryMap32& m : Maps) {
      m.Update(Info, 1023);
      // Both cells the bit after next may use share one cache line.
      hashing::PrefetchLine(m.Table + m.Context + ((Info.c0 * 2) & 255));
    }
  }
  void PredictMaps(TMixer& Mixer) {
    ContextMap.Predict(Mixer, 0);
    for (TStationaryMap32& m : Maps) m.Predict(Mixer);
  }
};

class TImg24bModel final : public TColourImageModel {
 public:
  // Size: log2 of the context map's table in bytes; Complexity 0 or 1.
  TImg24bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;

 private:
  void SetContexts(const TRingBuffer& Ring, uint32_t S);
};

class TImg32bModel final : public TColourImageModel {
 public:
  TImg32bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;

 private:
  void SetContexts(const TRingBuffer& Ring, uint32_t S);
};

}  // namespace tavo
