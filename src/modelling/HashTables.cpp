// SPDX-License-Identifier: MIT
#include "modelling/HashTables.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace tavo {

namespace {
constexpr uint64_t kAlign = 64;
constexpr uint64_t kMapFrom = uint64_t{1} << 20;
// Probes reach 64 bytes from a slot group's start, so no table is smaller than that.
uint64_t TableBytes(uint64_t SizeBytes) { return std::max<uint64_t>(SizeBytes, kAlign); }

thread_local uint64_t tExpectedStreamSize = 0;

// A model makes a few lookups per byte at random places, so a stream of Bytes / 32768
// bytes already touches nearly every 4 KiB page of a table of Bytes: from there on, huge
// pages cost no extra memory and save most TLB misses. (Measured: 1.3 to 4 times faster
// on text from 30 KB up; a 1 KB file is faster too but would back the whole table.)
[[maybe_unused]] bool WantsHugePages(uint64_t Bytes) {
  return Bytes >= (uint64_t{2} << 20) && tExpectedStreamSize >= Bytes / 32768;
}
}  // namespace

void SetExpectedStreamSize(uint64_t Bytes) { tExpectedStreamSize = Bytes; }

TZeroedTable::TZeroedTable(uint64_t Bytes) : nBytes(Bytes) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer checks bounds only on heap blocks
  // The heap may recycle a block it must then clear; a private mapping is always fresh.
  if (Bytes >= kMapFrom) {
    void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (WantsHugePages(Bytes)) madvise(p, Bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
#endif
    pAllocation = p;
    pData = static_cast<uint8_t*>(p);
    fMapped = true;
    return;
  }
#endif
  pAllocation = std::calloc(Bytes + kAlign, 1);
  if (!pAllocation) throw std::bad_alloc();
  pData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pAllocation) + kAlign - 1) & ~uintptr_t{kAlign - 1});
}

TZeroedTable::~TZeroedTable() {
  if (fMapped)
    munmap(pAllocation, nBytes);
  else
    std::free(pAllocation);
}

void TZeroedTable::Zero() {
  // Dropping the pages of a mapping makes them read as zero again, and frees them.
  if (fMapped && madvise(pAllocation, nBytes, MADV_DONTNEED) == 0) return;
  std::memset(pData, 0, nBytes);
}

THashTable::THashTable(uint64_t SizeBytes)
    : Mask(TableBytes(SizeBytes) - 16), Root(TableBytes(SizeBytes)), pB(Root.Data()) {}

THashTable8b::THashTable8b(uint64_t SizeBytes)
    : Mask(TableBytes(SizeBytes) - 8), Root(TableBytes(SizeBytes)), pB(Root.Data()) {}

TSlowHashTable::TSlowHashTable(uint64_t SizeBytes)
    : nBuckets(TableBytes(SizeBytes) / 64),
      Mask(TableBytes(SizeBytes) - 64),
      Root(TableBytes(SizeBytes)),
      pB(Root.Data()) {}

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
