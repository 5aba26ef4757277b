// SPDX-License-Identifier: MIT
// Cost of the hash-table lookups and of one coded bit of the context maps.
// "HashTable/Find/2^28": one lookup of a random key in a table far larger than the caches
// (the "Prefetched" variants issue each lookup's prefetch eight lookups ahead, to show what
// knowing the next slot early is worth). "ContextMap/bit/8": Predict + Update of one bit
// with 8 contexts, the per-byte SetContext calls amortised over the byte's bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Records.h"
#include "modelling/ContextMaps.h"
#include "modelling/GlobalInfo.h"
#include "modelling/HashTables.h"
#include "modelling/Mixer.h"

using namespace tavo;

namespace {

constexpr uint32_t kKeys = 1 << 20;
constexpr uint32_t kAhead = 8;

std::vector<uint32_t> RandomKeys() {
  std::mt19937 rng(20240611);
  std::vector<uint32_t> Keys(kKeys);
  for (uint32_t& k : Keys) k = rng();
  return Keys;
}

template <class TTable, class TFind>
void FindLoop(benchmark::State& State, TTable& Table, TFind Find, bool Prefetch) {
  static const std::vector<uint32_t> Keys = RandomKeys();
  uint32_t n = 0;
  for (auto _ : State) {
    const uint32_t Key = Keys[n];
    if (Prefetch) Table.Prefetch(Keys[(n + kAhead) & (kKeys - 1)]);
    uint8_t* d = Find(Table, Key);
    ++d[0];  // as a context map does: the slot is written after the lookup
    benchmark::DoNotOptimize(d);
    n = (n + 1) & (kKeys - 1);
  }
  State.SetItemsProcessed(State.iterations());
}

void HashTableFind(benchmark::State& State, uint32_t SizeBits, bool Prefetch) {
  THashTable Table(uint64_t{1} << SizeBits);
  FindLoop(
      State, Table, [](THashTable& t, uint32_t k) { return t.Find(k); }, Prefetch);
}

void SlowHashTableFind(benchmark::State& State, uint32_t SizeBits, bool Prefetch) {
  TSlowHashTable Table(uint64_t{1} << SizeBits);
  FindLoop(
      State, Table, [](TSlowHashTable& t, uint32_t k) { return t.Find(k, k & 1); }, Prefetch);
}

// Text-like input: words from a small vocabulary, so that contexts repeat as in real data.
std::vector<uint8_t> WordStream(size_t Bytes) {
  std::mt19937 rng(77);
  std::vector<std::string> Vocabulary;
  for (int w = 0; w < 2000; ++w) {
    std::string Word;
    const int Length = 2 + static_cast<int>(rng() % 8);
    for (int c = 0; c < Length; ++c) Word += static_cast<char>('a' + rng() % 26);
    Vocabulary.push_back(Word);
  }
  std::vector<uint8_t> Data;
  std::geometric_distribution<int> Pick(0.01);
  while (Data.size() < Bytes) {
    const std::string& Word = Vocabulary[Pick(rng) % Vocabulary.size()];
    Data.insert(Data.end(), Word.begin(), Word.end());
    Data.push_back(' ');
  }
  return Data;
}

// One bit per iteration; after each byte the map gets orders 1..8 of the history.
void MapBit(benchmark::State& State, TBaseMap& Map, uint32_t N, uint32_t Inputs) {
  static const std::vector<uint8_t> Data = WordStream(1 << 20);
  TMixer Mixer(Inputs, 1, 1, false);
  TGlobalInfo g;
  uint64_t History = 0;
  size_t Pos = 0;
  uint32_t k = 0;
  for (auto _ : State) {
    const uint32_t Bit = (Data[Pos] >> (7 - k)) & 1;
    Map.Predict(Mixer, 0);
    Mixer.Update(Bit);  // with no weight set selected this only drops the inputs
    AdvanceGlobalInfo(g, Bit, nullptr);
    ++k;
    Map.Update(g);
    if (k == 8) {
      History = (History << 8) | g.c0;
      for (uint32_t i = 0; i < N; ++i) {
        const uint64_t Order = i == 7 ? History : History & ((uint64_t{1} << (8 * i + 8)) - 1);
        Map.SetContext(static_cast<uint32_t>(Order ^ (Order >> 29)));
      }
      FinishByte(g);
      k = 0;
      Pos = Pos + 1 < Data.size() ? Pos + 1 : 0;
    }
  }
  State.SetItemsProcessed(State.iterations());
}

// 2^26-byte tables: larger than the caches, as the strong settings use.
void ContextMapBit(benchmark::State& State, uint32_t N) {
  TContextMap Map(26, N, 0);
  MapBit(State, Map, N, N);
}

void SlowContextMapBit(benchmark::State& State, uint32_t N) {
  TSlowContextMap Map(26, N, 31);
  MapBit(State, Map, N, 5 * N + 2);
}

}  // namespace

BENCHMARK_CAPTURE(HashTableFind, , 28, false)->Name("HashTable/Find/2^28");
BENCHMARK_CAPTURE(HashTableFind, , 28, true)->Name("HashTable/FindPrefetched/2^28");
BENCHMARK_CAPTURE(SlowHashTableFind, , 28, false)->Name("SlowHashTable/Find/2^28");
BENCHMARK_CAPTURE(SlowHashTableFind, , 28, true)->Name("SlowHashTable/FindPrefetched/2^28");
BENCHMARK_CAPTURE(ContextMapBit, , 8)->Name("ContextMap/bit/8");
BENCHMARK_CAPTURE(SlowContextMapBit, , 8)->Name("SlowContextMap/bit/8");
