// SPDX-License-Identifier: MIT
// Panasonic raw model: per bit the current field of the group grows; completed pixels
// go to their place in the image ring; at chunk boundaries the pixels of the exchanged
// part are skipped, estimated or put back; at every field start and every four bits the
// six contexts are set again.
#include "filtermodels/RW2Model.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <initializer_list>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t Clip12(int32_t x) { return std::min(std::max(x, 0), 4095); }

// a clamped to the smallest ... largest of List.
inline int32_t ClampToList(int32_t a, std::initializer_list<int32_t> List) {
  return std::clamp(a, std::min(List), std::max(List));
}

// (v + 0x80000) shr max(ILog2(v) - c, 0): about c significant bits of v, with a marker.
inline uint32_t Keep(uint32_t v, int32_t c) {
  return (v + 0x80000u) >> std::max(static_cast<int32_t>(ILog2(v)) - c, 0);
}

}  // namespace

TRW2Model::TRW2Model(uint32_t Size, uint32_t /*Complexity*/, const TAllocHints& Hints)
    : ContextMap(Size, kContexts, Hints), Tables(Hints) {
  Reset();
}

uint64_t TRW2Model::MemoryNeeded(uint32_t Size) {
  return T4bitContextMap::MemoryNeeded(Size, kContexts) + TRawDecodeTables<TDecodedBlock>::Bytes();
}

void TRW2Model::Reset() {
  fActive = true;
  bCount = 0;
  PixelOffset = 0;
  Col = Row = 0;
  Pos = 0;
  WWW = WW = W = N = NW = NE = NEE = NN = NNE = NNEE = 0;
  p1 = WWp1 = Wp1 = NWp1 = Np1 = NEp1 = 0;
  p2 = WWp2 = Wp2 = NWp2 = Np2 = NEp2 = 0;
  p3 = Wp3 = NEp3 = 0;
  Tables.Zero();
  Block = {};
  SavedBlock = {};
  pBlocks = {};
  Ctx = {};
  Dirty = true;
  Walk.BlockStarts();
}

uint32_t TRW2Model::Predict(const TGlobalInfo& /*Info*/, TMixer& Mixer) {
  Walk.Guard();
  ContextMap.Predict(Mixer);
  // The weight sets see the usual pattern, whatever the record says.
  b1 = ((Row << 1) & 3) | (Col & 1);
  b2 = std::min((0x02010100u >> (8 * (3 - b1))) & 255, 2u);
  const uint32_t st = static_cast<uint32_t>(Block.State), bi = Block.BitIndex;
  const uint32_t w = std::min<uint32_t>(static_cast<uint32_t>(W), 4095);
  Mixer.SetContext(st * 4 + b1 + 16 * bi + 3, 260);
  const uint32_t unit = Width >= 32 ? Width >> 5 : 1;
  Mixer.SetContext(4 * bi + st + 32 * std::min<uint32_t>(Col / unit, 31), 1024);
  Mixer.SetContext(4 * bi + st + ((w & 0xF80) >> 2), 1024);
  return 256 * std::min(ILog2(bi), 3u) + 64 * b2 + 4 * (w >> 8) + st;
}

void TRW2Model::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& /*Ring*/) {
  if (!fActive) return;
  const uint32_t bit = Info.Bit;
  if (Dirty) {
    Width = static_cast<uint16_t>(Data.Width);
    b1 = 0;
    b2 = std::min(Data.RW2.CFAPattern >> 24, 2u);
    if (Data.Info2 != 0) {
      PixelOffset = ((Data.Info2 & 0x3FF0) * 14) >> 4;
      Place();
    }
    Dirty = false;
  }

  TBlock& B = Block;
  ++B.BitIndex;
  ++B.Total;
  B.Code = static_cast<uint16_t>(B.Code * 2 + bit);
  const uint32_t I = B.Index, c = I & 1;
  assert(I < 14);
  bool ends = false, complete = false, choose = false;
  switch (B.State) {
    case TState::MSB:
      if (B.BitIndex == 8) {
        B.NonZ[c] = B.Code;
        ends = true;
        // A zero first value has no low part, except in the last two pixels.
        if (B.Code != 0 || I > 11)
          B.State = TState::lsb;
        else
          complete = true;
      }
      break;
    case TState::lsb:
      if (B.BitIndex == 4) {
        B.Pred[c] = static_cast<int32_t>(B.NonZ[c] * 16 + B.Code);
        B.Decoded.Values[I % 14] = static_cast<uint16_t>(B.Pred[c]);
        ends = complete = true;
      }
      break;
    case TState::Shift:
      if (B.BitIndex == 2) {
        B.Shift = static_cast<uint8_t>(4 >> (3 - B.Code));
        B.Decoded.Shifts[((I - 2) / 3) & 3] = B.Shift;
        ends = choose = true;
      }
      break;
    case TState::Delta:
      if (B.BitIndex == 8) {
        if (B.Code != 0) {
          int32_t e = B.Pred[c] - (128 << B.Shift);
          if (e < 0 || B.Shift == 4) e &= (1 << B.Shift) - 1;
          B.Pred[c] = e + (B.Code << B.Shift);
        }
        B.Decoded.Values[I % 14] = static_cast<uint16_t>(B.Pred[c]);
        ends = complete = true;
      }
      break;
  }
  if (complete) {
    Pixel(PixelOffset) = B.Decoded.Values[I % 14];
    ++B.Index;
    ++PixelOffset;
    Place();
    choose = true;
  }
  const TState ended = B.State;
  if (ends) {
    B.pCode = B.Code;
    B.Code = 0;
    B.BitIndex = 0;
  }
  if (choose) {
    if (B.Index >= 14) {  // the group is finished
      pBlocks[Row & 1] = B;
      Tables.Column(Col / 14u) = B.Decoded;
      B = {};
    } else if (ended == TState::Shift || B.Index % 3 != 2) {
      B.State = B.NonZ[B.Index & 1] < 1 ? TState::MSB : TState::Delta;
    } else {
      B.State = TState::Shift;
    }
  }
  if (Info.BitCount == 8) ChunkStep(Data);

  ++bCount;
  if (bCount == 4 || Block.BitIndex == 0) bCount = 0;
  Walk.Guard();
  ContextMap.Update(bCount, bit);
  if (bCount != 0) return;

  b1 = ((Row << 1) & 3) | (Col & 1);
  b2 = std::min((Data.RW2.CFAPattern >> (8 * (3 - b1))) & 255, 2u);
  const uint32_t st = static_cast<uint32_t>(Block.State);
  id = Block.BitIndex * 4u + st + 32 * b1;
  id2 = Block.BitIndex * 4u + st + 32 * b2;
  if (Block.BitIndex == 0) FetchNeighbours();
  SetContexts();
  Walk.ContextsSet();
}

void TRW2Model::ChunkStep(const TParseData& Data) {
  ++Pos;
  const uint32_t F = Data.Info2;
  if (F == 0) return;
  // Each chunk holds its second part first: the group cut at the exchange is set aside
  // and resumed where the chunk's first part ends. Row and Col follow at the next pixel.
  const uint64_t r = Pos % kChunk, split = F & 15;
  if (r == split) {
    PixelOffset += 14 - Block.Index;
    SavedBlock = Block;
    Block = {};
  } else if (F <= kChunk && r == kChunk - F) {  // a layout past the chunk has no such point
    PixelOffset -= 14336;
  } else if (r == kChunk - split) {
    Block = SavedBlock;
    PixelOffset += Block.Index;
  } else if (r == 0) {
    // The pixels the exchange skipped are estimated from the rows above.
    const uint32_t w2 = 2u * Width, w4 = 4u * Width;
    for (uint32_t i = PixelOffset, end = PixelOffset + 14322; i != end; ++i)
      Pixel(i) = static_cast<uint16_t>((2 * Pixel(i - w2) + Pixel(i - w2 + 2) + Pixel(i - w4) + 2) / 4);
    PixelOffset += 14322;
  }
}

void TRW2Model::FetchNeighbours() {
  const TBlock& B = Block;
  const uint32_t I = B.Index;
  assert(I < 14);
  const auto& V = B.Decoded.Values;
  const uint32_t Wd = Width;
  W = I > 1 ? B.Pred[I & 1] : Back(2);
  WW = I > 3 ? V[(I - 4) % 14] : Back(4);
  WWW = I > 5 ? V[(I - 6) % 14] : Back(6);
  N = Back(2 * Wd);
  NW = Back(2 * Wd + 2);
  NE = Back(2 * Wd - 2);
  NEE = Back(2 * Wd - 4);
  NN = Back(4 * Wd);
  NNE = Back(4 * Wd - 2);
  NNEE = Back(4 * Wd - 4);
  p1 = I > 0 ? V[(I - 1) % 14] : Back(1);
  Wp1 = I > 2 ? V[(I - 3) % 14] : Back(3);
  WWp1 = Back(5);
  NWp1 = Back(2 * Wd + 3);
  Np1 = Back(2 * Wd + 1);
  NEp1 = Back(2 * Wd - 1);
  p2 = Back(Wd - 1);
  Wp2 = Back(Wd + 1);
  WWp2 = Back(Wd + 3);
  NWp2 = Back(3 * Wd + 1);
  Np2 = Back(3 * Wd - 1);
  NEp2 = Back(3 * Wd - 3);
  p3 = Back(Wd);
  Wp3 = Back(Wd + 2);
  NEp3 = Back(3 * Wd - 2);

  auto& c = Ctx[b2];
  c[0] = static_cast<uint16_t>(Clip12(rawpred::Gradient(W, WW, N, NW, NE, NN, NNE)));
  c[1] = static_cast<uint16_t>(rawpred::Median(W, N, NW, Clip12));
  c[2] = static_cast<uint16_t>(ClampToList(W + NE - N, {W, N, NE}));
}

void TRW2Model::SetContexts() {
  const TBlock& B = Block;
  const int32_t S = B.Shift;
  const uint32_t C = B.Code;
  const bool delta = B.State == TState::Delta;
  // During a difference field: the part of the new value the bits so far give.
  int32_t k = 0;
  if (delta) {
    int32_t e = B.Pred[B.Index & 1] - (128 << S);
    if (e < 0 || S == 4) e &= (1 << S) - 1;
    k = e + static_cast<int32_t>(C << std::max(S - B.BitIndex + 8, 0));
  }
  auto R1 = [&](int32_t a, int32_t c) { return Keep(U(Clip12(delta ? a - k : a)), c); };
  auto R2 = [&](int32_t a, int32_t c, std::initializer_list<int32_t> List) {
    return Keep(U(ClampToList(a, List) - (delta ? k : 0)) & 0xFFFF, c);
  };
  if (Seen) [[unlikely]]
    Seen->Contexts.assign(kContexts, 0);
  auto H = [this](uint32_t n, uint32_t h) {
    if (Seen) [[unlikely]]
      Seen->Contexts[n] = h;
    ContextMap.SetContext(h);
  };
  const std::initializer_list<int32_t> List7 = {W, WW, WWW, NW, N, NE, NEE};
  const std::initializer_list<int32_t> List4 = {W, NW, N, NE};
  const uint32_t Wd = Width;

  H(0, Hash(R1(N + p1 - Np1, 2 - S), R1(p2, 2 - S), id2 * 256 + C, R1(N, 2 - S)));
  H(1, Hash(U(S) * 256 + C, id, (U(W) + 0x80000u) >> std::max(static_cast<int32_t>(ILog2(U(W))) + S - 4, 0),
            (U(p1) + 0x80000u) >> std::max(static_cast<int32_t>(ILog2(U(p1))) + S - 4, 0)));
  const uint32_t slopes =
      ((ILog2(U(std::abs(Wp2 - W))) & 14) | (W < Wp2)) + 16 * ((ILog2(U(std::abs(Wp1 - W))) & 14) | (W < Wp1));
  H(2, Hash(R2(W + p2 - Wp2, 3 - S, List7), R2(W + p1 - Wp1, 3 - S, List7), slopes, id));
  H(3, Hash(R2(N + p2 - Np2, 3 - S, List4), R2(NW + p1 - NWp1, 3 - S, List4), R1(WW, 2 - S),
            (ILog2(B.NonZ[B.Index & 1]) << 5) | (id & 31)));
  H(4, Hash(Col / std::max(Wd / 64, 1u), U(S) * 256 + C, id2, U(W) / 32));
  uint32_t ratio = 0;
  if (W != p3) ratio = (p3 < W) * 16 | ILog2(U(std::min(W, p3) / std::max(std::abs(W - p3), 1) + 1));
  H(5, Hash(id, ratio, R2(W + p3 - Wp3, 2 - S, List7), R2(NE + p3 - NEp3, 2 - S, List7)));
}

}  // namespace tavo
