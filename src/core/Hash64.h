// SPDX-License-Identifier: MIT
// 64-bit content hashes for the integrity trailer of a compressed file (XXH3-64, seed 0,
// from the system's xxHash library). The trailer stores them, so the function is part of
// the file format: never change it for files already written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavo {

// The hash of one block of bytes.
uint64_t Hash64(const void* Data, size_t Size);

// The same hash computed over a sequence of blocks; gives Hash64 of their concatenation.
class THash64Stream {
 public:
  THash64Stream();
  ~THash64Stream();
  THash64Stream(const THash64Stream&) = delete;
  THash64Stream& operator=(const THash64Stream&) = delete;

  void Update(const void* Data, size_t Size);
  // The hash of everything passed so far; more updates may follow.
  uint64_t Digest() const;
  void Reset();

 private:
  struct TState;
  std::unique_ptr<TState> fState;
};

}  // namespace tavo
