// SPDX-License-Identifier: MIT
// 1-bit image block model: the pixel rows above are shifted in from the block ring bit
// by bit, and every context is recomputed after every bit.
#include "filtermodels/Img1bModel.h"

#include <algorithm>
#include <cassert>

#include "modelling/Mixer.h"
#include "modelling/StateTable.h"

namespace tavo {

TImg1bModel::TImg1bModel(uint32_t Complexity, const TAllocHints& Hints)
    : StateTable(kStates, Hints), States(StateTable.Data()), Complex(Complexity) {
  // ContextCount depends on Complex being 0 or 1: 14 contexts when simple, 23 when complex.
  assert(Complexity <= 1);
  Maps.resize(ContextCount());
  Contexts.resize(ContextCount());
  Reset();
}

uint64_t TImg1bModel::MemoryNeeded(uint32_t Complexity) {
  // One state byte per table entry, plus a map and a 32-bit context for each context in use.
  return kStates + (Complexity ? kContexts : 14) * (sizeof(TStateMap8b) + sizeof(uint32_t));
}

void TImg1bModel::Reset() {
  Row = {};
  Ctx = 0;
}

uint32_t TImg1bModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  for (uint32_t i = 0; i < ContextCount(); ++i) Mixer.Add(Maps[i].Prob1(States[Contexts[i]]));
  const uint32_t r1 = Row[1];
  // c0 holds at most 255, so 2 * c0 + Padding stays below the 512 weight sets, as do the two 8-bit
  // windows of the row above.
  Mixer.SetContext(2 * Info.c0 + Padding, 512);
  Mixer.SetContext(2 * ((r1 >> 1) & 0xFF) + Padding, 512);
  Mixer.SetContext(2 * ((r1 >> 8) & 0xFF) + Padding, 512);
  return Ctx;
}

void TImg1bModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  assert(Data.Info >= 1 && "the filter codes no image with a stride of 0");
  // The floor of 1 keeps the modulo and division below defined when assertions are off.
  const uint32_t S = std::max(Data.Info, 1u);
  const uint32_t k = Info.BitCount, bit = Info.Bit;
  const uint32_t rel = Info.Position - Data.Offset;
  Padding = 0;
  if (uint64_t{Data.Width} < 8 * uint64_t{S})
    Padding = 8 * uint64_t{(rel - (k == 8 ? 1 : 0)) % S} + k - 1 >= Data.Width ? 1 : 0;
  Line = rel / S;
  for (uint32_t i = 0; i < ContextCount(); ++i) {
    // Maps and states advance before the contexts change, because they must use the slots that
    // predicted this bit.
    Maps[i].Update(bit);
    States[Contexts[i]] = NextState(States[Contexts[i]], bit);
  }
  Row[0] = 2 * Row[0] + bit;
  for (uint32_t n = 1; n <= 3; ++n) {
    // While the byte is open the rows above are read one byte to the right of it; once
    // it has entered the ring the same byte lies one position further back.
    const uint32_t q = Ring.ReadBack(k < 8 ? n * S - 1 : n * S);
    Row[n] = 2 * Row[n] + ((q >> (8 - k)) & 1);
  }
  const uint32_t r0 = Row[0], r1 = Row[1], r2 = Row[2], r3 = Row[3];
  const uint32_t last = ContextCount() - 1;
  // 0x400000 is the table's last index, one state shared by every block. When simple, last is 13,
  // and the early return below leaves it there.
  Contexts[last] = 0x400000;
  // Ctx packs the pixel before the last, three, three and one pixels from the rows above, Padding
  // and the bit, so it is at most 1023.
  Ctx = 4 * (((r0 >> 1) & 1) | ((r1 >> 5) & 0xE) | ((r2 >> 2) & 0x70) | (r3 & 0x80)) + 2 * Padding + bit;
  uint32_t* C = Contexts.data();
  // Each layout's high tag keeps it below the next tag, for example C[20] reaches at most
  // 0x2FFFFF, so no two layouts share a slot and all stay below 0x400000.
  C[0] = (r0 & 7) | ((r1 >> 4) & 0x38) | ((r2 >> 1) & 0xC0);
  C[1] = 0x100 | (r0 & 3) | ((r1 >> 6) & 0xC) | ((r2 >> 4) & 0x30) | ((r3 >> 2) & 0xC0);
  C[2] = 0x200 | bit | ((2 * r0) & 4) | ((r1 >> 1) & 0xF0) | ((r2 >> 3) & 0xA);
  C[3] = 0x300 + (r0 & 0xFF);
  C[4] = 0x400 | bit | ((r1 >> 4) & 0xE) | ((r2 >> 1) & 0x70) | ((4 * r3) & 0x380);
  C[5] = 0x800 | (r0 & 0xF) | ((r1 >> 2) & 0x3F0);
  C[6] = 0xC00 | bit | ((4 * r1) & 0x3E0) | ((r2 >> 2) & 0x1E);
  C[7] = 0x1000 | (r0 & 3) | ((r1 >> 4) & 0x2C) | ((r2 >> 2) & 0xD0) | ((4 * r3) & 0xF00);
  C[8] = 0x2000 | (r0 & 7) | ((r1 >> 1) & 0x3F8) | ((r2 & 0x60) << 5);
  C[9] = 0x3000 | bit | ((r1 >> 2) & 0x34C) | ((r1 >> 7) & 2) | (r2 & 0xCB0);
  C[10] = 0x4000 | (r0 & 0x1F) | ((r1 >> 2) & 0x3E0) | ((8 * r2) & 0x3C00);
  C[11] = 0x8000 | (r0 & 1) | ((r1 >> 2) & 0x7E) | ((r2 & 0xF8) << 4) | ((r3 & 0x60) << 7);
  C[12] = 0xC000 | (r0 & 3) | ((r1 >> 4) & 0x3C) | (r2 & 0x3C0) | ((r3 & 0x3C0) << 4);
  if (!Complex) return;
  C[13] = 0x10000 | (r0 & 3) | ((r1 >> 2) & 0x7C) | ((8 * r2) & 0xF80) | ((r3 & 0xF0) << 8);
  C[14] = 0x20000 | (r0 & 7) | ((r1 >> 2) & 0x1F8) | ((8 * r2) & 0x1E00) | ((r3 & 0x380) << 6);
  C[15] = 0x30000 | (r0 & 0x1F) | ((r1 >> 2) & 0x7E0) | ((4 * r2) & 0x3800) | ((r3 & 0xC00) << 4);
  C[16] = 0x40000 | (r0 & 7) | ((r1 >> 2) & 0xF8) | ((8 * r2) & 0x1F00) | ((r3 & 0x3E0) << 8);
  C[17] = 0x80000 | (r0 & 1) | ((r1 >> 1) & 0xFE) | ((r2 & 0xFC) << 6) | ((r3 & 0x78) << 11);
  C[18] = 0xC0000 | (r0 & 0xF) | ((r1 >> 3) & 0x3F0) | ((4 * r2) & 0x7C00) | ((r3 & 0x1C00) << 5);
  C[19] = 0x100000 | (r0 & 7) | ((r1 >> 2) & 0x1F8) | ((r2 & 0x7E0) << 4) | ((r3 & 0x3E0) << 10);
  C[20] = 0x200000 | (r0 & 1) | (r1 & 0x1FE) | ((r2 & 0xFE) << 8) | ((r3 & 0xF0) << 12);
  C[21] = 0x300000 | (r0 & 0xF) | ((r1 >> 3) & 0x3F0) | ((4 * r2) & 0xFC00) | ((r3 & 0x3C00) << 6);
}

}  // namespace tavo
