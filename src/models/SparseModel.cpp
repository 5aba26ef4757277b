// SPDX-License-Identifier: MIT
#include "models/SparseModel.h"

namespace tavo {

namespace {
// The map gets 9 contexts when Complexity bit 0 is set (the four base ones plus the five in
// Update), else 4. The constructor and MemoryNeeded share this count, so the sizing matches what
// is allocated.
uint32_t Contexts(uint32_t Complexity) { return (Complexity & 1) ? 9 : 4; }
}  // namespace

TSparseModel::TSparseModel(uint32_t Size, uint32_t Complexity) : Complex(Complexity & 1) {
  CreateMap(Size, Contexts(Complexity), Complexity >= 2);
}

uint64_t TSparseModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return ContextMapBytes(Size, Contexts(Complexity), Complexity >= 2);
}

void TSparseModel::Update(const TGlobalInfo& Info, TRingBuffer& Ring) {
  ContextMap->Update(Info);
  // Contexts change only at byte boundaries. On the other bits only the map's own state moves.
  if (Info.BitCount != 8) return;
  const uint32_t c4 = Info.c4, c8 = Info.c8;
  TBaseMap& m = *ContextMap;
  m.SetContext((c4 & 0xE0E0E0C0u) | ((c8 >> 4) & 0x0E0E0E0E));
  m.SetContext(c4 & 0xFFC0FFC0u);
  m.SetContext((c4 >> 8) & 0xFFF0);
  m.SetContext(c4 & 0xF8FFE0);
  if (!Complex) return;
  // The byte names count back from the newest byte, which is the low byte of c4; c8 continues the
  // history past c4.
  const uint32_t b2 = (c4 >> 8) & 0xFF, b3 = (c4 >> 16) & 0xFF, b4 = c4 >> 24;
  const uint32_t b6 = (c8 >> 8) & 0xFF, b8 = c8 >> 24;
  m.SetContext(b2);
  m.SetContext(c4 & 0xF8F8F8);
  // Every fourth byte back (4, 8, 12, 16), for records with a four-byte stride.
  m.SetContext(b4 | b8 << 8 | uint32_t{Ring.ReadBack(12)} << 16 | uint32_t{Ring.ReadBack(16)} << 24);
  m.SetContext(b3 | b6 << 8);
  // Every second byte back, in an order of its own.
  m.SetContext(b6 | b2 << 8 | b8 << 16 | b4 << 24);
}

}  // namespace tavo
