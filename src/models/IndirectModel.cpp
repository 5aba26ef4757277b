// SPDX-License-Identifier: MIT
#include "models/IndirectModel.h"

namespace tavo {

namespace {
// Odd complexities use nine contexts and even ones five. The constructor and MemoryNeeded share
// this count so the two stay equal.
uint32_t Contexts(uint32_t Complexity) { return (Complexity & 1) ? 9 : 5; }
}  // namespace

TIndirectModel::TIndirectModel(uint32_t Size, uint32_t Complexity) : Complex(Complexity & 1) {
  CreateMap(Size, Contexts(Complexity), Complexity >= 2);
}

uint64_t TIndirectModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return ContextMapBytes(Size, Contexts(Complexity), Complexity >= 2);
}

void TIndirectModel::Update(const TGlobalInfo& Info, TRingBuffer& /*Ring*/) {
  ContextMap->Update(Info);
  if (Info.BitCount != 8) return;
  const uint32_t c4 = Info.c4;
  const uint32_t c = c4 & 0xFF, b2 = (c4 >> 8) & 0xFF, b3 = (c4 >> 16) & 0xFF, b4 = c4 >> 24;
  const uint32_t b5 = Info.c8 & 0xFF;

  // First learn what followed the older contexts, then read what the new ones predict.
  T1[b2] = (T1[b2] << 8) | c;
  uint16_t& t2 = T2[256 * b3 + b2];
  t2 = static_cast<uint16_t>((t2 << 8) | c);
  uint16_t& t3 = T3[256 * b4 + b2];
  t3 = static_cast<uint16_t>((t3 << 8) | c);
  T4[256 * b5 + b2] = static_cast<uint8_t>(c);

  const uint32_t h1 = T1[c], h2 = T2[256 * b2 + c], h3 = T3[256 * b3 + c], h4 = T4[256 * b4 + c];
  // These flags record whether the order-1 and order-2 histories, and the order-2 and sparse ones,
  // last saw the same next byte.
  const uint32_t e12 = (h1 & 0xFF) == (h2 & 0xFF) ? 1 : 0;
  const uint32_t e32 = (h3 & 0xFF) == (h2 & 0xFF) ? 1 : 0;

  TBaseMap& m = *ContextMap;
  m.SetContext(h2);
  m.SetContext(h1 & 0xFFFFFF);
  m.SetContext(h3);
  m.SetContext(c + 256 * (h1 & 0xFF) + 65536 * e12);
  m.SetContext((c4 & 0x1F1F) + 65536 * (h2 & 0xFF) + (1u << 24) * (2 * e32 + e12));
  // Complexity bit 0 adds these four contexts.
  if (!Complex) return;
  m.SetContext((h2 & 0xFF) + 256 * (c4 & 0xFCC0));
  m.SetContext(h4 + 256 * ((256 * b4 + c) & 0xE0E0));
  m.SetContext((h3 & 0xFF) + 256 * ((256 * b3 + c) & 0xFFC0));
  m.SetContext(256 * (h1 & 0xFF));
}

}  // namespace tavo
