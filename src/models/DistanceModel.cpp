// SPDX-License-Identifier: MIT
#include "models/DistanceModel.h"

#include <algorithm>

namespace tavo {

TDistanceModel::TDistanceModel(uint32_t Size, bool Slow) { CreateMap(Size, 4, Slow); }

uint64_t TDistanceModel::MemoryNeeded(uint32_t Size, bool Slow) { return ContextMapBytes(Size, 4, Slow); }

void TDistanceModel::Update(const TGlobalInfo& Info, TRingBuffer& /*Ring*/) {
  ContextMap->Update(Info);
  if (Info.BitCount != 8) return;
  const uint32_t c4 = Info.c4;
  const uint32_t c = c4 & 0xFF;
  // FF ends a line here (checked before the high-byte test).
  if (c == 10 || c == 13 || c == 0xFF)
    posNL = Info.Position;
  else if (c >= 128)
    pos00 = Info.Position;
  else if (c >= 'A' && c <= 'Z')
    posUpper = Info.Position;

  const uint32_t w = (c & 0x7F) + 128 * ((c4 >> 8) & 0x7F) + 16384 * ((c4 >> 21) & 3);
  // Differences wrap like positions; the distance is capped.
  auto D = [&Info](uint32_t x) { return std::min(Info.Position - x, 2047u); };
  TBaseMap& m = *ContextMap;
  m.SetContext(65536 * D(posNL) + (c4 & 0xFFFF));
  m.SetContext(65536 * D(Info.PosOf[32]) + w);
  m.SetContext(65536 * D(posUpper) + w);
  m.SetContext(65536 * D(pos00) + w);
}

}  // namespace tavo
