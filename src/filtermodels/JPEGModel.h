// SPDX-License-Identifier: MIT
// The block model of baseline JPEG scans. The bytes stay as they are in the file; the
// model runs a Huffman decoder in step with the coder, so that it knows for every bit
// which code, coefficient, block and component it belongs to. Decoded coefficients go
// into two rings; the coefficient being read is predicted from its neighbours in the
// block and, through the inverse-DCT relations of the block borders, from the blocks to
// the left and above. Those predictions, the partial code and the MCU position key a
// group context map; a second one, keyed by the position in the frame, serves motion-JPEG
// streams whose frames repeat. The stuffing byte after FF and the restart markers are
// predicted outright; any other marker, or data that cannot be a baseline scan, ends the
// block.
#pragma once

#include <cstdint>

#include "core/ZeroedTable.h"
#include "filtermodels/FilterModel.h"
#include "filtermodels/GroupMapWalk.h"
#include "modelling/ContextMaps.h"

namespace tavo {

class TJPEGModel final : public TFilterModel {
 public:
  // Size: log2 of the main context map's table in bytes (the frame map takes a quarter);
  // Complexity 0 (10 contexts) or 1 (23 contexts).
  TJPEGModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  // Mixer inputs of a bit inside a code: three per context and one from each map, plus
  // the frame map's three (or, for the first frame, a zero in their place).
  uint32_t InputCount() const { return 3 * nCtxs + 1 + (frameId > 1 ? 4 : 1); }

  struct THuffmanState {
    uint32_t Code = 0, Bits = 0, Size = 0;
  };
  struct TCoefficientContext {
    int32_t W = 0, NW = 0, N = 0, WW = 0, NN = 0;
    uint8_t RS_W = 0, RS_N = 0;
  };

  TZeroedTable cBufferTable, cBuffer2Table;
  uint8_t* cBuffer;   // per coefficient its summary byte, a ring of 2^17
  int32_t* cBuffer2;  // per coefficient its value (DC: absolute), same ring
  T3bitContextMap ContextMap;
  T3bitContextMap MJPEGMap;
  TGroupMapWalk<T3bitContextMap> Walk{ContextMap}, FrameWalk{MJPEGMap};
  uint8_t zPos[64] = {};  // zig-zag index of 8 * row + column
  int32_t sumU[8] = {}, sumV[8] = {};
  int32_t pred[4] = {};
  int32_t adv_pred[7] = {};
  int32_t blockW[10] = {}, blockN[10] = {}, last[10] = {};
  uint8_t ZeroCount[4][64] = {};
  uint8_t nBlocks[4] = {};
  THuffmanState Huff;
  TCoefficientContext Neighbours;
  uint32_t frameId = 0;
  uint32_t MCUPos = 0, comp = 0, dc = 0, bufPos = 0, hbCount = 0, coef = 0, hc = 0, hc2 = 0;
  uint32_t ssum = 0, ssum1 = 0, ssum2 = 0, ssum3 = 0;
  uint32_t row = 0, column = 0;
  int32_t zX = 0, zY = 0;
  int32_t nCtxs = 0;
  int32_t RS = -1, RS1 = 0;
  uint16_t RSTInterval = 0, MCUCount = 0;
  uint8_t RSTx = 0xD0;
  bool Start = true;

 private:
  void SetUp(TJPEGImage& J);
  // Steps 4 to 9 of a bit's update; returns false where the block ends.
  bool Decode(const TGlobalInfo& Info, TJPEGImage& J);
  bool Coefficient(TJPEGImage& J, uint32_t zz, uint32_t b);
  void Predictions(const TJPEGImage& J);
  struct TContextList;
  void SetContexts(const TJPEGImage& J, uint32_t zz, uint32_t b);
  void SetAll(const TContextList& List, uint32_t Frame);
  uint32_t Q(const TJPEGImage& J, uint32_t b, uint32_t k) const { return J.QuantTable[J.QuantMap[b] & 3][k] + 1u; }
  uint8_t& C1(uint32_t i) { return cBuffer[i & 0x1FFFF]; }
  int32_t& C2(uint32_t i) { return cBuffer2[i & 0x1FFFF]; }
  void End() { fActive = false; }
};

}  // namespace tavo
