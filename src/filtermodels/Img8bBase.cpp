// SPDX-License-Identifier: MIT
// Shared per-bit and per-byte steps of the 8-bit image models.
#include "filtermodels/Img8bBase.h"

#include <algorithm>
#include <cassert>

namespace tavo {

TImg8bBase::TImg8bBase(uint32_t Size, uint32_t NumContexts, uint32_t Complexity, const TAllocHints& Hints)
    : ContextMap(Size, NumContexts, 0, Hints), Complex(Complexity) {
  assert(Complexity <= 1);
  Image.Thresholds[0] = 80;
  Image.Thresholds[1] = 32;
  Image.Thresholds[2] = 8;
  Image.Thresholds[3] = 255;
  InitImageContext(Image, 127);
  // Width and Height stay at 0x7FFFFFFF until LearnBit copies the block's values on its first bit,
  // so any column fraction taken before then, such as Col / (Width / 16), is 0.
  Width = Height = 0x7FFFFFFF;
}

void TImg8bBase::ResetImage() {
  InitImageContext(Image, 127);
  Col = Row = 0;
  Width = Height = 0x7FFFFFFF;
  Padding = 0;
}

void TImg8bBase::PredictMaps(TMixer& Mixer) {
  ContextMap.Predict(Mixer, 0);
  for (auto& m : Maps) m.Predict(Mixer);
}

bool TImg8bBase::LearnBit(const TGlobalInfo& Info, const TParseData& Data) {
  ContextMap.Update(Info);
  for (auto& m : Maps) {
    m.Update(Info, 1023);
    // Both cells the bit after next may use share one cache line.
    hashing::PrefetchLine(m.Table + m.Context + ((Info.c0 * 2) & 255));
  }
  // These are copied on every bit, so they always come from the record of the block being coded.
  Width = Data.Width;
  Height = Data.Height;
  return Info.BitCount == 8;
}

uint32_t TImg8bBase::AdvanceByte(const TGlobalInfo& Info, const TParseData& Data, const TRingBuffer& Ring) {
  assert(Data.Info >= 1 && "the filter codes no image with a stride of 0");
  // S is clamped to 1 so the modulo below never divides by zero when assertions are off.
  const uint32_t S = std::max(Data.Info, 1u);
  UpdateImageContext(Image, Ring.ReadBack(1), Ring.ReadBack(S - 2), Ring.ReadBack(2 * S - 2), Ring.ReadBack(3 * S));
  const uint32_t a = (Info.Position - Data.Offset) % S;  // the next byte's place in its row
  Col = a != 0 ? Col + 1 : 0;
  if (Col == 0) ++Row;
  // For example, Width 10 with stride 12 makes places 10 and 11 padding, while a stride equal to
  // the width never pads.
  Padding = Data.Width < S && a >= Data.Width ? 1 : 0;
  return S;
}

void TImg8bBase::SetHashedContexts(const uint32_t* Contexts, uint32_t Count) {
  // Every slot is requested before any is set, so their memory fetches overlap.
  for (uint32_t i = 0; i < Count; ++i) ContextMap.PrefetchContext(Contexts[i], i);
  for (uint32_t i = 0; i < Count; ++i) ContextMap.SetContext(Contexts[i]);
}

}  // namespace tavo
