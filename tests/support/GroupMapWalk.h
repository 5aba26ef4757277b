// SPDX-License-Identifier: MIT
// Where the slot pointers of a group context map stand, checked after every bit a test
// feeds: a model that starts a block part way through a group goes on stepping them from
// where they stood, and they must never leave the memory the map's table owns.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tavo::test {

struct TGroupMapWalk {
  uint64_t Farthest = 0;  // the most bytes any pointer stood from the table's start
  uint64_t Outside = 0;   // pointers found outside the table's memory

  template <class TMap>
  void Check(const TMap& Map) {
    const auto begin = reinterpret_cast<uintptr_t>(Map.Table.Root.Data());
    const uint64_t bytes = Map.Table.Root.Bytes();
    for (uint32_t i = 0; i < Map.nContexts; ++i) {
      const auto at = reinterpret_cast<uintptr_t>(Map.BitHistory[i]);
      if (at < begin || at - begin >= bytes) {
        ++Outside;
        continue;
      }
      Farthest = std::max<uint64_t>(Farthest, at - begin);
    }
  }
};

}  // namespace tavo::test
