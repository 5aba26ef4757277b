// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "core/Error.h"
#include "core/Sanitizers.h"
#include "modelling/HashTables.h"

namespace {

using namespace tavo;

// Written out independently of the tables' own helper.
uint32_t ScrambleRef(uint32_t i) { return __builtin_bswap32(i * 123456791u) * 234567891u; }

// Reads four bytes with memcpy, so the pointer needs no alignment; the value is in host byte
// order, which is how bucket header words and the stored slot markers are read back.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// True when every byte in the n bytes from p is zero; n of 0 gives true.
bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The fixed values pin the hash so any change to it shows up; the last two cases check that
// passing 0xFFFFFFFF as the third or fourth argument gives the same value as leaving it out.
TEST(Hash, FoldsMissingArgumentsToConstants) {
  struct Case {
    uint32_t Got, Expected;
  };
  const Case Cases[] = {
      {Hash(0, 0), 0x016E014Au},
      {Hash(0, 0, 0), 0xFF582647u},
      {Hash(1, 2, 3, 4), 0x05B56D44u},
      {Hash(0xDEADBEEF, 7), 0x38D990AEu},
      {Hash(5, 6, 0xFFFFFFFF), Hash(5, 6)},
      {Hash(5, 6, 0xFFFFFFFF, 0xFFFFFFFF), Hash(5, 6)},
  };
  for (const Case& c : Cases) EXPECT_EQ(c.Got, c.Expected);
}

// --- THashTable and THashTable8b: three candidates, replacement by priority ---------------

// Where a key lands in either table, computed from the documented layout.
struct TProbe {
  // Byte offset of the first candidate slot, already confined to the table by its mask.
  uint64_t s0;
  uint32_t Stride;  // distance between the candidates' offsets (s0 ^ Stride, s0 ^ 2 Stride)
  uint32_t SlotBytes;
  uint8_t Check;
  // XOR with 0, Stride and 2 Stride touches only offset bits below 64, so all three candidates
  // share one cache line; with s0 = 0x48 and Stride 8 they are 0x48, 0x40 and 0x58.
  uint64_t Candidate(int c) const { return s0 ^ (uint64_t{Stride} * c); }
};

// THashTable scrambles the key first: the offset is the scrambled value times 16, masked, and the
// checksum is its top byte.
TProbe ProbeOf(const THashTable& t, uint32_t i) {
  const uint32_t h = ScrambleRef(i);
  return {(h * 16u) & t.Mask, 16, 16, static_cast<uint8_t>(h >> 24)};
}
// THashTable8b uses the key as given: offset from i * 8, checksum from the key's own top byte.
TProbe ProbeOf(const THashTable8b& t, uint32_t i) { return {(i * 8u) & t.Mask, 8, 8, static_cast<uint8_t>(i >> 24)}; }

// Each TYPED_TEST below runs once for THashTable and once for THashTable8b.
template <class T>
class SlotTableTest : public ::testing::Test {};
using SlotTables = ::testing::Types<THashTable, THashTable8b>;
TYPED_TEST_SUITE(SlotTableTest, SlotTables);

// A key whose checksum is 0 (matches any fresh slot), or one whose checksum is not.
template <class TTable>
uint32_t KeyWithCheck(const TTable& t, bool ZeroCheck) {
  // Searches upward until the checksum is zero or nonzero as asked; a zero checksum equals the
  // first byte of any fresh slot, so such a key hits without claiming.
  for (uint32_t i = ZeroCheck ? 1 : 0x9E3779B9u;; ++i)
    if ((ProbeOf(t, i).Check == 0) == ZeroCheck) return i;
}

// The 64-byte alignment of pB is what keeps the XOR-spread candidates of a group inside one
// hardware cache line.
TYPED_TEST(SlotTableTest, IsAlignedToWholeCacheLines) {
  TypeParam t(1 << 12);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.pB) % 64, 0u);
}

// The zero-checksum key hits the fresh first candidate, so Find returns its data byte after the
// checksum and writes nothing: the whole table stays zero.
TYPED_TEST(SlotTableTest, FreshTableGivesZeroCheckKeysTheFirstSlotUntouched) {
  TypeParam t(1 << 10);
  const uint32_t k = KeyWithCheck(t, true);
  const TProbe pr = ProbeOf(t, k);
  EXPECT_EQ(t.Find(k), t.pB + pr.s0 + 1);
  EXPECT_TRUE(AllZero(t.pB, 1 << 10));
}

// A nonzero checksum misses every fresh slot, so Find writes the checksum into the first candidate
// and hands back the data behind it; a second Find hits and the stored 9 survives.
TYPED_TEST(SlotTableTest, NewKeyClaimsTheFirstSlotOfAFreshGroup) {
  TypeParam t(1 << 10);
  const uint32_t k = KeyWithCheck(t, false);
  const TProbe pr = ProbeOf(t, k);
  uint8_t* d = t.Find(k);
  EXPECT_EQ(d, t.pB + pr.s0 + 1);
  EXPECT_EQ(t.pB[pr.s0], pr.Check);
  d[0] = 9;
  EXPECT_EQ(t.Find(k), d);  // a hit keeps the data
  EXPECT_EQ(d[0], 9);
}

// The cases pin the tie rule on the priority byte: candidate 0 is taken when it is lowest or tied
// for lowest, and between candidates 1 and 2 a tie goes to 2, so 5,3,3 picks 2 while 3,3,5 and
// 2,2,2 pick 0.
TYPED_TEST(SlotTableTest, ReplacesTheLowestPriorityCandidate) {
  struct Case {
    uint8_t d0, d1, d2;
    int Victim;
  };
  const Case Cases[] = {
      {0, 0, 0, 0}, {5, 3, 3, 2}, {5, 2, 3, 1}, {3, 3, 5, 0}, {3, 5, 3, 0},   {2, 2, 2, 0},
      {5, 3, 2, 2}, {4, 9, 2, 2}, {9, 4, 4, 2}, {9, 1, 4, 1}, {255, 0, 0, 2}, {0, 255, 255, 0},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(testing::Message() << int(c.d0) << "," << int(c.d1) << "," << int(c.d2));
    TypeParam t(1 << 10);
    const uint32_t k = KeyWithCheck(t, false);
    const TProbe pr = ProbeOf(t, k);
    const uint8_t Prio[3] = {c.d0, c.d1, c.d2};
    for (int j = 0; j < 3; ++j) {
      uint8_t* s = t.pB + pr.Candidate(j);
      std::memset(s, 0x5A, pr.SlotBytes);
      // XOR with j + 1 makes each candidate's checksum differ from the key's, so none of them can
      // hit.
      s[0] = static_cast<uint8_t>(pr.Check ^ (j + 1));  // some other key's checksum
      s[1] = Prio[j];
    }
    uint8_t* d = t.Find(k);
    uint8_t* Victim = t.pB + pr.Candidate(c.Victim);
    // On a miss the victim gets the new checksum and all its data bytes zeroed, priority included.
    ASSERT_EQ(d, Victim + 1);
    EXPECT_EQ(Victim[0], pr.Check);
    EXPECT_TRUE(AllZero(d, pr.SlotBytes - 1));
    // The other candidates keep both their priority byte and the 0x5A filler in their last byte.
    for (int j = 0; j < 3; ++j) {
      if (j == c.Victim) continue;
      const uint8_t* s = t.pB + pr.Candidate(j);
      EXPECT_EQ(s[1], Prio[j]) << "candidate " << j << " must stay";
      EXPECT_EQ(s[pr.SlotBytes - 1], 0x5A);
    }
  }
}

// The other two candidates carry the checksum with its top bit flipped, so only the candidate at
// Where can match; a hit returns its data and leaves the 77 in place.
TYPED_TEST(SlotTableTest, HitsInAnyCandidateWithoutTouchingData) {
  for (int Where = 0; Where < 3; ++Where) {
    TypeParam t(1 << 10);
    const uint32_t k = KeyWithCheck(t, false);
    const TProbe pr = ProbeOf(t, k);
    for (int j = 0; j < 3; ++j) t.pB[pr.Candidate(j)] = static_cast<uint8_t>(pr.Check ^ 0x80);
    uint8_t* s = t.pB + pr.Candidate(Where);
    s[0] = pr.Check;
    s[1] = 77;
    EXPECT_EQ(t.Find(k), s + 1);
    EXPECT_EQ(s[1], 77);
  }
}

TYPED_TEST(SlotTableTest, EveryLookupStaysInsideOneCacheLine) {
  constexpr uint64_t Size = 1 << 12;
  TypeParam t(Size);
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    const uint32_t k = rng();
    const TProbe pr = ProbeOf(t, k);
    // Stepping back one byte from the returned data pointer gives the slot start, which must be in
    // the table, slot-aligned and in the same 64-byte line as s0.
    const uint64_t Off = static_cast<uint64_t>(t.Find(k) - 1 - t.pB);
    ASSERT_LT(Off, Size);
    ASSERT_EQ(Off % pr.SlotBytes, 0u);
    ASSERT_EQ(Off / 64, pr.s0 / 64);
  }
}

// After 499 keys have claimed slots, Reset must return every byte of the buffer to zero.
TYPED_TEST(SlotTableTest, ResetForgetsEverything) {
  TypeParam t(1 << 10);
  for (uint32_t k = 1; k < 500; ++k) t.Find(k * 2654435761u)[0] = 1;
  t.Reset();
  EXPECT_TRUE(AllZero(t.pB, 1 << 10));
}

// Large tables are mapped rather than taken from the heap; they must reset all the same.
TYPED_TEST(SlotTableTest, LargeTableStartsAndResetsToZero) {
  constexpr uint64_t Size = uint64_t{1} << 22;
  TypeParam t(Size);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.pB) % 64, 0u);
  EXPECT_TRUE(AllZero(t.pB, Size));
  for (uint32_t k = 1; k < 5000; ++k) t.Find(k * 2654435761u)[0] = 1;
  // A byte no lookup wrote, at the very end, shows that Reset clears the whole mapping and not
  // only touched slots.
  t.pB[Size - 1] = 1;
  t.Reset();
  EXPECT_TRUE(AllZero(t.pB, Size));
  EXPECT_EQ(t.Find(12345u)[0], 0);
}

// The smallest table still holds a whole probe group.
TYPED_TEST(SlotTableTest, TinyTableKeepsProbesInside) {
  // The bound is 64 bytes, not the 16 asked for, so every lookup must stay inside the first cache
  // line.
  TypeParam t(16);
  for (uint32_t k = 0; k < 1000; ++k) {
    const uint8_t* d = t.Find(k * 2654435761u);
    ASSERT_GE(d, t.pB);
    ASSERT_LT(d, t.pB + 64);
  }
}

// --- TSlowHashTable bucket header ----------------------------------------------------------

struct TBitPos {
  // Word 0 or 1 of the packed header and the bit within it.
  int Word, Bit;
};
// Tag bits of each slot, most significant first, as laid out in the bucket header.
std::array<TBitPos, 5> TagBits(int j) {
  std::array<TBitPos, 5> r{};
  for (int b = 0; b < 5; ++b) {
    if (j < 4)
      r[b] = {0, 23 - 5 * j - b};
    else if (j == 4)
      r[b] = b < 4 ? TBitPos{0, 3 - b} : TBitPos{1, 31};
    else
      r[b] = {1, 30 - 5 * (j - 5) - b};
  }
  return r;
}

void SetBit(uint32_t (&W)[2], TBitPos p) { W[p.Word] |= 1u << p.Bit; }

TEST(SlowBucketHeader, EveryTagValueOfEverySlotLandsOnItsBits) {
  for (int j = 0; j < 7; ++j) {
    for (uint32_t v = 0; v < 32; ++v) {
      slowbucket::THeader H;
      H.Tag[j] = static_cast<uint8_t>(v);
      uint32_t W[2];
      slowbucket::Pack(H, W[0], W[1]);
      uint32_t Expected[2] = {0, 0};
      const auto Bits = TagBits(j);
      for (int b = 0; b < 5; ++b)
        if (v & (16u >> b)) SetBit(Expected, Bits[b]);
      ASSERT_EQ(W[0], Expected[0]) << "slot " << j << " tag " << v;
      ASSERT_EQ(W[1], Expected[1]) << "slot " << j << " tag " << v;
      EXPECT_EQ(slowbucket::Unpack(W[0], W[1]), H);
    }
  }
}

TEST(SlowBucketHeader, EveryRecencyEntryAndFlagLandsOnItsBits) {
  for (int k = 0; k < 7; ++k) {
    for (uint32_t v = 0; v < 8; ++v) {
      slowbucket::THeader H;
      H.Recent[k] = static_cast<uint8_t>(v);
      uint32_t W0, W1;
      slowbucket::Pack(H, W0, W1);
      EXPECT_EQ(W0, 0u);
      // Recency entry k is three bits at W1 bit 18 - 3k: entry 0 is bits 20..18 and entry 6 bits
      // 2..0, so entry 2 with value 5 gives 5 << 12.
      EXPECT_EQ(W1, v << (18 - 3 * k)) << "entry " << k;
      EXPECT_EQ(slowbucket::Unpack(W0, W1), H);
    }
  }
  for (int j = 0; j < 7; ++j) {
    slowbucket::THeader H;
    H.Lsb[j] = 1;
    uint32_t W0, W1;
    slowbucket::Pack(H, W0, W1);
    // Slot j's Lsb flag is W0 bit 24 + j; the Full flag is W0 bit 31.
    EXPECT_EQ(W0, 1u << (24 + j));
    EXPECT_EQ(W1, 0u);
  }
  slowbucket::THeader H;
  H.Full = true;
  uint32_t W0, W1;
  slowbucket::Pack(H, W0, W1);
  EXPECT_EQ(W0, 0x80000000u);
  EXPECT_EQ(W1, 0u);
}

// Every one of the 64 header bits belongs to exactly one field.
TEST(SlowBucketHeader, ArbitraryWordsSurviveUnpackAndPack) {
  std::mt19937 rng(3);
  for (int n = 0; n < 100000; ++n) {
    const uint32_t W0 = rng(), W1 = rng();
    uint32_t P0, P1;
    // W0 holds 24 tag bits, 7 Lsb bits and the Full bit, and W1 holds 11 tag bits and 21 recency
    // bits, so an exact round trip shows no bit is shared or dropped.
    slowbucket::Pack(slowbucket::Unpack(W0, W1), P0, P1);
    ASSERT_EQ(P0, W0);
    ASSERT_EQ(P1, W1);
  }
}

TEST(SlowBucketHeader, SettersLeaveOtherFieldsAlone) {
  std::mt19937 rng(5);
  for (int n = 0; n < 2000; ++n) {
    const uint32_t W0 = rng(), W1 = rng();
    const slowbucket::THeader Before = slowbucket::Unpack(W0, W1);
    // The setters keep only the low bits of v that fit the field: five for a tag, one for Lsb,
    // three for a recency entry.
    const uint32_t j = n % 7, v = rng();
    slowbucket::THeader Want = Before;
    uint32_t A0 = W0, A1 = W1;
    slowbucket::SetTag(A0, A1, j, v);
    Want.Tag[j] = v & 31;
    ASSERT_EQ(slowbucket::Unpack(A0, A1), Want);
    slowbucket::SetLsb(A0, j, v >> 7);
    Want.Lsb[j] = (v >> 7) & 1;
    ASSERT_EQ(slowbucket::Unpack(A0, A1), Want);
    slowbucket::SetRecent(A1, j, v >> 9);
    Want.Recent[j] = (v >> 9) & 7;
    ASSERT_EQ(slowbucket::Unpack(A0, A1), Want);
  }
}

TEST(SlowBucketHeader, RecencyListMovesLikeAList) {
  std::mt19937 rng(11);
  for (int n = 0; n < 2000; ++n) {
    const uint32_t W1 = rng();
    const uint32_t k = n % 7;
    std::vector<uint32_t> List;
    for (uint32_t e = 0; e < 7; ++e) List.push_back(slowbucket::Recent(W1, e));

    uint32_t Moved = W1;
    slowbucket::MoveToFront(Moved, k);
    std::vector<uint32_t> Want = List;
    // MoveToFront(k) brings entry k to position 0 and shifts entries 0 to k - 1 back by one, which
    // is what rotating that prefix does.
    std::rotate(Want.begin(), Want.begin() + k, Want.begin() + k + 1);
    for (uint32_t e = 0; e < 7; ++e) ASSERT_EQ(slowbucket::Recent(Moved, e), Want[e]);
    ASSERT_EQ(Moved >> 21, W1 >> 21) << "tags in W1 must stay";

    uint32_t Pushed = W1;
    slowbucket::PushFront(Pushed, k);
    Want = List;
    // PushFront takes a slot index and stores it plus one at the front, shifting every entry back;
    // only the first seven are compared, so the last one falls off.
    Want.insert(Want.begin(), k + 1);
    for (uint32_t e = 0; e < 7; ++e) ASSERT_EQ(slowbucket::Recent(Pushed, e), Want[e]);
    ASSERT_EQ(Pushed >> 21, W1 >> 21);
  }
}

// --- TSlowHashTable lookups ----------------------------------------------------------------

uint8_t CheckOf(uint32_t i) { return static_cast<uint8_t>(ScrambleRef(i) >> 24); }

// A key of a one-bucket table with the given checksum and tag.
uint32_t KeyFor(uint8_t Check, uint32_t Tag) {
  // With a one-bucket table every key lands in the same bucket, so only the top five tag bits and
  // the checksum need fixing; the low bits are searched for the checksum.
  for (uint32_t Low = 0;; ++Low) {
    const uint32_t i = (Tag << 27) | Low;
    if (CheckOf(i) == Check) return i;
  }
}

slowbucket::THeader HeaderOf(const uint8_t* Bucket) { return slowbucket::Unpack(Load32(Bucket), Load32(Bucket + 4)); }

// A 64-byte bucket is 8 header bytes, seven checksum bytes at 8 to 14, then seven data slots of 7
// bytes from byte 15.
uint8_t* SlotData(uint8_t* Bucket, int j) { return Bucket + 15 + 7 * j; }

// A one-bucket table holding seven keys in slots 0..6, slot 6 the most recent.
struct TFullBucket {
  TSlowHashTable t{64};
  std::vector<uint32_t> Keys;
  TFullBucket() {
    for (uint32_t j = 0; j < 7; ++j) {
      // Distinct checksums 10 to 16 with tags 0 to 6 put key j into slot j, leaving slot 6 at the
      // front of the recency list.
      Keys.push_back(KeyFor(static_cast<uint8_t>(10 + j), j));
      EXPECT_EQ(t.Find(Keys.back(), 0), SlotData(t.pB, static_cast<int>(j)));
    }
  }
  std::vector<int> Order() const {
    std::vector<int> r;
    // Recency entries hold slot index plus one, with 0 for empty, so an empty entry shows as -1
    // here.
    for (uint8_t e : HeaderOf(t.pB).Recent) r.push_back(e - 1);
    return r;
  }
};

TEST(SlowHashTable, FillsSlotsInOrderAndSetsTheFullFlagAtTheSeventh) {
  TSlowHashTable t(64);
  for (uint32_t j = 0; j < 7; ++j) {
    const uint32_t Key = KeyFor(static_cast<uint8_t>(200 + j), 31 - j);
    // The second argument of Find is stored as the slot's Lsb flag.
    EXPECT_EQ(t.Find(Key, j & 1), SlotData(t.pB, static_cast<int>(j)));
    const slowbucket::THeader H = HeaderOf(t.pB);
    EXPECT_EQ(H.Full, j == 6);
    EXPECT_EQ(H.Recent[0], j + 1);
    EXPECT_EQ(H.Tag[j], 31 - j);
    EXPECT_EQ(H.Lsb[j], j & 1);
    EXPECT_EQ(t.pB[8 + j], 200 + j);
    for (uint32_t e = j + 1; e < 7; ++e) EXPECT_EQ(H.Recent[e], 0);
  }
  // Find fills in the header and checksum bytes but never writes the data area of a new slot.
  EXPECT_TRUE(AllZero(t.pB + 15, 49));
}

TEST(SlowHashTable, HitMovesTheSlotToTheFrontAndKeepsTheRestInOrder) {
  TFullBucket b;
  EXPECT_EQ(b.Order(), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
  SlotData(b.t.pB, 3)[0] = 42;
  // Slot 3 is at position 3: positions 0..2 move back one place, 4..6 stay.
  EXPECT_EQ(b.t.Find(b.Keys[3], 0), SlotData(b.t.pB, 3));
  EXPECT_EQ(SlotData(b.t.pB, 3)[0], 42);
  EXPECT_EQ(b.Order(), (std::vector<int>{3, 6, 5, 4, 2, 1, 0}));
  // The oldest key, slot 0, moves from the back to the front and every other slot shifts back one
  // place.
  EXPECT_EQ(b.t.Find(b.Keys[0], 0), SlotData(b.t.pB, 0));
  EXPECT_EQ(b.Order(), (std::vector<int>{0, 3, 6, 5, 4, 2, 1}));
}

TEST(SlowHashTable, EighthKeyEvictsByAgeAndSignedScore) {
  // First data bytes of the slots at recency positions 6, 5 and 4; scores are
  // byte - 4 * position and may be negative; the earlier examined slot wins a tie.
  struct Case {
    uint8_t At6, At5, At4;
    int VictimPos;
  };
  // With 8, 4, 0 the scores are 8 - 24, 4 - 20 and 0 - 16, all -16, so position 6, examined first,
  // is evicted; with 9, 4, 0 position 5 scores -16 against -15 and wins the tie with position 4.
  const Case Cases[] = {
      {0, 0, 0, 6},    {8, 4, 0, 6},     {9, 4, 0, 5},    {9, 5, 0, 4},   {255, 0, 255, 5}, {0, 30, 255, 6},
      {30, 0, 255, 5}, {255, 255, 0, 4}, {30, 30, 10, 4}, {4, 0, 255, 6}, {5, 0, 255, 5},   {255, 255, 255, 6},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(testing::Message() << int(c.At6) << "," << int(c.At5) << "," << int(c.At4));
    TFullBucket b;
    const std::vector<int> Before = b.Order();
    SlotData(b.t.pB, Before[6])[0] = c.At6;
    SlotData(b.t.pB, Before[5])[0] = c.At5;
    SlotData(b.t.pB, Before[4])[0] = c.At4;
    for (int p = 0; p < 4; ++p) SlotData(b.t.pB, Before[p])[0] = 0;  // never a candidate
    const int Victim = Before[c.VictimPos];
    // A nonzero byte in the victim shows that eviction clears all seven data bytes.
    SlotData(b.t.pB, Victim)[5] = 0xEE;

    const uint32_t NewKey = KeyFor(99, 17);
    uint8_t* d = b.t.Find(NewKey, 1);
    ASSERT_EQ(d, SlotData(b.t.pB, Victim));
    EXPECT_TRUE(AllZero(d, 7));
    std::vector<int> Want = Before;
    // The evicted slot moves from its old recency position to the front.
    std::rotate(Want.begin(), Want.begin() + c.VictimPos, Want.begin() + c.VictimPos + 1);
    EXPECT_EQ(b.Order(), Want);
    const slowbucket::THeader H = HeaderOf(b.t.pB);
    EXPECT_TRUE(H.Full);
    EXPECT_EQ(H.Tag[Victim], 17);
    EXPECT_EQ(H.Lsb[Victim], 1);
    EXPECT_EQ(b.t.pB[8 + Victim], 99);
    EXPECT_EQ(b.t.Find(NewKey, 1), d);
  }
}

TEST(SlowHashTable, KeysDifferingOnlyInLsbOrTagBitsGetTheirOwnSlots) {
  TSlowHashTable t(64);
  // Slots 0 to 3 are filled first so that the next key lands in slot 4, whose tag straddles the
  // two words.
  for (uint32_t j = 0; j < 4; ++j) t.Find(KeyFor(static_cast<uint8_t>(j), 0), 0);
  // Slot 4's tag is split across both words: its low bit lives in W1.
  const uint32_t Tag = 0b10110;
  const uint32_t Key = KeyFor(50, Tag);
  const uint32_t LowBitFlipped = KeyFor(50, Tag ^ 1);
  const uint32_t HighBitFlipped = KeyFor(50, Tag ^ 16);
  EXPECT_EQ(t.Find(Key, 0), SlotData(t.pB, 4));
  // Keys with the same checksum that differ only in one tag bit must not hit each other's slot.
  EXPECT_EQ(t.Find(LowBitFlipped, 0), SlotData(t.pB, 5));
  EXPECT_EQ(t.Find(HighBitFlipped, 0), SlotData(t.pB, 6));
  EXPECT_EQ(t.Find(Key, 0), SlotData(t.pB, 4));
  EXPECT_EQ(t.Find(LowBitFlipped, 0), SlotData(t.pB, 5));
  EXPECT_EQ(HeaderOf(t.pB).Tag[4], Tag);

  TSlowHashTable u(1 << 12);
  uint8_t* a = u.Find(0x12345678u, 0);
  // The same key with a different Lsb gets a separate slot, and each one hits its own slot again.
  uint8_t* b = u.Find(0x12345678u, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(u.Find(0x12345678u, 0), a);
  EXPECT_EQ(u.Find(0x12345678u, 1), b);
}

// The tag is the top five bits of a 32-bit key; every value must hit again.
TEST(SlowHashTable, EveryTagValueHitsAgain) {
  TSlowHashTable t(1 << 16);
  for (uint32_t Tag = 0; Tag < 32; ++Tag) {
    const uint32_t Key = (Tag << 27) | 0x0123457u;
    uint8_t* d = t.Find(Key, Tag & 1);
    d[0] = static_cast<uint8_t>(Tag + 1);
    EXPECT_EQ(t.Find(Key, Tag & 1), d) << Tag;
    // Setting bit 32 leaves the slot unchanged: only the low 32 bits of the key select bucket,
    // checksum and tag.
    EXPECT_EQ(t.Find(uint64_t{Key} | (uint64_t{1} << 32), Tag & 1), d) << "only 32 bits count";
  }
}

TEST(SlowHashTable, BucketOffsetUsesAll64Bits) {
#if TAVO_ASAN
  GTEST_SKIP() << "the sanitizer's bookkeeping for an 8 GiB block takes seconds";
#endif
  constexpr uint64_t Size = uint64_t{1} << 33;
  std::unique_ptr<TSlowHashTable> t;
  try {
    t = std::make_unique<TSlowHashTable>(Size);
  } catch (const TError&) {
    GTEST_SKIP() << "no room for an 8 GiB table";
  }
  EXPECT_EQ(t->nBuckets, Size / 64);
  int Above4G = 0;
  for (uint32_t k = 1; k < 64; ++k) {
    const uint32_t Key = k * 0x9E3779B9u;
    // With 2^33 bytes the masked offset can exceed 4 GiB, so at least one key must land above that
    // line, showing the offset is not cut to 32 bits.
    const uint64_t Offset = (uint64_t{ScrambleRef(Key)} * 64) & (Size - 64);
    Above4G += Offset >= (uint64_t{1} << 32);
    ASSERT_EQ(t->Find(Key, 0), t->pB + Offset + 15);
  }
  EXPECT_GT(Above4G, 0);
}

// Random traffic on a small table: a live key always hits its own slot, a new key always
// gets a zeroed slot, and the key it displaces is gone for good.
TEST(SlowHashTable, NeverHandsOneSlotToTwoLiveKeys) {
  constexpr uint64_t Size = 64 * 16;
  TSlowHashTable t(Size);
  std::mt19937 rng(1234);
  struct TKey {
    uint32_t i, Lsb;
  };
  std::vector<TKey> Keys;
  std::set<std::tuple<uint64_t, uint8_t, uint32_t, uint32_t>> Identities;
  while (Keys.size() < 300) {
    const TKey k{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng() & 1)};
    const uint32_t h = ScrambleRef(k.i);
    // Keys alike in bucket, checksum, tag and Lsb would be the same key to the table, so only keys
    // with distinct identities are kept.
    if (Identities.insert({(uint64_t{h} * 64) & (Size - 64), uint8_t(h >> 24), k.i >> 27, k.Lsb}).second)
      Keys.push_back(k);
  }
  std::map<uint8_t*, size_t> Owner;
  std::vector<uint8_t*> SlotOf(Keys.size(), nullptr);
  for (int n = 0; n < 200000; ++n) {
    // Skewed choice, so that some keys stay hot and others get evicted.
    const size_t id = std::min<size_t>(rng() % Keys.size(), rng() % Keys.size());
    uint8_t* d = t.Find(Keys[id].i, Keys[id].Lsb);
    if (SlotOf[id]) {
      ASSERT_EQ(d, SlotOf[id]) << "live key missed its slot";
      ASSERT_EQ(Load32(d + 1), id) << "slot data changed under a live key";
    } else {
      ASSERT_TRUE(AllZero(d, 7)) << "new key got a used slot";
      auto it = Owner.find(d);
      // The new key took over a slot, so its previous owner no longer counts as live.
      if (it != Owner.end()) SlotOf[it->second] = nullptr;
    }
    Owner[d] = id;
    SlotOf[id] = d;
    // A random priority in byte 0 varies the victim choice; bytes 1 to 4 hold the owner's id to
    // detect a slot changing hands.
    d[0] = static_cast<uint8_t>(rng());  // priority drives the victim choice
    const uint32_t Marker = static_cast<uint32_t>(id);
    std::memcpy(d + 1, &Marker, 4);
  }
  for (uint64_t Off = 0; Off < Size; Off += 64) {
    const slowbucket::THeader H = HeaderOf(t.pB + Off);
    std::set<int> Seen;
    int Used = 0;
    for (uint8_t e : H.Recent)
      if (e) {
        ++Used;
        EXPECT_TRUE(Seen.insert(e).second);
      }
    EXPECT_EQ(H.Full, Used == 7);
  }
}

}  // namespace
