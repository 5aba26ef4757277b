// SPDX-License-Identifier: MIT
// Block model for Sony's compressed raw data. The data is a run of 128-bit blocks of 16
// samples of one colour (largest and smallest sample, their positions, then 14 seven-bit
// deltas scaled by a step); the model follows that layout bit by bit, decodes each sample
// as soon as its field is complete and predicts every field from the decoded samples of
// the same colour around it. The filter reverses the bits of every byte of such a block,
// so each field arrives least significant bit first, as the format packs it.
#pragma once

#include <array>
#include <cstdint>

#include "filtermodels/CompressedRaw.h"
#include "filtermodels/FilterModel.h"
#include "filtermodels/GroupMapWalk.h"
#include "filtermodels/ImageContext.h"  // TContextsSeen
#include "modelling/ContextMaps.h"

namespace tavo {

class TARWModel final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 11;
  static constexpr uint32_t kPixels = 65536;       // decoded samples kept, a ring
  static constexpr uint32_t kBlockColumns = 2048;  // finished blocks kept per row position

  // The field being coded.
  enum class TState : uint8_t { Max = 0, Min = 1, OffMax = 2, OffMin = 3, Delta = 4 };

  // The block being decoded: Delta and Index are the delta being coded and the index of
  // the sample it gives.
  struct TBlock {
    uint16_t Max = 0, Min = 0, Step = 0;
    uint8_t OffsetMax = 0, OffsetMin = 0, Delta = 0, Index = 0;
    std::array<uint16_t, 16> DecodedValues{};
  };
  // What the row below needs of a finished block.
  struct TDecodedBlock {
    uint16_t Max = 0, Min = 0;
    uint8_t Step = 0;
    uint8_t Offsets = 0;  // OffsetMax * 16 + OffsetMin
  };
  // A gradient-adjusted and a median prediction of the sample.
  struct TPrediction {
    uint16_t first = 0, second = 0;
  };

  // Size: log2 of the context map's table in bytes; Complexity is not used.
  TARWModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  // Three per context and one more; after an inconsistent block the same number of zeros.
  uint32_t InputCount() const { return 3 * kContexts + 1; }

  // Smallest s in 0..4 with Range < 128 shl s (4 at most).
  static uint32_t StepOf(uint32_t Range) {
    uint32_t s = 0;
    while (s < 4 && Range >= (128u << s)) ++s;
    return s;
  }
  // Context quantiser of the difference a - b (both taken mod 65536), keeping about c
  // significant bits of the clamped difference and its magnitude class.
  static uint32_t Quant11(int32_t a, int32_t b, int32_t c);

  uint16_t& Pixel(uint64_t At) { return Tables.Pixel(At); }
  TDecodedBlock& Column(uint32_t Index) { return Tables.Column(Index); }

  uint32_t Col = 0, Row = 0;
  uint32_t Width = 0;
  uint32_t pCode = 0, Code = 0;
  uint32_t dCode = 0;
  uint32_t bIndex = 0, bCount = 0;
  uint64_t Pos = 0;
  TState State = TState::Max;
  uint32_t id = 0, id2 = 0;
  uint32_t b1 = 0, b2 = 0;
  int32_t WWW = 0, WW = 0, W = 0, E = 0, N = 0, NW = 0, NE = 0, NEE = 0, NN = 0, NNE = 0, NNEE = 0;
  int32_t p1 = 0, Wp1 = 0, Np1 = 0, NEp1 = 0, p2 = 0, Wp2 = 0, Np2 = 0, NEp2 = 0;
  std::array<TPrediction, 3> ctx{}, pCtx{};
  T4bitContextMap ContextMap;
  TGroupMapWalk<T4bitContextMap> Walk{ContextMap};
  TBlock Block;
  std::array<TBlock, 7> pBlocks{};  // 0-3 by pattern cell, 4-6 by colour
  // For tests: the hashes last given to the context map, copied only while attached.
  TContextsSeen* Seen = nullptr;

 private:
  uint32_t St() const { return static_cast<uint32_t>(State); }
  // Clamp to the block's range, or to 11 bits.
  int32_t Clamp11(int32_t x, bool InBlock) const {
    return InBlock ? std::min<int32_t>(Block.Max, std::max<int32_t>(x, Block.Min)) : std::min(2047, std::max(x, 0));
  }
  // The first index from i on that no offset field has filled.
  uint8_t SkipKnown(uint32_t i) const {
    while (i < 16 && (i == Block.OffsetMax || i == Block.OffsetMin)) ++i;
    return static_cast<uint8_t>(i);
  }
  void FetchNeighbours(uint32_t Wd);
  void SetContexts();

  TRawDecodeTables<TDecodedBlock> Tables;  // Pixels and dBlocks
};

}  // namespace tavo
