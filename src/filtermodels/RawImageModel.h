// SPDX-License-Identifier: MIT
// Block model for uncompressed sensor data and other images of 4- to 16-bit samples. The
// samples form a bit stream (no byte alignment); the model rebuilds them as they are
// coded, keeps the last 65,536, and predicts each group of four bits of a sample from
// neighbours of the same colour of the sensor's colour filter, from the other colours and
// from a gradient prediction. The layout comes from the raw-sample descriptor in the
// block's Info (src/core/RawDescriptor.h) and the sample range in Info2.
#pragma once

#include <cstdint>

#include "core/ZeroedTable.h"
#include "filtermodels/FilterModel.h"
#include "filtermodels/GroupMapWalk.h"
#include "filtermodels/ImageContext.h"  // TContextsSeen
#include "modelling/ContextMaps.h"
#include "modelling/DirectMaps.h"

namespace tavo {

// The neighbours of a sample, in the order their offsets are stored per colour-filter cell.
enum TRawNeighbour : uint8_t {
  rnWWW,
  rnWW,
  rnW,
  rnN,
  rnNW,
  rnNE,
  rnNWW,
  rnNEE,
  rnNN,
  rnNNE,
  rnNNW,
  rnNNEE,
  rnNNWW,
  rnNNN,
  rnP1,
  rnWp1,
  rnNp1,
  rnNEp1,
  rnNWp1,
  rnP2,
  rnWp2,
  rnNp2,
  rnNEp2,
  kRawNeighbours
};

inline constexpr uint32_t kCfaCells = 36;  // the largest pattern, 6 x 6

// Colour filter layout: colour of cell (y, x) at Pattern[y * Width + x], and per cell the
// column offsets of its neighbours (the N ones one row group up, NN two, NNN three).
struct TCFAInfo {
  uint8_t Width = 0, Height = 0;
  uint8_t Pattern[kCfaCells] = {};
  int32_t Offsets[kCfaCells][kRawNeighbours] = {};
};

struct TRawInfo {
  TCFAInfo CFA;
  uint32_t pMin = 0, pMax = 0, Channels = 0, BPS = 0, ExpectedBPS = 0, Height = 0, Width = 0, Pitch = 0, Stride = 0;
  bool Control = false, LeftAlign = false, BigEndian = false;
};

enum class TRawState : uint8_t {
  Read,     // bits are sample bits
  Control,  // the current byte is a control byte
  Padding   // the current byte pads a row
};

// The predefined 6 x 6 colour filters (descriptor bit 11, table number in bits 16-23).
extern const uint8_t kPredefinedCfa[3][kCfaCells];

// Fills CFA.Offsets from CFA.Pattern for a Width x Height pattern each of whose rows holds
// three colours.
void BuildCFAOffsets(TCFAInfo& CFA);

class TRawImageModel final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 15;
  static constexpr uint32_t kMapBits = 18;
  static constexpr uint32_t kPixels = 65536;
  static constexpr uint32_t kSampleInputs = 3 * kContexts + 1 + 2;  // context map, then the direct map

  // Size: log2 of the context map's table in bytes; Complexity is not used.
  TRawImageModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  // Mixer inputs of a bit: the maps' while sample bits are coded, else nCtxs neutral ones.
  uint32_t InputCount() const { return State == TRawState::Read ? kSampleInputs : nCtxs; }

  uint32_t nCtxs = 16;
  uint32_t Pos = 0;  // samples completed in the block
  uint32_t Col = 0, Row = 0;
  uint32_t Code = 0;      // bits of the current sample coded so far
  uint32_t dCode = 0;     // those bits in their final places
  uint32_t bitIndex = 0;  // 0 .. BPS - 1
  uint32_t byteIndex = 0;
  uint32_t bitCount = 0;  // bits of the current group coded so far, 0 .. 3
  uint32_t cycle = 0;     // 0 for the first, third, ... group of a sample
  uint32_t chnIdx = 0;    // colour-filter cell of the current sample
  uint32_t chnComp = 0;   // its colour
  bool Dirty = true;      // the block's layout is still to be read
  T4bitContextMap ContextMap;
  TGroupMapWalk<T4bitContextMap> Walk{ContextMap};
  TStationaryMap32 Map;
  TZeroedTable PixelTable;
  uint16_t* Pixels = nullptr;  // ring of the last kPixels samples, by Pos
  TRawInfo RawInfo;
  TRawState State = TRawState::Read;
  uint8_t ChnCount[4] = {};
  uint16_t pCtx[4] = {};  // the prediction of the previous sample of each colour
  uint16_t Nb[kRawNeighbours] = {};
  uint16_t ctx = 0;  // the gradient prediction of the current sample
  // For tests: the values last given to ContextMap, copied only while attached.
  TContextsSeen* Seen = nullptr;
  uint32_t MapContext = 0;  // the value last given to Map

 private:
  void SetUp(const TParseData& Data);
  void SetContexts(const TParseData& Data);
  void FetchNeighbours();
  uint16_t ClampPred(uint32_t a, uint32_t b, uint32_t c) const;
  uint32_t KnownBits(uint32_t k) const;
  uint32_t Lo4(uint32_t x) const;
};

}  // namespace tavo
