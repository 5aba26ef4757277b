// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/RingBuffer.h"

using tavo::TRingBuffer;

// Slots never written read as 0, even for indexes past the ring's size.
TEST(RingBuffer, ReadsZeroBeforeAnythingIsAppended) {
  TRingBuffer r(4);
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(r.Read(i), 0);
    EXPECT_EQ(r.ReadBack(i), 0);
  }
}

// 16 adds fill a ring of 1 << 4 bytes, so uOffset wraps to 0 while uPosition counts 16.
// ReadBack(16) and ReadBack(0) both reach the oldest byte, 100.
TEST(RingBuffer, WrapsAndReadsBackOldestAfterFullCycle) {
  TRingBuffer r(4);
  for (int i = 0; i < 16; ++i) r.Add(static_cast<uint8_t>(100 + i));
  EXPECT_EQ(r.uOffset, 0u);
  EXPECT_EQ(r.uPosition, 16u);
  EXPECT_EQ(r.ReadBack(1), 115);
  EXPECT_EQ(r.ReadBack(16), 100);  // the slot about to be overwritten is the oldest byte
  EXPECT_EQ(r.ReadBack(0), 100);
  r.Add(7);
  EXPECT_EQ(r.Read(16), 7);
  EXPECT_EQ(r.Read(1), 101);
  // Buffer is 8-byte aligned and starts at least 8 bytes past Root.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.Buffer) % 8, 0u);
  EXPECT_GE(r.Buffer - r.Root, 8);
}
