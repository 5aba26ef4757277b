// SPDX-License-Identifier: MIT
// Context maps: per-byte (or per-group) context hashes in, mixer inputs for every bit out.
// Each context keeps a bit history per node of the bit tree in a hash-table slot; an
// adaptive state map turns the history into a probability.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Records.h"
#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/StateMaps.h"

namespace tavo {

// Hash of a context value and its number; the number keeps equal values of different
// contexts apart.
inline uint32_t ContextHash(uint32_t ctx, uint32_t n) { return ByteSwap32(ctx * 987654323u + n) * 123456791u; }

// The interface through which the general models use their context map.
class TBaseMap {
 public:
  virtual ~TBaseMap() = default;
  // Highest context number whose current node holds a history, else 0.
  virtual uint32_t HighestOrder() = 0;
  // Sets the next context of this byte; contexts are numbered in the order they are set.
  virtual void SetContext(uint32_t ctx) = 0;
  // As SetContext, but hashed with the number n.
  virtual void SetNthContext(uint32_t ctx, uint32_t n) = 0;
  virtual void Predict(TMixer& Mixer, uint32_t MixerContext) = 0;
  virtual void Update(const TGlobalInfo& Info) = 0;
  // Reads what Update needs without adding inputs (dictionary priming).
  virtual void Bypass() = 0;
  virtual void StartTraining() = 0;
  virtual void StopTraining() = 0;
  virtual void Reset() = 0;
  // A hint only: the slot that SetNthContext(ctx, n) may soon look up is fetched into
  // the cache. Changes nothing the map computes.
  virtual void PrefetchContext(uint32_t ctx, uint32_t n) const = 0;
};

// One slot per context and nibble; one input per context.
class TContextMap final : public TBaseMap {
 public:
  TContextMap(uint32_t Size, uint32_t NumContexts, uint32_t Flags, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t NumContexts);

  uint32_t HighestOrder() override;
  void SetContext(uint32_t ctx) override { SetNthContext(ctx, Index); }
  void SetNthContext(uint32_t ctx, uint32_t n) override {
    Contexts[Index] = ContextHash(ctx, n);
    BitHistory[Index] = Table.Find(Contexts[Index]);
    ++Index;
  }
  void Predict(TMixer& Mixer, uint32_t MixerContext) override;
  void Update(const TGlobalInfo& Info) override;
  void Bypass() override;
  void StartTraining() override { Index = 0; }
  void StopTraining() override;
  void Reset() override { Table.Reset(); }
  void PrefetchContext(uint32_t ctx, uint32_t n) const override { Table.Prefetch(ContextHash(ctx, n)); }

  THashTable Table;
  std::unique_ptr<TStateMap[]> Maps;
  std::unique_ptr<uint32_t[]> Contexts;
  std::unique_ptr<uint8_t*[]> BitHistory;
  uint32_t Index = 0;   // contexts set since the byte boundary
  uint32_t bCount = 0;  // bits seen of the current byte
  uint32_t nContexts = 0;
};

// The byte in three groups of bits (3, 3, 2), one slot each; five views of every history
// feed both the caller's mixer and an inner mixer, whose output is one more input. The
// third group's slot keeps the last four bytes that followed it in its spare data bytes.
// WithFallback (the Markov variant): a byte history is kept only for nodes that saw more
// than the current byte, and a context without one borrows the next lower context's.
template <bool WithFallback>
class TSlowMapCore : public TBaseMap {
 public:
  TSlowMapCore(uint32_t Size, uint32_t NumContexts, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t NumContexts);

  uint32_t HighestOrder() override;
  void SetContext(uint32_t ctx) override { SetNthContext(ctx, Index); }
  void SetNthContext(uint32_t ctx, uint32_t n) override;
  void Predict(TMixer& Mixer, uint32_t MixerContext) override { Mix<false>(&Mixer, MixerContext); }
  void Update(const TGlobalInfo& Info) override;
  void Bypass() override { Mix<true>(nullptr, 0); }
  void StartTraining() override { Index = 0; }
  void StopTraining() override;
  void Reset() override {}
  void PrefetchContext(uint32_t ctx, uint32_t n) const override { Table.Prefetch(ContextHash(ctx, n)); }

  TSlowHashTable Table;
  TMixer iMixer;
  std::vector<TStateMap> Map7b, Map8b;
  std::vector<TStateMapN> Map12b;
  std::unique_ptr<uint32_t[]> Contexts;
  std::unique_ptr<uint8_t*[]> pCtxInfo;  // 32-bit byte histories at unaligned addresses
  std::unique_ptr<uint8_t*[]> BitHistory;
  uint32_t Index = 0;
  uint32_t bCount = 0;
  uint32_t mask = 0;  // bits 8..31: contexts 0..7 that found a new slot, per group
  uint32_t c0 = 1;
  uint32_t c4 = 0;
  uint32_t nContexts = 0;

 private:
  template <bool Bypassing>
  void Mix(TMixer* Mixer, uint32_t MixerContext);
  uint32_t HistoryBits(uint32_t i) const;
  void NoteIfNew(uint32_t k, uint32_t Group);
};

class TSlowContextMap final : public TSlowMapCore<false> {
 public:
  TSlowContextMap(uint32_t Size, uint32_t NumContexts, uint32_t Flags, const TAllocHints& Hints = {})
      : TSlowMapCore(Size, NumContexts, Hints), cFlags(Flags) {}
  uint32_t cFlags;  // kept for the caller; no effect
};

class TMarkovMap final : public TSlowMapCore<true> {
 public:
  TMarkovMap(uint32_t Size, uint32_t NumContexts, uint32_t /*Flags*/, const TAllocHints& Hints = {})
      : TSlowMapCore(Size, NumContexts, Hints) {}
};

// Driven group by group by the block models: SetContext for every context at the start
// of a group, then Predict/Update per bit. Three inputs per context, then one.
template <class TTable>
class TGroupContextMap {
 public:
  TGroupContextMap(uint32_t Size, uint32_t NumContexts, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t NumContexts);

  void SetContext(uint32_t Ctx) {
    Contexts[Index] = ContextHash(Ctx, Index);
    BitHistory[Index] = Table.Find(Contexts[Index]);
    ++Index;
  }
  void Predict(TMixer& Mixer);
  // BitCount: bits of the group coded so far including this one, 0 when it completes.
  void Update(uint32_t BitCount, uint32_t Bit);

  TTable Table;
  std::unique_ptr<TStateMap[]> Maps;
  std::unique_ptr<uint32_t[]> Contexts;
  std::unique_ptr<uint8_t*[]> BitHistory;
  uint32_t Index = 0;
  uint32_t nContexts = 0;
};

class T3bitContextMap final : public TGroupContextMap<THashTable8b> {
 public:
  using TGroupContextMap::TGroupContextMap;
  void Bypass() {
    for (uint32_t i = 0; i < nContexts; ++i) Maps[i].Prob1(*BitHistory[i]);
  }
};

class T4bitContextMap final : public TGroupContextMap<THashTable> {
 public:
  using TGroupContextMap::TGroupContextMap;
};

extern template class TSlowMapCore<false>;
extern template class TSlowMapCore<true>;
extern template class TGroupContextMap<THashTable8b>;
extern template class TGroupContextMap<THashTable>;

}  // namespace tavo
