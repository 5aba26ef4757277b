// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modelling/ContextMaps.h"
#include "modelling/GlobalInfo.h"
#include "modelling/StateTable.h"

namespace {

using namespace tavo;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Codes bytes through a TBaseMap the way a model does: per bit Predict, the outer
// mixer's prediction, then Update. The caller sets the next byte's contexts between
// bytes. Hooks see the map after Predict and after Update of bit k (1..8).
struct TByteCoder {
  TBaseMap& Map;
  TMixer Mixer;
  TGlobalInfo g;
  std::function<void(uint32_t k)> AfterPredict, AfterUpdate;

  TByteCoder(TBaseMap& m, uint32_t Inputs) : Map(m), Mixer(Inputs, 1, 1, false) {}

  // Returns the cost of the byte in bits.
  double Code(uint8_t c) {
    double Cost = 0;
    for (uint32_t k = 1; k <= 8; ++k) {
      const uint32_t Bit = (c >> (8 - k)) & 1;
      Map.Predict(Mixer, 0);
      if (AfterPredict) AfterPredict(k);
      Mixer.SetContext(0, 1);  // a mixer trains only the sets selected for the bit
      const uint32_t p = std::clamp(Mixer.Predict(0), 1u, 4095u);
      Cost -= std::log2((Bit ? p : 4096 - p) / 4096.0);
      Step(Bit, k);
      Mixer.Update(Bit);
    }
    return Cost;
  }
  // Trains without predicting, as a dictionary is fed through a model.
  void Prime(uint8_t c) {
    for (uint32_t k = 1; k <= 8; ++k) {
      Map.Bypass();
      Step((c >> (8 - k)) & 1, k);
    }
  }

 private:
  void Step(uint32_t Bit, uint32_t k) {
    AdvanceGlobalInfo(g, Bit, nullptr);
    Map.Update(g);
    if (AfterUpdate) AfterUpdate(k);
    FinishByte(g);
  }
};

// Order-1..N contexts of the bytes seen so far.
void SetOrderContexts(TBaseMap& Map, uint32_t N, uint32_t c4) {
  for (uint32_t i = 0; i < N; ++i) Map.SetContext(i < 3 ? c4 & ((1u << (8 * i + 8)) - 1) : c4 + i);
}

struct TMapKind {
  std::string Name;
  std::function<std::unique_ptr<TBaseMap>(uint32_t Size, uint32_t N)> Make;
  uint32_t (*InputsFor)(uint32_t N);
};

const std::vector<TMapKind>& MapKinds() {
  static const std::vector<TMapKind> Kinds = {
      {"TContextMap", [](uint32_t S, uint32_t N) { return std::make_unique<TContextMap>(S, N, 0); },
       [](uint32_t N) { return N; }},
      {"TSlowContextMap", [](uint32_t S, uint32_t N) { return std::make_unique<TSlowContextMap>(S, N, 31); },
       [](uint32_t N) { return 5 * N + 2; }},
      {"TMarkovMap", [](uint32_t S, uint32_t N) { return std::make_unique<TMarkovMap>(S, N, 31); },
       [](uint32_t N) { return 5 * N + 2; }},
  };
  return Kinds;
}

// --- inputs per bit ------------------------------------------------------------------------

TEST(ContextMaps, AddTheStatedNumberOfInputsAtEveryBit) {
  struct Case {
    size_t Kind;
    uint32_t N, Inputs;
  };
  const Case Cases[] = {{0, 6, 6}, {1, 6, 32}, {2, 6, 32}, {0, 1, 1}, {1, 1, 7}, {2, 9, 47}};
  for (const Case& c : Cases) {
    const TMapKind& Kind = MapKinds()[c.Kind];
    SCOPED_TRACE(Kind.Name + " with " + std::to_string(c.N));
    ASSERT_EQ(Kind.InputsFor(c.N), c.Inputs);
    auto Map = Kind.Make(12, c.N);
    TByteCoder Coder(*Map, 64);
    Coder.AfterPredict = [&](uint32_t) { ASSERT_EQ(Coder.Mixer.InputIndex(), c.Inputs); };
    for (uint8_t b : std::string("abcab")) {
      Coder.Code(b);
      SetOrderContexts(*Map, c.N, Coder.g.c4);
    }
  }
}

template <class TMap>
uint32_t GroupInputs(uint32_t N) {
  TMap Map(12, N);
  TMixer Mixer(64, 1, 1, false);
  uint32_t Count = 0;
  for (uint32_t Bit = 0; Bit < 3; ++Bit) {
    for (uint32_t i = 0; i < N; ++i) Map.SetContext(i + 5 * Bit);
    Map.Predict(Mixer);
    Count = Mixer.InputIndex();
    Mixer.Predict(0);
    Map.Update(Bit == 2 ? 0 : Bit + 1, Bit & 1);
    Mixer.Update(Bit & 1);
  }
  return Count;
}

TEST(GroupContextMaps, AddThreeInputsPerContextAndOne) {
  EXPECT_EQ(GroupInputs<T3bitContextMap>(6), 19u);
  EXPECT_EQ(GroupInputs<T4bitContextMap>(6), 19u);
  EXPECT_EQ(GroupInputs<T3bitContextMap>(1), 4u);
}

// --- what a fresh map says ---------------------------------------------------------------

std::vector<int16_t> Inputs(const TMixer& m) { return {m.pInputs(), m.pInputs() + m.InputIndex()}; }

int16_t S(uint32_t p) { return static_cast<int16_t>(Stretch(p)); }

TEST(SlowContextMap, EmptyHistoriesGiveEvenCountInputs) {
  for (size_t Kind = 1; Kind <= 2; ++Kind) {
    auto Map = MapKinds()[Kind].Make(12, 2);
    TMixer Mixer(16, 1, 1, false);
    Map->Predict(Mixer, 3);
    const int16_t Fresh = S(TStateMap().Prob1(0));
    // Per context: state map, count lean and count ratio (a = b = 1), the 12-bit map
    // (one half), the position map; then the summed ratio and the inner mixer.
    std::vector<int16_t> Want = {Fresh,   S(2047), S(2047), S(2048), Fresh,  Fresh,
                                 S(2047), S(2047), S(2048), Fresh,   S(2047)};
    std::vector<int16_t> Got = Inputs(Mixer);
    ASSERT_EQ(Got.size(), 12u);
    Got.pop_back();
    EXPECT_EQ(Got, Want) << MapKinds()[Kind].Name;
  }
}

TEST(GroupContextMaps, EmptyHistoriesGiveTheStartingStateMapValue) {
  T3bitContextMap Map(12, 2);
  TMixer Mixer(16, 1, 1, false);
  Map.Predict(Mixer);
  const uint32_t p = TStateMap().Prob1(0);
  const int16_t Lin = static_cast<int16_t>((2 * static_cast<int32_t>(p) - 4095) / 16);
  EXPECT_EQ(Inputs(Mixer), (std::vector<int16_t>{S(p), Lin, 0, S(p), Lin, 0, S(2047)}));
}

// --- context hashing and slot lookups -----------------------------------------------------

TEST(ContextMaps, ContextHashCheckValues) {
  EXPECT_EQ(ContextHash(0, 0), 0u);
  EXPECT_EQ(ContextHash(1, 0), 0xACFE6936u);
  EXPECT_EQ(ContextHash(1, 1), 0xC3FE6936u);
  EXPECT_EQ(ContextHash(0xFFFFFFFFu, 3), 0xA7A5C9B3u);
}

// A map ready for the next byte's contexts (Index 0), as after a coded byte.
std::unique_ptr<TBaseMap> ReadyMap(size_t Kind, uint32_t Size, uint32_t N) {
  auto Map = MapKinds()[Kind].Make(Size, N);
  TByteCoder Coder(*Map, 64);
  Coder.Code(0);
  return Map;
}

// Field f of whichever map Map is; f names a field that all three kinds share.
#define FIELD_OF(Map, f)                                                            \
  (dynamic_cast<TContextMap*>(&(Map))       ? dynamic_cast<TContextMap&>(Map).f     \
   : dynamic_cast<TSlowContextMap*>(&(Map)) ? dynamic_cast<TSlowContextMap&>(Map).f \
                                            : dynamic_cast<TMarkovMap&>(Map).f)
// Field f of a slow map or its Markov variant.
#define SLOW_FIELD_OF(Map, f) \
  (dynamic_cast<TSlowContextMap*>(&(Map)) ? dynamic_cast<TSlowContextMap&>(Map).f : dynamic_cast<TMarkovMap&>(Map).f)

uint8_t* const* BitHistoryOf(TBaseMap& Map) { return FIELD_OF(Map, BitHistory).get(); }
const uint32_t* ContextsOf(TBaseMap& Map) { return FIELD_OF(Map, Contexts).get(); }

TEST(ContextMaps, ContextsAreHashedWithTheirNumber) {
  for (size_t Kind = 0; Kind < MapKinds().size(); ++Kind) {
    SCOPED_TRACE(MapKinds()[Kind].Name);
    {
      auto Map = ReadyMap(Kind, 16, 3);
      Map->SetContext(1);
      Map->SetContext(1);
      Map->SetNthContext(0xFFFFFFFFu, 3);
      EXPECT_EQ(ContextsOf(*Map)[0], 0xACFE6936u);
      EXPECT_EQ(ContextsOf(*Map)[1], 0xC3FE6936u);
      EXPECT_EQ(ContextsOf(*Map)[2], 0xA7A5C9B3u);
      EXPECT_NE(BitHistoryOf(*Map)[0], BitHistoryOf(*Map)[1]);
    }
    {
      // The same value under the same number lands in the same slot.
      auto Map = ReadyMap(Kind, 16, 3);
      Map->SetContext(77);
      Map->SetNthContext(77, 0);
      Map->SetNthContext(78, 5);
      EXPECT_EQ(BitHistoryOf(*Map)[1], BitHistoryOf(*Map)[0]);
      EXPECT_EQ(ContextsOf(*Map)[2], ContextHash(78, 5));
    }
  }
  T4bitContextMap Group(12, 2);
  Group.SetContext(1);
  Group.SetContext(1);
  EXPECT_EQ(Group.Contexts[0], 0xACFE6936u);
  EXPECT_EQ(Group.Contexts[1], 0xC3FE6936u);
  EXPECT_EQ(Group.BitHistory[1], Group.Table.Find(0xC3FE6936u));
}

// Start-up slots are looked up in context order; the order shows in a one-bucket table.
TEST(ContextMaps, StartUpSlotsAreLookedUpInOrder) {
  TSlowContextMap Slow(6, 7, 31);
  TMarkovMap Markov(6, 7, 31);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Slow.BitHistory[i], Slow.Table.pB + 15 + 7 * i);
    EXPECT_EQ(Markov.BitHistory[i], Markov.Table.pB + 15 + 7 * i);
  }
  TContextMap Fast(16, 5, 0);
  THashTable Ref(1 << 16);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Fast.BitHistory[i] - Fast.Table.pB, Ref.Find(i * 1337u) - Ref.pB);
  T3bitContextMap Group(12, 3);
  THashTable8b Ref8(1 << 12);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Group.BitHistory[i] - Group.Table.pB, Ref8.Find(i * 1337u) - Ref8.pB);
}

// Before any context is set the first byte trains the start-up slots.
TEST(ContextMap, FirstByteTrainsTheStartUpSlots) {
  TContextMap Map(16, 3, 0);
  std::vector<uint8_t*> StartUp(Map.BitHistory.get(), Map.BitHistory.get() + 3);
  TByteCoder Coder(Map, 8);
  Coder.Code(0x80);
  for (uint8_t* Slot : StartUp) EXPECT_EQ(Slot[0], NextState(0, 1));
  EXPECT_EQ(Map.Index, 0u);
}

// The node of bit tree position after k bits of a group with bits b1..bk: each bit
// steps by (b + 1) * 2^(j - 1).
uint32_t Node(uint32_t Bits, uint32_t k) {
  uint32_t n = 0;
  for (uint32_t j = 1; j <= k; ++j) n += (((Bits >> (k - j)) & 1) + 1) << (j - 1);
  return n;
}

TEST(ContextMap, WalksTheNibbleTreeAndLooksUpTheSecondNibbleWithItsPrefix) {
  for (uint32_t Byte = 0; Byte < 256; Byte += 7) {
    auto Owned = ReadyMap(0, 16, 2);
    auto& Map = dynamic_cast<TContextMap&>(*Owned);
    Map.SetContext(1234);
    Map.SetContext(5678);
    std::vector<uint8_t*> Base(Map.BitHistory.get(), Map.BitHistory.get() + 2);
    TByteCoder Coder(Map, 8);
    Coder.AfterUpdate = [&](uint32_t k) {
      if (k == 8) return;
      if (k == 4) {
        ASSERT_EQ(Coder.g.c0, 16 + (Byte >> 4));
        for (int i = 0; i < 2; ++i) {
          Base[i] = Map.Table.Find(Map.Contexts[i] + Coder.g.c0);
          ASSERT_EQ(Map.BitHistory[i], Base[i]) << "byte " << Byte;
        }
      }
      const uint32_t InNibble = k % 4;
      for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Map.BitHistory[i] - Base[i], Node(Coder.g.c0 & ((1u << InNibble) - 1), InNibble))
            << "byte " << Byte << " bit " << k;
    };
    Coder.Code(static_cast<uint8_t>(Byte));
  }
}

// Groups of 3, 3 and 2 bits; the third group's lookup carries LSB = 1.
TEST(SlowContextMap, LooksUpAGroupSlotEveryThreeBits) {
  for (size_t Kind = 1; Kind <= 2; ++Kind) {
    for (uint32_t Byte = 0; Byte < 256; Byte += 11) {
      auto Owned = ReadyMap(Kind, 16, 2);
      TBaseMap& Map = *Owned;
      Map.SetContext(1234);
      Map.SetContext(5678);
      uint8_t* const* History = BitHistoryOf(Map);
      const uint32_t* Contexts = ContextsOf(Map);
      std::vector<uint8_t*> Base(History, History + 2);
      TByteCoder Coder(Map, 64);
      Coder.AfterUpdate = [&](uint32_t k) {
        if (k == 8) return;
        if (k == 3 || k == 6) {
          for (int i = 0; i < 2; ++i) {
            Base[i] = History[i];
            const uint32_t Key = Contexts[i] + 1337u * Coder.g.c0;
            TSlowHashTable& Table = SLOW_FIELD_OF(Map, Table);
            ASSERT_EQ(Table.Find(Key, k == 6), Base[i]);
          }
        }
        const uint32_t InGroup = k % 3;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(History[i] - Base[i], Node(Coder.g.c0 & ((1u << InGroup) - 1), InGroup));
      };
      Coder.Code(static_cast<uint8_t>(Byte));
    }
  }
}

// A slow map walks every context from its very first byte, before any is set: the hashes
// start at zero, so all contexts share the group slots, and no byte history exists yet.
TEST(SlowContextMap, FirstByteWalksAllContextsFromZeroHashes) {
  for (size_t Kind = 1; Kind <= 2; ++Kind) {
    SCOPED_TRACE(MapKinds()[Kind].Name);
    auto Map = MapKinds()[Kind].Make(16, 4);
    uint8_t* const* History = BitHistoryOf(*Map);
    uint8_t* const* CtxInfo = SLOW_FIELD_OF(*Map, pCtxInfo).get();
    TSlowHashTable& Table = SLOW_FIELD_OF(*Map, Table);
    TByteCoder Coder(*Map, 32);
    Coder.AfterUpdate = [&](uint32_t k) {
      if (k == 8) return;
      for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(CtxInfo[i], nullptr);
      if (k == 3 || k == 6) {
        for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(History[i], Table.Find(1337u * Coder.g.c0, k == 6));
      }
    };
    Coder.Code(0x5A);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ContextsOf(*Map)[i], 0u);
  }
}

TEST(SlowContextMap, MasksContextsThatFoundANewSlot) {
  struct Case {
    uint32_t N;
    bool Seen;
    uint32_t AtStart, AfterGroup1, AfterGroup2;
  };
  const Case Cases[] = {
      {3, false, 0x00000700u, 0x00070700u, 0x07070700u},
      {3, true, 0, 0, 0},
      {10, false, 0x0000FF00u, 0x00FFFF00u, 0xFFFFFF00u},
  };
  for (const Case& c : Cases) {
    TSlowContextMap Map(16, c.N, 31);
    TByteCoder Coder(Map, 64);
    Coder.Code(0);
    auto Set = [&] {
      for (uint32_t i = 0; i < c.N; ++i) Map.SetContext(100 + i);
    };
    if (c.Seen) {
      Set();
      Coder.Code('x');
    }
    Set();
    EXPECT_EQ(Map.mask, c.AtStart);
    Coder.AfterUpdate = [&](uint32_t k) {
      const uint32_t Want = k < 3 ? c.AtStart : k < 6 ? c.AfterGroup1 : k < 8 ? c.AfterGroup2 : 0;
      EXPECT_EQ(Map.mask, Want) << "bit " << k;
    };
    Coder.Code('x');
  }
  TSlowContextMap Map(16, 2, 31);
  Map.SetNthContext(5, 9);  // numbers from 8 on have no mask bit
  Map.SetNthContext(6, 2);
  EXPECT_EQ(Map.mask, 1u << 10);
}

// --- byte histories -----------------------------------------------------------------------

// With one fixed context and bytes that share their first six bits, every byte ends in the
// same third-group slot, so its history collects the bytes that followed it.
TEST(SlowContextMap, KeepsTheLastFourBytesThatFollowedTheThirdGroupSlot) {
  struct Step {
    bool Set;
    uint32_t History;
  };
  struct Case {
    size_t Kind;
    Step After[5];
  };
  const Case Cases[] = {
      {1, {{true, 0}, {true, 0x42}, {true, 0x4243}, {true, 0x424340}, {true, 0x42434041}}},
      // The Markov variant keeps a history only where the last node has seen more than
      // the current byte.
      {2, {{false, 0}, {false, 0}, {true, 0}, {true, 0x40}, {true, 0x4041}}},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(MapKinds()[c.Kind].Name);
    auto Map = MapKinds()[c.Kind].Make(16, 1);
    TByteCoder Coder(*Map, 16);
    uint8_t* const* CtxInfo = SLOW_FIELD_OF(*Map, pCtxInfo).get();
    uint8_t* ThirdGroup = nullptr;
    Coder.AfterUpdate = [&](uint32_t k) {
      if (k == 6) ThirdGroup = BitHistoryOf(*Map)[0];
    };
    const char* Bytes = "ABC@A";
    for (int n = 0; n < 5; ++n) {
      Map->SetContext(99);
      Coder.Code(static_cast<uint8_t>(Bytes[n]));
      ASSERT_EQ(CtxInfo[0] != nullptr, c.After[n].Set) << "after byte " << n + 1;
      if (!CtxInfo[0]) continue;
      EXPECT_EQ(CtxInfo[0], ThirdGroup + 3);
      EXPECT_EQ(Load32(CtxInfo[0]), c.After[n].History) << "after byte " << n + 1;
    }
  }
}

// The four history bits at each bit position are those of the four remembered bytes;
// the Markov variant lends a context without a history the next lower context's.
TEST(SlowContextMap, FeedsHistoryBitsAtTheCurrentPositionToItsMaps) {
  // After "ABC@ABC@A" context 0's slot remembers 42 43 40 41 (hex): at bit 2 all four
  // have a 1, at bit 7 the pattern 1100, at bit 8 the pattern 0101.
  const uint32_t Want0[8] = {0, 15, 0, 0, 0, 0, 12, 5};
  for (size_t Kind = 1; Kind <= 2; ++Kind) {
    SCOPED_TRACE(MapKinds()[Kind].Name);
    auto Map = MapKinds()[Kind].Make(16, 2);
    TByteCoder Coder(*Map, 16);
    const char* Bytes = "ABC@ABC@A";
    uint32_t Fresh = 1000;
    for (int n = 0; n < 9; ++n) {
      Map->SetContext(99);
      Map->SetContext(Fresh++);  // never seen twice
      Coder.Code(static_cast<uint8_t>(Bytes[n]));
    }
    Map->SetContext(99);
    Map->SetContext(Fresh++);
    std::vector<TStateMap>& Map7b = SLOW_FIELD_OF(*Map, Map7b);
    std::vector<TStateMapN>& Map12b = SLOW_FIELD_OF(*Map, Map12b);
    Coder.AfterPredict = [&](uint32_t k) {
      const uint32_t Pos = k - 1;
      const uint32_t Want1 = Kind == 2 ? Want0[Pos] : 0;
      EXPECT_EQ(Map7b[0].Index, 16 * Pos + Want0[Pos]) << "bit " << k;
      EXPECT_EQ(Map12b[0].Index, 16u * *BitHistoryOf(*Map)[0] + Want0[Pos]) << "bit " << k;
      EXPECT_EQ(Map7b[1].Index, 16 * Pos + Want1) << "bit " << k;
    };
    Coder.Code('A');
  }
}

// --- highest order ------------------------------------------------------------------------

TEST(ContextMaps, HighestOrderIsTheTopContextWithAHistory) {
  struct Case {
    std::vector<uint32_t> Seen;
    uint32_t Highest;
  };
  const Case Cases[] = {{{}, 0}, {{0}, 0}, {{2}, 2}, {{1, 3}, 3}, {{0, 1, 2, 3}, 3}};
  for (size_t Kind = 0; Kind < MapKinds().size(); ++Kind) {
    for (const Case& c : Cases) {
      SCOPED_TRACE(MapKinds()[Kind].Name + " " + std::to_string(c.Highest));
      auto Map = ReadyMap(Kind, 16, 4);
      TByteCoder Coder(*Map, 32);
      for (uint32_t i = 0; i < 4; ++i) Map->SetContext(500 + i);
      Coder.Code('q');
      for (uint32_t i = 0; i < 4; ++i) {
        const bool Seen = std::find(c.Seen.begin(), c.Seen.end(), i) != c.Seen.end();
        Map->SetContext(Seen ? 500 + i : 900 + i);
      }
      EXPECT_EQ(Map->HighestOrder(), c.Highest);
    }
  }
}

// --- learning -----------------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t Length, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> p(Length);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// Cost in bits of each pass over a repeated pattern.
std::vector<double> PassCosts(TBaseMap& Map, uint32_t N, uint32_t Inputs, int Passes) {
  const std::vector<uint8_t> p = Pattern(50, 9);
  TByteCoder Coder(Map, Inputs);
  std::vector<double> Costs;
  for (int Pass = 0; Pass < Passes; ++Pass) {
    double Cost = 0;
    for (uint8_t b : p) {
      Cost += Coder.Code(b);
      SetOrderContexts(Map, N, Coder.g.c4);
    }
    Costs.push_back(Cost);
  }
  return Costs;
}

TEST(ContextMaps, PredictARepeatingPatternWithRisingConfidence) {
  for (const TMapKind& Kind : MapKinds()) {
    SCOPED_TRACE(Kind.Name);
    auto Map = Kind.Make(16, 4);
    const std::vector<double> c = PassCosts(*Map, 4, Kind.InputsFor(4), 12);
    EXPECT_GT(c[0], 300.0);  // 50 random bytes are news
    EXPECT_LT(c[1], 0.25 * c[0]);
    EXPECT_LT(c[3], c[1]);
    EXPECT_LT(c[11], c[3]);
    EXPECT_LT(c[11], 0.01 * c[0]);
  }
}

// Bypass must leave the maps ready for Update, so that priming teaches them.
TEST(ContextMaps, PrimingThroughBypassTeachesThePattern) {
  const std::vector<uint8_t> p = Pattern(50, 9);
  for (const TMapKind& Kind : MapKinds()) {
    SCOPED_TRACE(Kind.Name);
    auto Fresh = Kind.Make(16, 4);
    const double Unprimed = PassCosts(*Fresh, 4, Kind.InputsFor(4), 1)[0];

    auto Map = Kind.Make(16, 4);
    TByteCoder Primer(*Map, 8);
    for (int Pass = 0; Pass < 4; ++Pass) {
      for (uint8_t b : p) {
        Primer.Prime(b);
        SetOrderContexts(*Map, 4, Primer.g.c4);
      }
    }
    // Start the coded pass from the same place in the pattern as the unprimed one.
    const double Primed = PassCosts(*Map, 4, Kind.InputsFor(4), 1)[0];
    EXPECT_LT(Primed, 0.5 * Unprimed);
  }
}

// Bypass points every state map at the entry that Update will train, for the contexts
// set so far only.
TEST(ContextMaps, BypassReadiesTheStateMapsOfTheContextsSet) {
  constexpr uint32_t Unread = 9999;
  {
    auto Owned = ReadyMap(0, 16, 3);
    auto& Map = dynamic_cast<TContextMap&>(*Owned);
    TByteCoder Coder(Map, 8);
    for (uint8_t b : std::string("abab")) {
      SetOrderContexts(Map, 3, Coder.g.c4);
      Coder.Code(b);
    }
    Map.SetContext(Coder.g.c4 & 255);
    Map.SetContext(Coder.g.c4 & 0xFFFF);
    for (uint32_t i = 0; i < 3; ++i) Map.Maps[i].Index = Unread;
    Map.Bypass();
    EXPECT_EQ(Map.Maps[0].Index, *Map.BitHistory[0]);
    EXPECT_EQ(Map.Maps[1].Index, *Map.BitHistory[1]);
    EXPECT_NE(*Map.BitHistory[0], 0);
    EXPECT_EQ(Map.Maps[2].Index, Unread);
  }
  for (size_t Kind = 1; Kind <= 2; ++Kind) {
    SCOPED_TRACE(MapKinds()[Kind].Name);
    auto Map = MapKinds()[Kind].Make(16, 3);
    TByteCoder Coder(*Map, 32);
    for (uint8_t b : std::string("abab")) {
      SetOrderContexts(*Map, 3, Coder.g.c4);
      Coder.Code(b);
    }
    Map->SetContext(Coder.g.c4 & 255);
    Map->SetContext(Coder.g.c4 & 0xFFFF);
    std::vector<TStateMap>& Map7b = SLOW_FIELD_OF(*Map, Map7b);
    std::vector<TStateMap>& Map8b = SLOW_FIELD_OF(*Map, Map8b);
    std::vector<TStateMapN>& Map12b = SLOW_FIELD_OF(*Map, Map12b);
    TMixer& Inner = SLOW_FIELD_OF(*Map, iMixer);
    for (uint32_t i = 0; i < 3; ++i) Map7b[i].Index = Map8b[i].Index = Map12b[i].Index = Unread;
    Map->Bypass();
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t s = *BitHistoryOf(*Map)[i];
      EXPECT_EQ(Map8b[i].Index, s);
      EXPECT_EQ(Map12b[i].Index / 16, s);  // the low four bits come from the byte history
      EXPECT_EQ(Map7b[i].Index / 16, 0u);  // first bit of the byte
    }
    EXPECT_EQ(Map8b[2].Index, Unread);
    // Bias, five per context set and the summed ratio (12), padded to 16 by its Predict.
    EXPECT_EQ(Inner.InputIndex(), 16u);
  }
}

// A slow map whose contexts were never set still bypasses (empty sums must not divide by 0).
TEST(SlowContextMap, BypassBeforeAnyContext) {
  TSlowContextMap Map(12, 3, 31);
  TByteCoder Coder(Map, 32);
  Coder.Prime('z');
  EXPECT_EQ(Map.c4 & 255, uint32_t{'z'});
}

template <class TMap>
std::vector<double> GroupPassCosts(uint32_t Bits, int Passes) {
  TMap Map(16, 3);
  TMixer Mixer(16, 1, 1, false);
  std::vector<uint8_t> p = Pattern(60, 4);
  uint32_t History = 0;
  std::vector<double> Costs;
  for (int Pass = 0; Pass < Passes; ++Pass) {
    double Cost = 0;
    for (uint8_t Symbol : p) {
      Symbol &= (1 << Bits) - 1;
      for (uint32_t i = 0; i < 3; ++i) Map.SetContext(History & ((1u << (Bits * (i + 1))) - 1));
      for (uint32_t k = 1; k <= Bits; ++k) {
        const uint32_t Bit = (Symbol >> (Bits - k)) & 1;
        Map.Predict(Mixer);
        Mixer.SetContext(0, 1);
        const uint32_t Pr = std::clamp(Mixer.Predict(0), 1u, 4095u);
        Cost -= std::log2((Bit ? Pr : 4096 - Pr) / 4096.0);
        Map.Update(k == Bits ? 0 : k, Bit);
        Mixer.Update(Bit);
      }
      History = (History << Bits) | Symbol;
    }
    Costs.push_back(Cost);
  }
  return Costs;
}

TEST(GroupContextMaps, PredictARepeatingPatternWithRisingConfidence) {
  for (const std::vector<double>& c :
       {GroupPassCosts<T3bitContextMap>(3, 12), GroupPassCosts<T4bitContextMap>(4, 12)}) {
    EXPECT_LT(c[1], 0.5 * c[0]);
    EXPECT_LT(c[3], c[1]);
    EXPECT_LT(c[11], c[3]);
    EXPECT_LT(c[11], 0.01 * c[0]);
  }
}

TEST(GroupContextMaps, WalkTheGroupTreeAndRecordEveryNode) {
  T4bitContextMap Map(12, 1);
  for (uint32_t Symbol = 0; Symbol < 16; ++Symbol) {
    Map.SetContext(7 * Symbol + 1);
    uint8_t* Base = Map.BitHistory[0];
    EXPECT_EQ(Map.Table.Find(Map.Contexts[0]), Base);
    for (uint32_t k = 1; k <= 4; ++k) {
      const uint32_t Bit = (Symbol >> (4 - k)) & 1;
      ASSERT_EQ(Map.BitHistory[0] - Base, Node(Symbol >> (5 - k), k - 1));
      Map.Update(k == 4 ? 0 : k, Bit);
      EXPECT_EQ(Base[Node(Symbol >> (5 - k), k - 1)], NextState(0, Bit));
    }
    EXPECT_EQ(Map.Index, 0u);
  }
}

}  // namespace
