// SPDX-License-Identifier: MIT
#include "core/Hash64.h"

#include <new>

#define XXH_STATIC_LINKING_ONLY  // the state may live inside our own object
#include <xxhash.h>

namespace tavo {

// Only declared in the header, so xxhash.h stays out of it.
struct THash64Stream::TState {
  XXH3_state_t State;
};

uint64_t Hash64(const void* Data, size_t Size) { return XXH3_64bits(Data, Size); }

THash64Stream::THash64Stream() : fState(std::make_unique<TState>()) { Reset(); }

THash64Stream::~THash64Stream() = default;

void THash64Stream::Update(const void* Data, size_t Size) {
  // Empty updates skip the library call; a failed update or reset surfaces as std::bad_alloc.
  if (Size != 0 && XXH3_64bits_update(&fState->State, Data, Size) != XXH_OK) throw std::bad_alloc();
}

uint64_t THash64Stream::Digest() const { return XXH3_64bits_digest(&fState->State); }

void THash64Stream::Reset() {
  if (XXH3_64bits_reset(&fState->State) != XXH_OK) throw std::bad_alloc();
}

}  // namespace tavo
