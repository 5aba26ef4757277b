// SPDX-License-Identifier: MIT
#include "modelling/ContextMaps.h"

#include <algorithm>
#include <cstring>

#include "modelling/MixerMemory.h"
#include "modelling/Numeric.h"
#include "modelling/StateTable.h"

namespace tavo {

namespace {

// Size is a power-of-two exponent: 22 gives 4 MiB.
uint64_t TableBytes(uint32_t Size) { return uint64_t{1} << Size; }

// The slow maps' inner mixer, and the states of their 12-bit byte-history maps.
constexpr uint32_t kInnerMixerContexts = 8392;
constexpr uint32_t kInnerMixerSets = 3;
// 4096 states cover the index 16 * s + r of the 12-bit maps. With s a state below 256 and r four
// history bits, the largest index is 16 * 255 + 15 = 4095.
constexpr uint32_t kByteHistoryStates = 4096;

// What a map keeps per context besides its table: a state map, the context hash and the
// pointer to its slot.
template <class TMap>
constexpr uint64_t PerContextBytes(uint32_t NumContexts) {
  // One TStateMap, one uint32_t hash and one slot pointer per context, matching the three arrays
  // the map allocates.
  return uint64_t{NumContexts} * (sizeof(TMap) + sizeof(uint32_t) + sizeof(uint8_t*));
}

// Byte histories and slot prefixes sit at arbitrary byte offsets inside slots.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  // memcpy avoids an unaligned read; the byte order is the machine's.
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Scans from the highest context down for a node that has seen something.
uint32_t HighestNonEmpty(uint8_t* const* BitHistory, uint32_t N) {
  // Returns 0 both when only context 0 holds a history and when none does.
  for (uint32_t i = N; i-- > 0;)
    if (*BitHistory[i] != 0) return i;
  return 0;
}

// Stretched share of ones among the observations.
int32_t CountRatio(uint32_t Ones, uint32_t Total) { return Stretch(std::min(4095 * Ones / Total, 4095u)); }

}  // namespace

// ---------------------------------------------------------------------------------------

TContextMap::TContextMap(uint32_t Size, uint32_t NumContexts, uint32_t /*Flags*/, const TAllocHints& Hints)
    : Table(TableBytes(Size), Hints),
      Maps(std::make_unique<TStateMap[]>(NumContexts)),
      Contexts(std::make_unique<uint32_t[]>(NumContexts)),
      BitHistory(std::make_unique<uint8_t*[]>(NumContexts)),
      Index(NumContexts),
      nContexts(NumContexts) {
  // The first byte, before any context is set, trains these start-up slots.
  for (uint32_t i = 0; i < NumContexts; ++i) BitHistory[i] = Table.Find(i * 1337u);
}

uint64_t TContextMap::MemoryNeeded(uint32_t Size, uint32_t NumContexts) {
  return THashTable::MemoryNeeded(TableBytes(Size)) + PerContextBytes<TStateMap>(NumContexts);
}

uint32_t TContextMap::HighestOrder() { return HighestNonEmpty(BitHistory.get(), nContexts); }

void TContextMap::Predict(TMixer& Mixer, uint32_t /*MixerContext*/) {
  // All nContexts give an input on every bit, so the mixer's input count stays fixed.
  for (uint32_t i = 0; i < nContexts; ++i) Mixer.AddStretched(Stretch(Maps[i].Prob1(*BitHistory[i])));
}

void TContextMap::Bypass() {
  // Reads only the Index contexts set this byte, the same ones Update trains.
  for (uint32_t i = 0; i < Index; ++i) Maps[i].Prob1(*BitHistory[i]);
}

void TContextMap::Update(const TGlobalInfo& Info) {
  const uint32_t Bit = Info.Bit;
  for (uint32_t i = 0; i < Index; ++i) {
    *BitHistory[i] = NextState(*BitHistory[i], Bit);
    Maps[i].Update(Bit, 1023);
  }
  if (++bCount == 8) {
    bCount = 0;
    // From here the next SetContext calls refill the arrays from position 0.
    Index = 0;  // the owner sets the next byte's contexts now
  }
  if (bCount == 4) {
    // Second nibble: keyed by the first four bits with their leading 1 (16..31).
    for (uint32_t i = 0; i < Index; ++i) BitHistory[i] = Table.Find(Contexts[i] + Info.c0);
  } else if (bCount > 0) {
    // Walks the history pointer within the slot. After the nibble's first bit the step is 1 or 2,
    // then 2 or 4, then 4 or 8. So bits 0, 1, 0 move it from 0 to 1, 5 and 9, and the 15 nodes of
    // a nibble take distinct offsets 0..14.
    const uint32_t Step = (Bit + 1) << ((bCount & 3) - 1);
    for (uint32_t i = 0; i < Index; ++i) BitHistory[i] += Step;
    if (bCount == 3) {
      // One bit before the lookup both possible slots are known: fetch them while the
      // next bit is coded.
      for (uint32_t i = 0; i < Index; ++i) {
        // Here c0 holds three bits under a leading 1. The next bit makes it 2 * c0 or 2 * c0 + 1,
        // the keys looked up at bCount 4.
        Table.Prefetch(Contexts[i] + 2 * Info.c0);
        Table.Prefetch(Contexts[i] + 2 * Info.c0 + 1);
      }
    }
  }
}

void TContextMap::StopTraining() {
  // Index = nContexts lets Update train every context, on the same start-up slots the constructor
  // picked.
  Index = nContexts;
  for (uint32_t i = 0; i < nContexts; ++i) BitHistory[i] = Table.Find(i * 1337u);
}

// ---------------------------------------------------------------------------------------

template <bool WithFallback>
TSlowMapCore<WithFallback>::TSlowMapCore(uint32_t Size, uint32_t NumContexts, const TAllocHints& Hints)
    : Table(TableBytes(Size), Hints),
      iMixer(5 * NumContexts + 2, kInnerMixerContexts, kInnerMixerSets, false),
      Map7b(NumContexts),
      Map8b(NumContexts),
      Contexts(std::make_unique<uint32_t[]>(NumContexts)),
      pCtxInfo(std::make_unique<uint8_t*[]>(NumContexts)),
      BitHistory(std::make_unique<uint8_t*[]>(NumContexts)),
      nContexts(NumContexts) {
  Map12b.reserve(NumContexts);
  // Each byte-history map is sized for 4096 states. The reserve above keeps emplace_back from
  // reallocating.
  for (uint32_t i = 0; i < NumContexts; ++i) Map12b.emplace_back(kByteHistoryStates);
  for (uint32_t i = 0; i < NumContexts; ++i) BitHistory[i] = Table.Find(i * 1337u, 0);
}

template <bool WithFallback>
uint64_t TSlowMapCore<WithFallback>::MemoryNeeded(uint32_t Size, uint32_t NumContexts) {
  // Per context: a Map7b and a Map8b entry, one TStateMapN with its own table, a hash, and the two
  // pointers pCtxInfo and BitHistory.
  const uint64_t Maps = 2 * sizeof(TStateMap) + sizeof(TStateMapN) + TStateMapN::MemoryNeeded(kByteHistoryStates);
  return TSlowHashTable::MemoryNeeded(TableBytes(Size)) +
         MixerMemoryNeeded(5 * NumContexts + 2, kInnerMixerContexts, kInnerMixerSets) +
         uint64_t{NumContexts} * (Maps + sizeof(uint32_t) + 2 * sizeof(uint8_t*));
}

template <bool WithFallback>
uint32_t TSlowMapCore<WithFallback>::HighestOrder() {
  return HighestNonEmpty(BitHistory.get(), nContexts);
}

template <bool WithFallback>
void TSlowMapCore<WithFallback>::NoteIfNew(uint32_t k, uint32_t Group) {
  // mask has eight bits per group, so only contexts 0..7 are noted. Four zero bytes at the slot's
  // start mark it as new. Group 0 uses bits 8..15, set in SetNthContext; groups 1 and 2 use bits
  // 16..31.
  if (k < 8 && Load32(BitHistory[k]) == 0) mask |= 1u << (k + 8 * (Group + 1));
}

template <bool WithFallback>
void TSlowMapCore<WithFallback>::SetNthContext(uint32_t ctx, uint32_t n) {
  Contexts[Index] = ContextHash(ctx, n);
  BitHistory[Index] = Table.Find(Contexts[Index], 0);
  if (n < 8 && Load32(BitHistory[Index]) == 0) mask |= 1u << (8 + n);
  ++Index;
}

template <bool WithFallback>
void TSlowMapCore<WithFallback>::StopTraining() {
  Index = nContexts;
  for (uint32_t i = 0; i < nContexts; ++i) BitHistory[i] = Table.Find(i * 1337u, 0);
}

// The bits at the current position of the last four bytes that followed this context,
// oldest most significant.
template <bool WithFallback>
uint32_t TSlowMapCore<WithFallback>::HistoryBits(uint32_t i) const {
  const uint8_t* p = pCtxInfo[i];
  // The Markov variant borrows the next lower context's history when this context has none.
  if (WithFallback && !p && i > 0) p = pCtxInfo[i - 1];
  if (!p) return 0;
  const uint32_t m = Load32(p) << bCount;
  // After the shift by bCount, bits 31, 23, 15 and 7 hold the current bit position of each of the
  // four stored bytes; at bCount 0 these are the bytes' top bits.
  return ((m >> 28) & 8) | ((m >> 21) & 4) | ((m >> 14) & 2) | ((m >> 7) & 1);
}

template <bool WithFallback>
template <bool Bypassing>
void TSlowMapCore<WithFallback>::Mix(TMixer* Mixer, uint32_t MixerContext) {
  // The three contexts reach at most 15 + 16 * 255 = 4095, (15 << 8) + 255 = 4095 and 8 * 24 + 7 =
  // 199. These fit sets of 4096, 4096 and 200, which sum to kInnerMixerContexts.
  iMixer.SetContext((Bypassing ? 0 : std::min(MixerContext, 15u)) + 16 * c0, 4096);
  iMixer.SetContext(((2 * bCount + (c0 & 1)) << 8) + (c4 & 255), 4096);
  iMixer.SetContext(8 * PopCount(mask >> 8) + bCount, 200);
  iMixer.AddStretched(256);
  auto Add = [&](int32_t v) {
    if constexpr (!Bypassing) Mixer->AddStretched(v);
    iMixer.AddStretched(v);
  };
  // Bypassing visits only the contexts set so far; predicting feeds all nContexts, so the input
  // count stays fixed.
  const uint32_t N = Bypassing ? Index : nContexts;
  uint32_t A = 0, B = 0;
  for (uint32_t i = 0; i < N; ++i) {
    const uint32_t s = *BitHistory[i];
    // The counts get 1 added so no ratio sees a zero. Count0 0 and Count1 3 give a = 1 and b = 4,
    // a lean of 2047 + 150 = 2197 and a ratio input of Stretch(3276).
    const uint32_t a = StateTable[s].Count0 + 1;
    const uint32_t b = StateTable[s].Count1 + 1;
    const uint32_t r = HistoryBits(i);
    const int32_t Lean = 2047 + 50 * (static_cast<int32_t>(b) - static_cast<int32_t>(a));
    Add(Stretch(Map8b[i].Prob1(s)));
    Add(Stretch(static_cast<uint32_t>(std::clamp(Lean, 0, 4095))));
    Add(CountRatio(b, a + b));
    Add(Stretch(Map12b[i].Prob1(16 * s + r)));
    // 16 * bCount + r stays below 128, since bCount stays under 8.
    Add(Stretch(Map7b[i].Prob1(16 * bCount + r)));
    A += a;
    B += b;
  }
  // With N = Index, which can be 0 when bypassing, A + B can be 0, so the divisor is floored at 1.
  Add(CountRatio(B, Bypassing ? std::max(A + B, 1u) : A + B));
  const uint32_t q = iMixer.Predict(0);
  // The inner mixer's prediction becomes the last input to the caller's mixer.
  if constexpr (!Bypassing) Mixer->AddStretched(Stretch(q));
}

template <bool WithFallback>
void TSlowMapCore<WithFallback>::Update(const TGlobalInfo& Info) {
  const uint32_t Bit = Info.Bit;
  for (uint32_t i = 0; i < Index; ++i) {
    *BitHistory[i] = NextState(*BitHistory[i], Bit);
    Map8b[i].Update(Bit, 1023);
    Map12b[i].Update(Bit, 1023);
    Map7b[i].Update(Bit, 1023);
  }
  iMixer.Update(Bit);
  // c0 starts at 1, and the & 255 drops that leading 1 on the eighth bit, leaving the byte itself.
  c0 = (2 * c0 + Bit) & 255;
  ++bCount;

  if (bCount == 8) {
    // Shifts the finished byte into each stored history: the newest goes into the low byte and the
    // oldest drops out at the top.
    for (uint32_t k = 0; k < nContexts; ++k)
      if (pCtxInfo[k]) Store32(pCtxInfo[k], (Load32(pCtxInfo[k]) << 8) | c0);
    // Data bytes 3..6 of the third group's slot, whichever node the seventh bit reached.
    const uint32_t Offset = 2 - ((c0 >> 1) & 1);
    // After the seventh bit the pointer sits 1 or 2 past the group's first node. Adding 2 or 1
    // lands on byte 3 either way.
    for (uint32_t k = 0; k < nContexts; ++k) {
      // Without fallback every context keeps its pointer; with it, only nodes whose state is above
      // 2.
      const bool Keep = !WithFallback || *BitHistory[k] > 2;
      pCtxInfo[k] = Keep ? BitHistory[k] + Offset : nullptr;
    }
    Index = 0;
    bCount = 0;
    c4 = (c4 << 8) + c0;
    c0 = 1;
    mask = 0;
  } else if (bCount == 3 || bCount == 6) {
    // Group 1 starts after three bits and group 2 after six. The salt uses c0 with its leading 1,
    // so equal bits of different lengths give different salts.
    const uint32_t Lsb = bCount == 6 ? 1 : 0;
    const uint32_t Salt = 1337u * c0;
    for (uint32_t k = 0; k < nContexts; ++k) {
      BitHistory[k] = Table.Find(Contexts[k] + Salt, Lsb);
      NoteIfNew(k, bCount / 3);
    }
  } else {
    // Inside a group the step is 1 or 2, then 2 or 4, which spreads a group's seven nodes over
    // offsets 0..6. bCount 7 takes the first step of the two-bit third group.
    const uint32_t Step = (Bit + 1) << ((bCount % 3) - 1);
    for (uint32_t k = 0; k < nContexts; ++k) BitHistory[k] += Step;
    if (bCount == 2 || bCount == 5) {
      // Both slots the next lookup may need, fetched while the next bit is coded.
      const uint32_t Salt0 = 1337u * (2 * c0), Salt1 = Salt0 + 1337u;
      for (uint32_t k = 0; k < nContexts; ++k) {
        Table.Prefetch(Contexts[k] + Salt0);
        Table.Prefetch(Contexts[k] + Salt1);
      }
    }
  }
}

// Explicit instantiations of both variants, matching the extern declarations in the header.
template class TSlowMapCore<false>;
template class TSlowMapCore<true>;

// ---------------------------------------------------------------------------------------

template <class TTable>
TGroupContextMap<TTable>::TGroupContextMap(uint32_t Size, uint32_t NumContexts, const TAllocHints& Hints)
    : Table(TableBytes(Size), Hints),
      Maps(std::make_unique<TStateMap[]>(NumContexts)),
      Contexts(std::make_unique<uint32_t[]>(NumContexts)),
      BitHistory(std::make_unique<uint8_t*[]>(NumContexts)),
      nContexts(NumContexts) {
  for (uint32_t i = 0; i < NumContexts; ++i) BitHistory[i] = Table.Find(i * 1337u);
}

template <class TTable>
uint64_t TGroupContextMap<TTable>::MemoryNeeded(uint32_t Size, uint32_t NumContexts) {
  return TTable::MemoryNeeded(TableBytes(Size)) + PerContextBytes<TStateMap>(NumContexts);
}

template <class TTable>
void TGroupContextMap<TTable>::Predict(TMixer& Mixer) {
  uint32_t A = 0, B = 0;
  for (uint32_t i = 0; i < nContexts; ++i) {
    const uint32_t s = *BitHistory[i];
    const uint32_t p = Maps[i].Prob1(s);
    const int32_t st = Stretch(p);
    const int32_t a = static_cast<int32_t>(StateTable[s].Count0) + 1;
    const int32_t b = static_cast<int32_t>(StateTable[s].Count1) + 1;
    Mixer.AddStretched(st);
    // Three inputs per context: the stretched probability, a linear value of about ±255 (p = 4095
    // gives 255), and the stretch scaled by how far the counts lean.
    Mixer.AddStretched((2 * static_cast<int32_t>(p) - 4095) / 16);
    Mixer.AddStretched(static_cast<int16_t>(st * (b - a) / 42));
    A += static_cast<uint32_t>(a);
    B += static_cast<uint32_t>(b);
  }
  // One more input, from the counts summed over all contexts.
  Mixer.AddStretched(CountRatio(B, A + B));
}

template <class TTable>
void TGroupContextMap<TTable>::Update(uint32_t BitCount, uint32_t Bit) {
  for (uint32_t i = 0; i < nContexts; ++i) {
    *BitHistory[i] = NextState(*BitHistory[i], Bit);
    Maps[i].Update(Bit, 1023);
  }
  // BitCount 0 means the group is complete: no step is taken, and Index returns to 0 for the next
  // group's SetContext calls.
  if (BitCount > 0) {
    const uint32_t Step = (Bit + 1) << (BitCount - 1);
    for (uint32_t i = 0; i < nContexts; ++i) BitHistory[i] += Step;
  }
  Index = 0;
}

template class TGroupContextMap<THashTable8b>;
template class TGroupContextMap<THashTable>;

}  // namespace tavo
