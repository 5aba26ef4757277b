// SPDX-License-Identifier: MIT
// The one owner of every large table: zero-filled memory with the allocation policy in
// one place, and a process-wide count of what all tables hold.
#pragma once

#include <cstdint>

namespace tavo {

// What the owner of large tables knows about their use, handed down explicitly to every
// table it builds. Hints change how memory is obtained, never what is computed with it.
struct TAllocHints {
  // Length of the stream the tables will serve (0: unknown or short). A long stream
  // touches nearly every page of a large table anyway, so such tables ask for huge pages.
  uint64_t StreamBytes = 0;
};

// A zero-filled, 64-byte aligned block, the one owner of every large table. Large blocks
// are mapped straight from fresh pages, so a big table costs nothing until it is touched
// and its untouched pages stay unbacked; the mapping is still charged against the
// system's commit limit, so a table that could never be backed fails here, at creation,
// with TError(Memory), not later when the kernel runs out of pages. Where the hints say
// the stream is long enough to touch nearly every page of a table anyway, the table asks
// for huge pages: random lookups then miss the TLB far less often.
class TZeroedTable {
 public:
  explicit TZeroedTable(uint64_t Bytes, const TAllocHints& Hints = {});
  ~TZeroedTable() { Free(); }
  TZeroedTable(const TZeroedTable&) = delete;
  TZeroedTable& operator=(const TZeroedTable&) = delete;
  TZeroedTable(TZeroedTable&& Other) noexcept;
  TZeroedTable& operator=(TZeroedTable&& Other) noexcept;

  uint8_t* Data() const { return pData; }
  uint64_t Bytes() const { return nBytes; }
  void Zero();

  // Bytes held by all zeroed tables of the process right now (as requested, without the
  // alignment slack); cheap enough to stay on in every build.
  static uint64_t LiveBytes();
  // The part of LiveBytes mapped straight from the system rather than taken from the heap.
  static uint64_t MappedBytes();

 private:
  void Free() noexcept;

  void* pAllocation = nullptr;
  uint8_t* pData = nullptr;
  uint64_t nBytes = 0;
  bool fMapped = false;
};

}  // namespace tavo
