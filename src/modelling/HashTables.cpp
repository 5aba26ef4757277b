// SPDX-License-Identifier: MIT
#include "modelling/HashTables.h"

#include <algorithm>

namespace tavo {

namespace {
// Probes reach 64 bytes from a slot group's start, so no table is smaller than that.
uint64_t TableBytes(uint64_t SizeBytes) { return std::max<uint64_t>(SizeBytes, 64); }

// One slot more than any lookup reaches. A group map whose model starts a block part way
// through a group goes on stepping its pointers from where they stood: they can end up to
// a slot's data bytes less one past their slot, and past the last slot that lands here.
template <uint64_t SlotBytes>
uint64_t PaddedBytes(uint64_t SizeBytes) {
  return TableBytes(SizeBytes) + SlotBytes;
}
}  // namespace

THashTable::THashTable(uint64_t SizeBytes, const TAllocHints& Hints)
    : Mask(TableBytes(SizeBytes) - 16), Root(PaddedBytes<16>(SizeBytes), Hints), pB(Root.Data()) {}
uint64_t THashTable::MemoryNeeded(uint64_t SizeBytes) { return PaddedBytes<16>(SizeBytes); }

THashTable8b::THashTable8b(uint64_t SizeBytes, const TAllocHints& Hints)
    : Mask(TableBytes(SizeBytes) - 8), Root(PaddedBytes<8>(SizeBytes), Hints), pB(Root.Data()) {}
uint64_t THashTable8b::MemoryNeeded(uint64_t SizeBytes) { return PaddedBytes<8>(SizeBytes); }

TSlowHashTable::TSlowHashTable(uint64_t SizeBytes, const TAllocHints& Hints)
    : nBuckets(TableBytes(SizeBytes) / 64),
      Mask(TableBytes(SizeBytes) - 64),
      Root(TableBytes(SizeBytes), Hints),
      pB(Root.Data()) {}
uint64_t TSlowHashTable::MemoryNeeded(uint64_t SizeBytes) { return TableBytes(SizeBytes); }

namespace slowbucket {

THeader Unpack(uint32_t W0, uint32_t W1) {
  THeader H;
  H.Full = Full(W0);
  for (uint32_t j = 0; j < Slots; ++j) {
    H.Lsb[j] = static_cast<uint8_t>(Lsb(W0, j));
    H.Tag[j] = static_cast<uint8_t>(Tag(W0, W1, j));
    H.Recent[j] = static_cast<uint8_t>(Recent(W1, j));
  }
  return H;
}

void Pack(const THeader& H, uint32_t& W0, uint32_t& W1) {
  W0 = H.Full ? 0x80000000u : 0;
  W1 = 0;
  for (uint32_t j = 0; j < Slots; ++j) {
    SetLsb(W0, j, H.Lsb[j]);
    SetTag(W0, W1, j, H.Tag[j]);
    SetRecent(W1, j, H.Recent[j]);
  }
}

}  // namespace slowbucket

uint8_t* TSlowHashTable::Find(uint64_t i, uint32_t LSB) {
  using namespace slowbucket;
  const uint32_t h = hashing::Scramble(static_cast<uint32_t>(i));
  const uint8_t Check = static_cast<uint8_t>(h >> 24);
  // Callers hash 32-bit contexts, so the tag is their top five bits.
  const uint32_t KeyTag = static_cast<uint32_t>(i >> 27) & 31;
  LSB &= 1;
  uint8_t* B = pB + ((uint64_t{h} * 64) & Mask);
  uint8_t* Checks = B + 8;
  uint32_t W0, W1;
  std::memcpy(&W0, B, 4);
  std::memcpy(&W1, B + 4, 4);
  auto Data = [B](uint32_t j) { return B + DataOffset + SlotBytes * j; };
  auto Matches = [&](uint32_t j) { return Checks[j] == Check && Tag(W0, W1, j) == KeyTag && Lsb(W0, j) == LSB; };
  auto Take = [&](uint32_t j) {
    Checks[j] = Check;
    SetLsb(W0, j, LSB);
    SetTag(W0, W1, j, KeyTag);
    std::memcpy(B, &W0, 4);
    std::memcpy(B + 4, &W1, 4);
    return Data(j);
  };

  if (Full(W0)) {
    for (uint32_t j = 0; j < Slots; ++j) {
      if (Matches(j)) {
        MoveToFront(W1, PositionOf(W1, j));
        std::memcpy(B + 4, &W1, 4);
        return Data(j);
      }
    }
    // Only the three least recent slots may go; the older ones get a 4-point handicap per
    // step. Scores go negative, so they are compared signed.
    uint32_t VictimPos = 6;
    int32_t Best = INT32_MAX;
    for (uint32_t Pos = 6; Pos >= 4; --Pos) {
      const int32_t Score = int32_t{Data(Recent(W1, Pos) - 1)[0]} - 4 * static_cast<int32_t>(Pos);
      if (Score < Best) {
        Best = Score;
        VictimPos = Pos;
      }
    }
    const uint32_t v = Recent(W1, VictimPos) - 1;
    MoveToFront(W1, VictimPos);
    std::memset(Data(v), 0, SlotBytes);
    return Take(v);
  }

  uint32_t j = 0;
  for (; j < Slots && Recent(W1, j) != 0; ++j) {
    if (Matches(j)) {
      MoveToFront(W1, PositionOf(W1, j));
      std::memcpy(B + 4, &W1, 4);
      return Data(j);
    }
  }
  // Slots of a bucket that is not full are used in order, so j is the first free one.
  PushFront(W1, j);
  if (j == Slots - 1) SetFull(W0);
  return Take(j);
}

}  // namespace tavo
