// SPDX-License-Identifier: MIT
#include "modelling/StateMaps.h"

#include <utility>

#include "modelling/StateTable.h"

namespace tavo {

namespace {

constexpr std::array<int32_t, 1024> BuildRateTable(int32_t Step) {
  std::array<int32_t, 1024> t{};
  for (int32_t i = 0; i < 1024; ++i) t[i] = 16384 / (Step * i + 3);
  return t;
}

// A state's a = zeros + 1 and b = ones + 1, with a history of one kind of bit only pushed
// far toward that bit. The tests run in this order, so the empty state leans to 1.
uint32_t InitialProbability(uint32_t s, uint32_t One) {
  uint32_t a = StateTable[s].Count0 + 1;
  uint32_t b = StateTable[s].Count1 + 1;
  if (a == 1) b *= 64;
  if (b == 1) a *= 64;
  return b * One / (a + b);
}

struct TInitialMaps {
  uint16_t Map8b[256];
  uint32_t Map[256];
};

TInitialMaps BuildInitialMaps() {
  TInitialMaps t{};
  for (uint32_t s = 0; s < 256; ++s) {
    t.Map8b[s] = static_cast<uint16_t>(InitialProbability(s, 65536));
    t.Map[s] = InitialProbability(s, 262144) << 14;
  }
  return t;
}

// Computed once, on first use.
const TInitialMaps& InitialMaps() {
  static const TInitialMaps Maps = BuildInitialMaps();
  return Maps;
}

}  // namespace

constexpr std::array<int32_t, 1024> RateTable2 = BuildRateTable(2);
constexpr std::array<int32_t, 1024> RateTable4 = BuildRateTable(4);

TStateMap8b::TStateMap8b() { std::copy_n(InitialMaps().Map8b, 256, Map); }

TStateMap::TStateMap() { std::copy_n(InitialMaps().Map, 256, Map); }

TCellTable::TCellTable(uint32_t Count) : Size(Count), fCells(MemoryNeeded(Count)) {
  Map = reinterpret_cast<uint32_t*>(fCells.Data());
}

TCellTable::TCellTable(TCellTable&& Other) noexcept
    : Size(std::exchange(Other.Size, 0)),
      Index(std::exchange(Other.Index, 0)),
      Map(std::exchange(Other.Map, nullptr)),
      fCells(std::move(Other.fCells)) {}

TCellTable& TCellTable::operator=(TCellTable&& Other) noexcept {
  if (this != &Other) {
    Size = std::exchange(Other.Size, 0);
    Index = std::exchange(Other.Index, 0);
    Map = std::exchange(Other.Map, nullptr);
    fCells = std::move(Other.fCells);
  }
  return *this;
}

TStateMapN::TStateMapN(uint32_t States) : TCellTable(States) {
  std::fill_n(Map, Size, 0x7FFFFC00u);  // one half, count 0
}

}  // namespace tavo
