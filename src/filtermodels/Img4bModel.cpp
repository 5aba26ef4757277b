// SPDX-License-Identifier: MIT
// 4-bit image block model: per bit the nibble's slots are walked, per nibble the window
// moves one pixel and every context is looked up again.
#include "filtermodels/Img4bModel.h"

#include <algorithm>
#include <cassert>

#include "modelling/Mixer.h"
#include "modelling/StateTable.h"

namespace tavo {

TImg4bModel::TImg4bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : Table(uint64_t{1} << Size, Hints), Complex(Complexity) {
  assert(Complexity <= 1);
  Image.Thresholds[0] = 5;
  Image.Thresholds[1] = 2;
  Image.Thresholds[2] = 1;
  Image.Thresholds[3] = 15;
  InitImageContext(Image, 7);
  Maps.resize(ContextCount());
  BH.resize(ContextCount());
  for (uint32_t i = 0; i < ContextCount(); ++i) BH[i] = Table.Find(i * 1337);
}

uint64_t TImg4bModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return THashTable::MemoryNeeded(uint64_t{1} << Size) + (Complexity ? kContexts : 9) * sizeof(TStateMap8b);
}

void TImg4bModel::Reset() {
  InitImageContext(Image, 7);
  Run = 0;
  prvColor = 0;
  px = 1;
}

uint32_t TImg4bModel::Predict(const TGlobalInfo& /*Info*/, TMixer& Mixer) {
  for (uint32_t i = 0; i < ContextCount(); ++i) Mixer.Add(Maps[i].Prob1(*BH[i]));
  const uint32_t N = Image.N, W = Image.W;
  // Positions are scaled in 64 bits and capped, so that a stride of any size (or one
  // that disagrees with the block record) keeps each selection inside its range.
  const uint64_t f = std::max(fWidth, 1u), col = Col;
  const uint32_t a = std::min(ILog2(fWidth), 16u), b = std::min(ILog2(fWidth), 8u);
  const uint32_t pa = static_cast<uint32_t>(std::min<uint64_t>(a * col / f, 15));
  const uint32_t pb = static_cast<uint32_t>(std::min<uint64_t>(b * col / f, 7));
  Mixer.SetContext(2 * N + Padding, 32);
  Mixer.SetContext(32 * px + 2 * pa + Padding, 512);
  Mixer.SetContext(2 * pb + Padding, 512);
  return 128 * std::min(ILog2(Run + 1), 7u) +
         PackBits(Image.NW < N, Image.NN < N, Image.WW < W, W < N, Image.NE < W, W == N, false);
}

void TImg4bModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  const uint32_t bit = Info.Bit;
  for (uint32_t i = 0; i < ContextCount(); ++i) {
    *BH[i] = NextState(*BH[i], bit);
    Maps[i].Update(bit);
  }
  const uint32_t bc = Info.BitCount;
  if (bc == 4 || bc == 8) {
    SetContexts(Info, Data, Ring);
    return;
  }
  px = 2 * px + bit;
  // Nodes of a slot: 0 for the nibble's first bit, 1..2 for its second, 3..6 for its
  // third, 7..14 for its fourth.
  const uint32_t step = (bit + 1) << ((bc & 3) - 1);
  for (uint32_t i = 0; i < ContextCount(); ++i) BH[i] += step;
}

void TImg4bModel::SetContexts(const TGlobalInfo& Info, const TParseData& Data, TRingBuffer& Ring) {
  assert(Data.Info >= 1 && "the filter codes no image with a stride of 0");
  const uint32_t S = std::max(Data.Info, 1u);
  const bool high = Info.BitCount == 4;
  const uint32_t rel = Info.Position - Data.Offset;
  px = 1;
  Padding = 0;
  if (uint64_t{Data.Width} < 2 * uint64_t{S}) Padding = 2 * uint64_t{rel % S} + (high ? 1 : 0) >= Data.Width ? 1 : 0;
  Line = rel / S;
  Col = rel % S;
  Index = 0;
  if (Seen) [[unlikely]]
    Seen->Contexts.assign(kContexts, 0);
  if (high) {
    // The byte is not in the ring yet: its high nibble comes from c0.
    UpdateImageContext(Image, Info.c0 & 15, Ring.ReadBack(S - 1) & 15, Ring.ReadBack(2 * S - 1) & 15,
                       Ring.ReadBack(3 * S) & 15);
  } else {
    UpdateImageContext(Image, Ring.ReadBack(1) & 15, Ring.ReadBack(S - 1) >> 4, Ring.ReadBack(2 * S - 1) >> 4,
                       Ring.ReadBack(3 * S) >> 4);
  }
  const uint32_t W = Image.W, WW = Image.WW, N = Image.N, NN = Image.NN, NNN = Image.NNN, NW = Image.NW, NE = Image.NE,
                 NNE = Image.NNE, NEE = Image.NEE, NWW = Image.NWW, NNW = Image.NNW, NNWW = Image.NNWW,
                 NNEE = Image.NNEE;
  if (Col != 0 && W == WW) {
    Run = std::min(Run + 1, 4095u);
  } else {
    Run = 0;
    prvColor = WW;
  }
  const uint32_t p = 32 * Padding;
  AddContext(Hash(p, N, NE, W));
  AddContext(Hash(p + 1, NN, NNN, N));
  AddContext(Hash(p + 2, WW, W, NW));
  AddContext(Hash(p + 3, NE, NNE, NNEE));
  AddContext(Hash(p + 4, NEE, W));
  AddContext(Hash(p + 5, 16 * NW + W, 16 * NN + N, NE));
  AddContext(Hash(p + 6, 16 * NNWW + NW, 16 * NNW + N, 16 * NWW + W));
  AddContext(Hash(p + 7, 16 * NWW + WW, N, NEE));
  AddContext(Hash(p + 8, N, std::min(Col / 8, 4095u)));
  if (!Complex) return;
  AddContext(Hash(p + 9, W, std::min(Col / 4, 8191u)));
  AddContext(Hash(p + 10, NE, NW, std::min(Col / 16, 511u)));
  AddContext(Hash(p + 11, std::min(Col / 32, 511u), 16 * ILog2(Run + 1) + W, 16 * NEE + WW));
  AddContext(Hash(p + 12, NE, std::min((Col + Line) / 32, 1023u)));
  AddContext(Hash(p + 13, N, NN, Col / std::max(1u, S / 8)));
  AddContext(Hash(p + 14, W, std::min(Run, 3u), prvColor));
  AddContext(Hash(p + 15, 16 * NNE + NE, 16 * NN + N, 16 * NNEE + NEE));
  AddContext(Hash(p + 16, N));
  AddContext(Hash(p + 17, WW, NN));
}

}  // namespace tavo
