// SPDX-License-Identifier: MIT
// Hash tables that hold the bit histories of the context maps, and the context hash.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/ZeroedTable.h"
#include "modelling/Numeric.h"

namespace tavo {

// Folds up to four values into one context; products wrap modulo 2^32.
inline uint32_t Hash(uint32_t a, uint32_t b, uint32_t c = 0xFFFFFFFF, uint32_t d = 0xFFFFFFFF) {
  return (a * 12345791u) ^ (b * 23457891u) ^ (c * 30005491u) ^ (d * 11000249u);
}

namespace hashing {
// Scrambles a context; the top byte serves as checksum, the low bits as position.
inline uint32_t Scramble(uint32_t i) { return ByteSwap32(i * 123456791u) * 234567891u; }

inline void PrefetchLine(const void* p) { __builtin_prefetch(p, 1, 3); }

// The least valuable of three candidate slots, judged by their first data byte; the
// first candidate loses every tie it is part of, a tie of the other two goes to s2.
inline uint8_t* Victim(uint8_t* s0, uint8_t* s1, uint8_t* s2) {
  const uint8_t d0 = s0[1], d1 = s1[1], d2 = s2[1];
  if (d0 <= d1 && d0 <= d2) return s0;
  if (d0 <= d1) return s2;
  if (d1 < d2) return s1;
  return s2;
}

// Probes the slots at s, s ^ SlotBytes and s ^ 2 SlotBytes for the checksum; on a miss
// the victim is cleared and claimed. Returns the slot's data bytes.
template <uint32_t SlotBytes>
inline uint8_t* FindInGroup(uint8_t* pB, uint64_t s, uint8_t Check) {
  uint8_t* s0 = pB + s;
  uint8_t* s1 = pB + (s ^ SlotBytes);
  uint8_t* s2 = pB + (s ^ (2 * SlotBytes));
  if (s0[0] == Check) return s0 + 1;
  if (s1[0] == Check) return s1 + 1;
  if (s2[0] == Check) return s2 + 1;
  uint8_t* Slot = Victim(s0, s1, s2);
  std::memset(Slot, 0, SlotBytes);
  Slot[0] = Check;
  return Slot + 1;
}
}  // namespace hashing

// 16-byte slots: checksum byte + 15 data bytes (the bit tree of one nibble). The three
// candidates of a context share one 64-byte group, so a lookup costs one cache line.
class THashTable {
 public:
  explicit THashTable(uint64_t SizeBytes, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint64_t SizeBytes);

  uint8_t* Find(uint32_t i) {
    const uint32_t h = hashing::Scramble(i);
    // The offset is computed in 32 bits: tables of 4 GiB or more are not fully used.
    return hashing::FindInGroup<16>(pB, (h * 16u) & Mask, static_cast<uint8_t>(h >> 24));
  }
  void Prefetch(uint32_t i) const { hashing::PrefetchLine(pB + ((hashing::Scramble(i) * 16u) & Mask)); }
  void Reset() { Root.Zero(); }

  uint64_t Mask = 0;
  TZeroedTable Root;
  uint8_t* pB = nullptr;
};

// 8-byte slots: checksum byte + 7 data bytes. The caller's value is already a hash.
class THashTable8b {
 public:
  explicit THashTable8b(uint64_t SizeBytes, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint64_t SizeBytes);

  uint8_t* Find(uint32_t i) { return hashing::FindInGroup<8>(pB, (i * 8u) & Mask, static_cast<uint8_t>(i >> 24)); }
  void Prefetch(uint32_t i) const { hashing::PrefetchLine(pB + ((i * 8u) & Mask)); }
  void Reset() { Root.Zero(); }

  uint64_t Mask = 0;
  TZeroedTable Root;
  uint8_t* pB = nullptr;
};

// Header words of a TSlowHashTable bucket. W0: bit 31 full flag, bits 24..30 the LSB bit
// of slots 0..6, then 5-bit tags of slots 0..3 from bit 19 down, and the high four bits
// of slot 4's tag in bits 0..3. W1: bit 31 the low bit of slot 4's tag, tags of slots 5
// and 6 at bits 26 and 21, and in bits 0..20 the recency list (entry k at bit 18 - 3k,
// slot number + 1, 0 = unused; entry 0 is the most recent).
namespace slowbucket {
constexpr uint32_t Slots = 7;
constexpr uint32_t DataOffset = 15;  // after W0, W1 and seven checksum bytes
constexpr uint32_t SlotBytes = 7;

inline bool Full(uint32_t W0) { return (W0 >> 31) != 0; }
inline void SetFull(uint32_t& W0) { W0 |= 0x80000000u; }

inline uint32_t Lsb(uint32_t W0, uint32_t j) { return (W0 >> (24 + j)) & 1; }
inline void SetLsb(uint32_t& W0, uint32_t j, uint32_t Bit) { W0 = (W0 & ~(1u << (24 + j))) | ((Bit & 1) << (24 + j)); }

inline uint32_t Tag(uint32_t W0, uint32_t W1, uint32_t j) {
  if (j < 4) return (W0 >> (19 - 5 * j)) & 31;
  if (j == 4) return ((W0 & 15) << 1) | (W1 >> 31);
  return (W1 >> (26 - 5 * (j - 5))) & 31;
}
inline void SetTag(uint32_t& W0, uint32_t& W1, uint32_t j, uint32_t Value) {
  Value &= 31;
  if (j < 4) {
    const uint32_t Shift = 19 - 5 * j;
    W0 = (W0 & ~(31u << Shift)) | (Value << Shift);
  } else if (j == 4) {
    W0 = (W0 & ~15u) | (Value >> 1);
    W1 = (W1 & 0x7FFFFFFFu) | ((Value & 1) << 31);
  } else {
    const uint32_t Shift = 26 - 5 * (j - 5);
    W1 = (W1 & ~(31u << Shift)) | (Value << Shift);
  }
}

inline uint32_t Recent(uint32_t W1, uint32_t k) { return (W1 >> (18 - 3 * k)) & 7; }
inline void SetRecent(uint32_t& W1, uint32_t k, uint32_t Entry) {
  const uint32_t Shift = 18 - 3 * k;
  W1 = (W1 & ~(7u << Shift)) | ((Entry & 7) << Shift);
}
// Puts slot j in front; every entry moves one place back and the last one drops off.
inline void PushFront(uint32_t& W1, uint32_t j) {
  constexpr uint32_t List = 0x1FFFFF;
  W1 = (W1 & ~List) | ((j + 1) << 18) | ((W1 & List) >> 3);
}
// Moves the entry at position k to the front; entries 0..k-1 move one place back.
inline void MoveToFront(uint32_t& W1, uint32_t k) {
  if (k == 0) return;
  const uint32_t Entry = Recent(W1, k);
  const uint32_t Below = (1u << (18 - 3 * k)) - 1;  // entries after k stay
  const uint32_t Moved = (W1 >> 3) & 0x3FFFF & ~Below;
  W1 = (W1 & ~0x1FFFFFu) | (Entry << 18) | Moved | (W1 & Below);
}
inline uint32_t PositionOf(uint32_t W1, uint32_t j) {
  uint32_t k = 0;
  while (k < Slots - 1 && Recent(W1, k) != j + 1) ++k;
  return k;
}

// The whole header, unpacked; for inspection and tests.
struct THeader {
  bool Full = false;
  uint8_t Lsb[Slots] = {};
  uint8_t Tag[Slots] = {};
  uint8_t Recent[Slots] = {};
  bool operator==(const THeader&) const = default;
};
THeader Unpack(uint32_t W0, uint32_t W1);
void Pack(const THeader& H, uint32_t& W0, uint32_t& W1);
}  // namespace slowbucket

// 64-byte buckets of seven 7-byte slots in recency order. A slot matches on checksum,
// a 5-bit tag (the key's top bits) and an extra bit.
class TSlowHashTable {
 public:
  explicit TSlowHashTable(uint64_t SizeBytes, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint64_t SizeBytes);

  uint8_t* Find(uint64_t i, uint32_t LSB);
  void Prefetch(uint64_t i) const { hashing::PrefetchLine(Bucket(i)); }
  uint8_t* Bucket(uint64_t i) const {
    // 64-bit offset: tables may exceed 4 GiB.
    return pB + ((uint64_t{hashing::Scramble(static_cast<uint32_t>(i))} * 64) & Mask);
  }

  uint64_t nBuckets = 0;
  uint64_t Mask = 0;
  TZeroedTable Root;
  uint8_t* pB = nullptr;
};

}  // namespace tavo
