// SPDX-License-Identifier: MIT
// Where a group context map's slot pointers stand, as offsets into its table, so that a
// test can follow their walk and check that it never leaves the table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavo::test {

template <class TMap>
std::vector<uint64_t> SlotOffsets(const TMap& Map) {
  std::vector<uint64_t> v;
  for (uint32_t i = 0; i < Map.nContexts; ++i)
    v.push_back(static_cast<uint64_t>(Map.BitHistory[i] - Map.Table.Root.Data()));
  return v;
}

template <class TMap>
bool InsideTable(const TMap& Map) {
  for (const uint64_t o : SlotOffsets(Map))
    if (o >= Map.Table.Root.Bytes()) return false;
  return true;
}

// Points every context at the table's last byte: node 6 of the last slot, where a block
// that ended two bits into a group can leave it.
template <class TMap>
void ToTheLastNode(TMap& Map) {
  for (uint32_t i = 0; i < Map.nContexts; ++i) Map.BitHistory[i] = Map.Table.Root.Data() + Map.Table.Root.Bytes() - 1;
}

inline std::vector<uint64_t> Plus(const std::vector<uint64_t>& v, uint64_t d) {
  std::vector<uint64_t> r = v;
  for (uint64_t& x : r) x += d;
  return r;
}

// Where the slot pointers stand after every bit a test feeds, across blocks. A model that
// starts a block part way through a group goes on stepping them from where they stood;
// they must never leave the memory the map's table owns, and the walk from a pointer's
// last lookup shows whether blocks that each end before their first lookup let it grow.
struct TSlotWalkWatch {
  uint64_t Farthest = 0;     // the most bytes any pointer stood from the table's start
  uint64_t Outside = 0;      // pointers found outside the table's memory
  uint64_t LongestWalk = 0;  // the most bytes any pointer stood past its last lookup
  uint32_t MidGroupRun = 0;  // blocks in a row, up to this one, begun part way through a group
  uint32_t LongestMidGroupRun = 0;

  // After each bit. The map's Index is its context count only right after a lookup.
  template <class TMap>
  void Check(const TMap& Map) {
    const auto begin = reinterpret_cast<uintptr_t>(Map.Table.Root.Data());
    const uint64_t bytes = Map.Table.Root.Bytes();
    const bool looked = Map.Index == Map.nContexts;
    Looked.resize(Map.nContexts, 0);
    for (uint32_t i = 0; i < Map.nContexts; ++i) {
      const auto at = reinterpret_cast<uintptr_t>(Map.BitHistory[i]);
      if (at < begin || at - begin >= bytes) {
        ++Outside;
        continue;
      }
      Farthest = std::max<uint64_t>(Farthest, at - begin);
      if (looked)
        Looked[i] = at;
      else if (Looked[i] != 0)
        LongestWalk = std::max<uint64_t>(LongestWalk, at - Looked[i]);
    }
  }

  // Just before a block's first bit.
  template <class TMap>
  void BlockStarts(const TMap& Map) {
    bool mid = false;
    for (uint32_t i = 0; i < Map.nContexts && i < Looked.size(); ++i)
      mid |= Looked[i] != 0 && reinterpret_cast<uintptr_t>(Map.BitHistory[i]) != Looked[i];
    MidGroupRun = mid ? MidGroupRun + 1 : 0;
    LongestMidGroupRun = std::max(LongestMidGroupRun, MidGroupRun);
  }

 private:
  std::vector<uintptr_t> Looked;  // where each pointer's last lookup put it, 0 before one
};

}  // namespace tavo::test
