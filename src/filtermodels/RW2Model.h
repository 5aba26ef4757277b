// SPDX-License-Identifier: MIT
// Block model for Panasonic raw data: groups of 14 pixels packed into 16 bytes, each
// pixel a first value (8 + 4 bits) or an 8-bit difference scaled by a 2-bit shift field,
// the even and odd pixels forming two running colour sequences. The filter reverses the
// bytes of every 16-byte unit, so the fields arrive in order, most significant bit first;
// the model decodes the pixels in step with coding, keeps them at their place in the
// image (the data comes in 16 KiB chunks whose two parts are exchanged) and predicts
// each field from the decoded neighbours.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "filtermodels/CompressedRaw.h"
#include "filtermodels/FilterModel.h"
#include "filtermodels/GroupMapWalk.h"
#include "filtermodels/ImageContext.h"  // TContextsSeen
#include "modelling/ContextMaps.h"

namespace tavo {

class TRW2Model final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 6;
  static constexpr uint32_t kChunk = 16384;  // bytes of a chunk whose two parts are exchanged

  // MSB: the 8-bit first value; lsb: its 4-bit low part; Shift: the 2-bit shift field;
  // Delta: the 8-bit difference.
  enum class TState : uint8_t { MSB = 0, lsb = 1, Shift = 2, Delta = 3 };

  struct TDecodedBlock {
    std::array<uint8_t, 4> Shifts{};  // the shifts of pixels 2, 5, 8 and 11
    std::array<uint16_t, 14> Values{};
  };
  // The group being decoded. Total, BitIndex: bits of the group and of the current field
  // so far; Index: pixel of the group.
  struct TBlock {
    std::array<int32_t, 2> Pred{};
    std::array<uint32_t, 2> NonZ{};
    uint16_t pCode = 0, Code = 0;
    uint8_t Total = 0, BitIndex = 0, Index = 0, Shift = 0;
    TState State = TState::MSB;
    TDecodedBlock Decoded;
  };

  // Size: log2 of the context map's table in bytes; Complexity is not used.
  TRW2Model(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  uint32_t InputCount() const { return 3 * kContexts + 1; }

  uint16_t& Pixel(uint32_t At) { return Tables.Pixel(At); }
  // P(d): the pixel d places before the current one.
  int32_t Back(uint32_t d) { return Pixel(PixelOffset - d); }

  T4bitContextMap ContextMap;
  TGroupMapWalk<T4bitContextMap> Walk{ContextMap};
  TBlock Block, SavedBlock;
  std::array<TBlock, 2> pBlocks{};  // the last finished group of each row parity
  // Width, Row and Col are 16-bit, as the image position they describe.
  uint16_t Col = 0, Row = 0, Width = 0;
  uint32_t PixelOffset = 0;  // image position of the current pixel, Width a row
  uint32_t bCount = 0;
  uint64_t Pos = 0;  // bytes of the block completed
  bool Dirty = true;
  uint32_t id = 0, id2 = 0, b1 = 0, b2 = 0;
  int32_t WWW = 0, WW = 0, W = 0, N = 0, NW = 0, NE = 0, NEE = 0, NN = 0, NNE = 0, NNEE = 0;
  int32_t p1 = 0, WWp1 = 0, Wp1 = 0, NWp1 = 0, Np1 = 0, NEp1 = 0;
  int32_t p2 = 0, WWp2 = 0, Wp2 = 0, NWp2 = 0, Np2 = 0, NEp2 = 0;
  int32_t p3 = 0, Wp3 = 0, NEp3 = 0;
  std::array<std::array<uint16_t, 3>, 3> Ctx{};  // per colour: gradient, median, planar
  // For tests: the hashes last given to the context map, copied only while attached.
  TContextsSeen* Seen = nullptr;

 private:
  // Row and column of PixelOffset.
  void Place() {
    const uint32_t w = std::max<uint32_t>(Width, 1);
    Row = static_cast<uint16_t>(PixelOffset / w);
    Col = static_cast<uint16_t>(PixelOffset % w);
  }
  void ChunkStep(const TParseData& Data);
  void FetchNeighbours();
  void SetContexts();

  TRawDecodeTables<TDecodedBlock> Tables;  // Pixels and dBlocks
};

}  // namespace tavo
