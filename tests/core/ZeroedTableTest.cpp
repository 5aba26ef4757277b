// SPDX-License-Identifier: MIT
// The owner of every large table: zero-filled, aligned, counted while alive, and refused
// with a clear error when the system cannot back it.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "core/Error.h"
#include "core/Sanitizers.h"
#include "core/ZeroedTable.h"

using namespace tavo;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Sizes on both sides of the switch from the heap to a private mapping.
constexpr uint64_t kSizes[] = {0, 1, 100, kMiB - 1, kMiB, 3 * kMiB + 5};

TEST(ZeroedTable, StartsZeroedAlignedAndCountsItsBytesWhileAlive) {
  for (const uint64_t Size : kSizes) {
    const uint64_t Live = TZeroedTable::LiveBytes();
    {
      TZeroedTable t(Size);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(t.Data()) % 64, 0u) << Size;
      EXPECT_EQ(TZeroedTable::LiveBytes(), Live + Size) << Size;
      bool AllZero = true;
      for (uint64_t i = 0; i < Size; i += 4093) AllZero &= t.Data()[i] == 0;
      if (Size > 0) AllZero &= t.Data()[Size - 1] == 0;
      EXPECT_TRUE(AllZero) << Size;
    }
    EXPECT_EQ(TZeroedTable::LiveBytes(), Live) << Size;
  }
}

TEST(ZeroedTable, MappedBytesAreThoseOutsideTheHeap) {
  for (const uint64_t Size : kSizes) {
    const uint64_t Mapped = TZeroedTable::MappedBytes();
    TZeroedTable t(Size);
    // Sanitizer builds take every table from the heap, where bounds are checked.
    const uint64_t Expected = (!TAVO_ASAN && Size >= kMiB) ? Size : 0;
    EXPECT_EQ(TZeroedTable::MappedBytes() - Mapped, Expected) << Size;
  }
}

// A moved-from table owns nothing: the bytes are counted once and returned once.
TEST(ZeroedTable, MovingHandsOverTheBlockAndItsCount) {
  for (const uint64_t Size : {uint64_t{100}, 2 * kMiB}) {
    const uint64_t Live = TZeroedTable::LiveBytes();
    {
      TZeroedTable a(Size);
      a.Data()[7] = 42;
      TZeroedTable b(std::move(a));
      EXPECT_EQ(b.Data()[7], 42);
      EXPECT_EQ(a.Data(), nullptr);
      EXPECT_EQ(a.Bytes(), 0u);
      TZeroedTable c(16);
      c = std::move(b);  // c's own 16 bytes are returned here
      EXPECT_EQ(c.Data()[7], 42);
      EXPECT_EQ(TZeroedTable::LiveBytes(), Live + Size) << Size;
    }
    EXPECT_EQ(TZeroedTable::LiveBytes(), Live) << Size;
  }
}

TEST(ZeroedTable, ZeroClearsWhatWasWritten) {
  for (const uint64_t Size : {uint64_t{4096}, 2 * kMiB}) {
    TZeroedTable t(Size);
    t.Data()[0] = 1;
    t.Data()[Size / 2] = 2;
    t.Data()[Size - 1] = 3;
    t.Zero();
    EXPECT_EQ(t.Data()[0] + t.Data()[Size / 2] + t.Data()[Size - 1], 0) << Size;
  }
}

// More than any address space holds: the refusal comes at creation, as a memory error
// naming the amount, and nothing is counted.
TEST(ZeroedTable, ATableThatCannotBeBackedFailsAtCreation) {
  if (TAVO_ASAN) GTEST_SKIP() << "the sanitizer's allocator ends the process instead of failing";
  const uint64_t Live = TZeroedTable::LiveBytes();
  const uint64_t Huge = uint64_t{1} << 50;
  try {
    TZeroedTable t(Huge);
    FAIL() << "a 1 PiB table was granted";
  } catch (const TError& e) {
    EXPECT_EQ(e.Kind(), TErrorKind::Memory);
    EXPECT_STREQ(e.what(), "Out of memory: cannot allocate 1073741824 MiB");
  }
  EXPECT_EQ(TZeroedTable::LiveBytes(), Live);
}

}  // namespace
