// SPDX-License-Identifier: MIT
// A block model's group context map at the start of a block. A block may end in the middle
// of a bit group (data that stop making sense end it at once); the next block's first bits
// then step the slot pointers on from there until its first lookup. Such a walk crosses
// into the following slots, alike in both directions, and is kept as it is; only a
// pointer that has stepped past the table's last byte is carried round to its start, so
// that no byte outside the table is read or written.
#pragma once

#include <cstdint>

namespace tavo {

template <class TMap>
class TGroupMapWalk {
 public:
  explicit TGroupMapWalk(TMap& Map) : fMap(Map) {}

  // At the block's start: pointers may still lie anywhere a walk can take them.
  void BlockStarts() { fLoose = true; }
  // After a lookup of every context: pointers lie in their slots again.
  void ContextsSet() { fLoose = false; }
  // Before the map reads or writes a history.
  void Guard() {
    if (!fLoose) return;
    const uintptr_t Begin = reinterpret_cast<uintptr_t>(fMap.Table.Root.Data());
    const uintptr_t Bytes = fMap.Table.Root.Bytes();
    for (uint32_t i = 0; i < fMap.nContexts; ++i) {
      // A walk adds at most 4 per bit and is guarded before every access, so a pointer is
      // never more than a few bytes past the end here.
      const uintptr_t p = reinterpret_cast<uintptr_t>(fMap.BitHistory[i]);
      if (p - Begin >= Bytes) fMap.BitHistory[i] = fMap.Table.Root.Data() + (p - Begin) % Bytes;
    }
  }

 private:
  TMap& fMap;
  bool fLoose = false;
};

}  // namespace tavo
