// SPDX-License-Identifier: MIT
// What an options record will cost in memory, known before anything is allocated, and
// the limit a job refuses to exceed.
#pragma once

#include <cstdint>
#include <string>

#include "core/CompressionFlags.h"

namespace tavo {

// Bytes of the large tables, the ring buffer and the dictionaries that a predictor built
// from Flags allocates (within a small margin for bookkeeping).
uint64_t EstimateMemory(const TCompressionFlags& Flags);

// Bytes the filter's parsers may come to hold while they read a file, beyond their own
// objects: the TIFF parser's field storage, when Flags select it.
uint64_t ParserStorageNeeded(const TCompressionFlags& Flags);

// The physical memory of this machine less a margin for the system and other programs.
uint64_t DefaultMemoryLimit();

// Throws TError(TErrorKind::Memory, "These options need 2.3 GiB; the limit is 1.5 GiB")
// when EstimateMemory(Flags) exceeds Limit. A Limit of 0 means DefaultMemoryLimit().
void CheckMemory(const TCompressionFlags& Flags, uint64_t Limit);

}  // namespace tavo
