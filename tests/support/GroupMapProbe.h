// SPDX-License-Identifier: MIT
// Where a group context map's slot pointers stand, as offsets into its table, so that a
// test can follow their walk and check that it never leaves the table.
#pragma once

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

}  // namespace tavo::test
