// SPDX-License-Identifier: MIT
// What the two 8-bit image models share: a context map and stationary maps learnt every
// bit, one image window, and the byte-boundary bookkeeping of column, row and padding.
#pragma once

#include <cstdint>
#include <vector>

#include "filtermodels/FilterModel.h"
#include "filtermodels/ImageContext.h"
#include "modelling/ContextMaps.h"
#include "modelling/DirectMaps.h"

namespace tavo {

class TImg8bBase : public TFilterModel {
 public:
  TContextMap ContextMap;
  std::vector<TStationaryMap32> Maps;
  TImageContext Image;
  uint32_t Height = 0;
  uint32_t Row = 0;
  uint32_t Width = 0;  // Data.Width once the block's first bit is coded
  uint32_t Col = 0;    // position of the next byte within its row
  uint32_t Complex = 0;
  uint32_t Padding = 0;  // 1 while the next byte lies in the padding of a row
  TContextsSeen* Seen = nullptr;

 protected:
  TImg8bBase(uint32_t Size, uint32_t NumContexts, uint32_t Complexity, const TAllocHints& Hints);

  // The per-image state back to a block start. The first byte of a block is predicted as
  // a row start, never as padding left over from the previous block.
  void ResetImage();
  void PredictMaps(TMixer& Mixer);
  // Learns the bit; true when it completed a byte.
  bool LearnBit(const TGlobalInfo& Info, const TParseData& Data);
  // At a byte boundary: the window takes in the byte just completed, then column, row and
  // padding move to the next byte. Returns the row stride.
  uint32_t AdvanceByte(const TGlobalInfo& Info, const TParseData& Data, const TRingBuffer& Ring);
  // The next byte's contexts, in call order, after asking for all their slots at once.
  void SetHashedContexts(const uint32_t* Contexts, uint32_t Count);
  // The next byte's map blocks; a negative or oversized value is reduced by the map. The
  // first bits of a byte use the block's first cache line, fetched here.
  template <class T>
  void SetMapContexts(const T* Values) {
    for (size_t i = 0; i < Maps.size(); ++i) {
      Maps[i].SetContext(static_cast<uint32_t>(Values[i]));
      hashing::PrefetchLine(Maps[i].p);
    }
  }
};

}  // namespace tavo
