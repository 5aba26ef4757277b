// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/BufferHandler.h"
#include "core/Hash64.h"
#include "support/Streams.h"

using tavo::TBuffer;
using tavo::TMemoryStream;
using tavo::TReader;
using tavo::TWriter;
using tavo::test::RandomBytes;
using tavo::test::TRecordingStream;

// For each stream size, windowAfterFirstRefill is the Buffer.Size expected once the byte ending
// the first window has been taken. Traced from the table: 70000 gives 70000 - 65536 = 4464, 131136
// and 200000 stop at 65536, and sizes from 65536 to 65600 give 64.
TEST(Reader, DeliversEveryByteWithSixtyFourBytesOfLookAhead) {
  const struct {
    size_t size;
    uint32_t windowAfterFirstRefill;  // 0: the stream fits the first window
  } cases[] = {{0, 0},      {1, 0},      {64, 0},     {65535, 0},    {65536, 64},     {65537, 64},
               {65599, 64}, {65600, 64}, {65601, 65}, {70000, 4464}, {131136, 65536}, {200000, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Seeding with the size makes each case's bytes different and the same on every run.
    const std::vector<uint8_t> data = RandomBytes(c.size, static_cast<uint32_t>(c.size));
    TRecordingStream stream(data);
    TReader reader(&stream);
    EXPECT_EQ(reader.Size(), c.size);
    EXPECT_EQ(reader.EndOfStream(), c.size == 0);
    size_t mismatches = 0;
    // At each position the 64 bytes from Offset must match the input, which is the look-ahead a
    // compressing transform may rewrite. Mismatches are counted rather than asserted so a failure
    // reports once, not per byte.
    for (size_t pos = 0; pos < c.size; ++pos) {
      ASSERT_EQ(reader.Position(), pos);
      for (size_t k = 0; k < 64 && pos + k < c.size; ++k)
        mismatches += reader.Buffer.Data[reader.Buffer.Offset + k] != data[pos + k];
      mismatches += reader.NextByte() != data[pos];
      if (pos + 1 == TBuffer::kWindow) {
        EXPECT_EQ(reader.Buffer.Size, c.windowAfterFirstRefill);
      }
    }
    EXPECT_EQ(mismatches, 0u);
    // The stream is touched once per window: 65600 bytes first, then 64 KiB at a time.
    ASSERT_FALSE(stream.Reads.empty());
    // The first read fills the window plus the slack, 65536 + 64 = 65600 bytes, and every later
    // read asks for one window.
    EXPECT_EQ(stream.Reads[0], TBuffer::kWindow + TBuffer::kSlack);
    for (size_t r = 1; r < stream.Reads.size(); ++r) EXPECT_EQ(stream.Reads[r], TBuffer::kWindow);
    // Everything announced was read, and hashed as read.
    EXPECT_NO_THROW(reader.CheckComplete());
    EXPECT_EQ(reader.ContentHash(), tavo::Hash64(data.data(), data.size()));
  }
}

// Byte i holds i + 1, so LoadDword at 0 reads 01 02 03 04 low byte first, giving 0x04030201, and
// leaves Position at 0. The Fetch calls read the same way but advance.
TEST(Reader, FetchLoadAndStoreAreLittleEndianAndPopOffsetReturns) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  TMemoryStream stream(data);
  TReader reader(&stream);
  EXPECT_EQ(reader.LoadDword(), 0x04030201u);
  EXPECT_EQ(reader.FetchWord(), 0x0201u);
  EXPECT_EQ(reader.Position(), 2u);
  reader.PushOffset();
  EXPECT_EQ(reader.FetchDword(), 0x06050403u);
  EXPECT_EQ(reader.FetchByte(), 7u);
  EXPECT_EQ(reader.Position(), 7u);
  // PopOffset returns both Offset and Position to the values they had at PushOffset, here 2.
  reader.PopOffset();
  EXPECT_EQ(reader.Position(), 2u);
  EXPECT_EQ(reader.Buffer.Offset, 2u);
  // Rewriting look-ahead while compressing: the reader then delivers the new bytes.
  reader.PushOffset();
  // From position 2 the stores land at positions 12 to 17: the dword at 12 to 15 and the word at
  // 16 to 17, since each store advances Offset. Position 2 onward then reads 3 to 12, AA BB CC DD,
  // 34 12, 19 and 20.
  reader.MoveForward(10);
  reader.StoreDword(0xDDCCBBAA);
  reader.StoreWord(0x1234);
  reader.PopOffset();
  std::vector<uint8_t> got;
  for (int k = 0; k < 18; ++k) got.push_back(reader.NextByte());
  const std::vector<uint8_t> expected = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xAA, 0xBB, 0xCC, 0xDD, 0x34, 0x12, 19, 20};
  EXPECT_EQ(got, expected);
}

TEST(BufferHandler, MovesAreLimited) {
  TMemoryStream stream(RandomBytes(1000, 1));
  TReader reader(&stream);
  // A move asks for 100 but is clamped to 64, and MoveBack stops at 0 rather than wrapping.
  reader.MoveForward(100);  // at most 64 at a time
  EXPECT_EQ(reader.Buffer.Offset, 64u);
  EXPECT_EQ(reader.Position(), 64u);
  reader.MoveBack(70);  // stops at the start
  EXPECT_EQ(reader.Buffer.Offset, 0u);
  EXPECT_EQ(reader.Position(), 0u);
  reader.MoveBack(1);
  EXPECT_EQ(reader.Position(), 0u);
  while (reader.Position() < 990) reader.NextByte();
  // At 990, Offset moves the full 64 to 1054 while Position stops at the stream's 1000 bytes.
  reader.MoveForward(64);  // the position stops at the end of the stream
  EXPECT_EQ(reader.Position(), 1000u);
  EXPECT_EQ(reader.Buffer.Offset, 1054u);

  // A writer's Size is the whole output, yet a move never leaves its buffer.
  TMemoryStream out;
  TWriter writer(&out);
  writer.SetSize(1000000);
  for (int i = 0; i < 65590; ++i) writer.WriteByte(0);
  writer.MoveForward(64);
  // After 65590 writes, Offset is 65590. A move of 64 would reach 65654, so it stops at the
  // buffer's last byte, 65600 - 1, even though Size allows a million bytes.
  EXPECT_EQ(writer.Buffer.Offset, TBuffer::kWindow + TBuffer::kSlack - 1);
}

TEST(Writer, WritesEverythingInWholeWindows) {
  // The sizes sit on both sides of the window and window-plus-slack boundaries. Every write during
  // the loop is one full window, and the remainder leaves only in the destructor.
  for (size_t size : {0, 1, 65535, 65536, 65599, 65600, 65601, 65664, 131200, 200000}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data = RandomBytes(size, static_cast<uint32_t>(size) + 3);
    TRecordingStream stream;
    {
      TWriter writer(&stream);
      EXPECT_EQ(writer.Size(), 0u);  // the stream's size until the job sets it
      for (uint8_t b : data) writer.WriteByte(b);
      EXPECT_EQ(writer.Position(), size);
      for (size_t w : stream.Writes) EXPECT_EQ(w, TBuffer::kWindow);
    }  // the destructor flushes the rest
    EXPECT_EQ(stream.Bytes(), data);
  }
}

TEST(Writer, LastSixtyFourBytesCanBeRewritten) {
  for (size_t size : {64, 65536, 65600, 65601, 65663, 131200}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data = RandomBytes(size, static_cast<uint32_t>(size));
    TMemoryStream stream;
    TWriter writer(&stream);
    for (uint8_t b : data) writer.WriteByte(b);
    // The last 64 bytes can be read back and replaced even when they straddle a window boundary,
    // as with 65601 and 65663. Bytes written afterwards follow the rewritten ones.
    writer.MoveBack(64);
    EXPECT_EQ(writer.Position(), size - 64);
    for (size_t k = size - 64; k < size; ++k) {
      EXPECT_EQ(writer.LoadByte(), data[k]);
      data[k] = static_cast<uint8_t>(~data[k]);
      writer.StoreByte(data[k]);
    }
    for (uint8_t b = 0; b < 10; ++b) {
      writer.WriteByte(b);
      data.push_back(b);
    }
    writer.Flush();
    EXPECT_EQ(stream.Bytes(), data);
    // The hash covers the bytes as finally written, rewrites included.
    EXPECT_EQ(writer.ContentHash(), tavo::Hash64(data.data(), data.size()));
  }
}
