// SPDX-License-Identifier: MIT
// Adaptive maps from a bit-history state (or any small number) to a 12-bit probability.
// Each map remembers in Index the entry its last Prob1 read; Update trains that entry.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "core/ZeroedTable.h"

namespace tavo {

// Reciprocal rates that slow adaptation as a cell's count grows:
// RateTable2[i] = 16384 / (2i + 3), RateTable4[i] = 16384 / (4i + 3).
extern const std::array<int32_t, 1024> RateTable2;
extern const std::array<int32_t, 1024> RateTable4;

// Probability cells: bits 10..31 a 22-bit probability of a 1, bits 0..9 a count.
namespace cell {

constexpr uint32_t kMaxP22 = 4194303;

inline uint32_t Count(uint32_t Cell) { return Cell & 1023u; }

inline uint32_t Prob12(uint32_t Cell) { return std::min(((Cell >> 10) + 512) >> 10, 4095u); }

// Moves the probability toward Target (a 22-bit value) at rate Rates[n] and stores count n.
// Computed in 64 bits so that no rate and distance can overflow.
inline uint32_t Adapt(uint32_t Cell, int32_t Target, uint32_t n, const std::array<int32_t, 1024>& Rates) {
  assert(n < 1024);
  const int32_t p = static_cast<int32_t>(Cell >> 10);
  const int64_t step = static_cast<int64_t>((Target - p) / 8) * Rates[n] / 512;
  const int64_t q = std::clamp<int64_t>(p + step, 0, kMaxP22);
  return (static_cast<uint32_t>(q) << 10) + n;
}

// The count-limited update: the count climbs to Limit and stays there.
inline uint32_t Update(uint32_t Cell, uint32_t Bit, uint32_t Limit, int32_t One,
                       const std::array<int32_t, 1024>& Rates) {
  const uint32_t n = std::min(Count(Cell) + 1, Limit);
  return Adapt(Cell, static_cast<int32_t>(Bit) * One, n, Rates);
}

}  // namespace cell

// 16-bit probabilities with a fixed rate of 1/128.
class TStateMap8b {
 public:
  TStateMap8b();

  uint32_t Prob1(uint32_t State) {
    assert(State < 256);
    Index = State;
    return std::min((Map[State] + 8u) / 16u, 4095u);
  }
  void Update(uint32_t Bit) {
    int32_t v = Map[Index];
    v += (static_cast<int32_t>(Bit << 16) - v + 64) / 128;
    Map[Index] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
  }

  uint32_t Index = 0;
  uint16_t Map[256];
};

// One count-limited cell per state, adapting fast at first and slower with experience.
class TStateMap {
 public:
  TStateMap();

  uint32_t Prob1(uint32_t State) {
    assert(State < 256);
    Index = State;
    return cell::Prob12(Map[State]);
  }
  // Limit 1..1023.
  void Update(uint32_t Bit, uint32_t Limit) {
    assert(Limit >= 1 && Limit <= 1023);
    Map[Index] = cell::Update(Map[Index], Bit, Limit, 4194304, RateTable2);
  }

  uint32_t Index = 0;
  uint32_t Map[256];
};

// An owned array of Size probability cells and the number of the entry last read.
class TCellTable {
 public:
  explicit TCellTable(uint32_t Count);  // zero cells; the owner fills them
  static uint64_t MemoryNeeded(uint32_t Count) { return uint64_t{std::max(Count, 1u)} * sizeof(uint32_t); }
  TCellTable(TCellTable&& Other) noexcept;
  TCellTable& operator=(TCellTable&& Other) noexcept;

  uint32_t Size = 0;
  uint32_t Index = 0;
  uint32_t* Map = nullptr;

 private:
  TZeroedTable fCells;
};

// Any number of entries, all starting at one half; at the count limit the count halves and
// climbs again, so the map keeps some adaptivity.
class TStateMapN : public TCellTable {
 public:
  explicit TStateMapN(uint32_t States);

  uint32_t Prob1(uint32_t State) {
    assert(State < Size);
    Index = State;
    return cell::Prob12(Map[State]);
  }
  // Limit 1..1023.
  void Update(uint32_t Bit, uint32_t Limit) {
    assert(Limit >= 1 && Limit <= 1023);
    const uint32_t c = cell::Count(Map[Index]);
    const uint32_t n = c < Limit ? c + 1 : Limit / 2;
    Map[Index] = cell::Adapt(Map[Index], static_cast<int32_t>(Bit) * 4194304, n, RateTable2);
  }
};

}  // namespace tavo
