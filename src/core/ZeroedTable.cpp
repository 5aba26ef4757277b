// SPDX-License-Identifier: MIT
#include "core/ZeroedTable.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/Error.h"
#include "core/Sanitizers.h"

namespace tavo {

namespace {
constexpr uint64_t kAlign = 64;
constexpr uint64_t kMapFrom = uint64_t{1} << 20;

std::atomic<uint64_t> gLiveBytes{0};
std::atomic<uint64_t> gMappedBytes{0};

// A model makes a few lookups per byte at random places, so a stream of Bytes / 32768
// bytes already touches nearly every 4 KiB page of a table of Bytes: from there on, huge
// pages cost no extra memory and save most TLB misses. (Measured: 1.3 to 4 times faster
// on text from 30 KB up; a 1 KB file is faster too but would back the whole table.)
[[maybe_unused]] bool WantsHugePages(uint64_t Bytes, const TAllocHints& Hints) {
  return Bytes >= (uint64_t{2} << 20) && Hints.StreamBytes >= Bytes / 32768;
}

[[noreturn]] void OutOfMemory(uint64_t Bytes) {
  const uint64_t MiB = (Bytes >> 20) + ((Bytes & 0xFFFFF) != 0 ? 1 : 0);
  throw TError(TErrorKind::Memory, "Out of memory: cannot allocate " + std::to_string(MiB) + " MiB");
}
}  // namespace

TZeroedTable::TZeroedTable(uint64_t Bytes, [[maybe_unused]] const TAllocHints& Hints) : nBytes(Bytes) {
#if !TAVO_ASAN  // the sanitizer checks bounds only on heap blocks
  // The heap may recycle a block it must then clear; a private mapping is always fresh.
  // No MAP_NORESERVE: the mapping is charged against the commit limit now, so memory the
  // system cannot promise is refused here instead of killing the process mid-job.
  if (Bytes >= kMapFrom) {
    void* p = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) OutOfMemory(Bytes);
#ifdef MADV_HUGEPAGE
    if (WantsHugePages(Bytes, Hints)) madvise(p, Bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
#endif
    pAllocation = p;
    pData = static_cast<uint8_t*>(p);
    fMapped = true;
    gMappedBytes += Bytes;
    gLiveBytes += Bytes;
    return;
  }
#endif
  if (Bytes > std::numeric_limits<size_t>::max() - kAlign) OutOfMemory(Bytes);
  pAllocation = std::calloc(static_cast<size_t>(Bytes + kAlign), 1);
  if (!pAllocation) OutOfMemory(Bytes);
  pData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pAllocation) + kAlign - 1) & ~uintptr_t{kAlign - 1});
  gLiveBytes += Bytes;
}

TZeroedTable::TZeroedTable(TZeroedTable&& Other) noexcept
    : pAllocation(std::exchange(Other.pAllocation, nullptr)),
      pData(std::exchange(Other.pData, nullptr)),
      nBytes(std::exchange(Other.nBytes, 0)),
      fMapped(std::exchange(Other.fMapped, false)) {}

TZeroedTable& TZeroedTable::operator=(TZeroedTable&& Other) noexcept {
  if (this != &Other) {
    Free();
    pAllocation = std::exchange(Other.pAllocation, nullptr);
    pData = std::exchange(Other.pData, nullptr);
    nBytes = std::exchange(Other.nBytes, 0);
    fMapped = std::exchange(Other.fMapped, false);
  }
  return *this;
}

void TZeroedTable::Free() noexcept {
  if (!pAllocation) return;
  if (fMapped) {
    munmap(pAllocation, nBytes);
    gMappedBytes -= nBytes;
  } else {
    std::free(pAllocation);
  }
  gLiveBytes -= nBytes;
  pAllocation = nullptr;
  pData = nullptr;
  nBytes = 0;
  fMapped = false;
}

uint64_t TZeroedTable::LiveBytes() { return gLiveBytes.load(std::memory_order_relaxed); }
uint64_t TZeroedTable::MappedBytes() { return gMappedBytes.load(std::memory_order_relaxed); }

void TZeroedTable::Zero() {
  // Dropping the pages of a mapping makes them read as zero again, and frees them.
  if (fMapped && madvise(pAllocation, nBytes, MADV_DONTNEED) == 0) return;
  std::memset(pData, 0, nBytes);
}

}  // namespace tavo
