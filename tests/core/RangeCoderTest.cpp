// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/RangeCoder.h"
#include "support/Streams.h"

using tavo::TMemoryStream;
using tavo::TRangeCoder;
using tavo::test::TRecordingStream;

namespace {

// A bit with the probability it was coded at: p is in 4096ths, 0 to 4095, of the bit being 1.
struct TBitEvent {
  uint32_t p;
  uint32_t bit;
};

// The coder runs in compressing mode and is flushed, so the returned bytes form a complete stream.
std::vector<uint8_t> Encode(const std::vector<TBitEvent>& Events) {
  TMemoryStream out;
  TRangeCoder coder(&out, true);
  for (const auto& e : Events) coder.Code(e.p, e.bit);
  coder.Flush();
  return out.Bytes();
}

}  // namespace

// Scale maps the 12-bit p onto a 15-bit split between 1 and 32767. The listed pairs pin exact
// values, and pairs such as 31 and 32, or 2047 and 2048, share a result.
TEST(RangeCoder, ScalesProbabilitiesByTheFixedTable) {
  const struct {
    uint32_t p, q;
  } cases[] = {{0, 1},    {1, 6},    {2, 12},       {28, 225},     {29, 235},     {30, 247},    {31, 255},
               {32, 255}, {33, 262}, {2047, 16383}, {2048, 16383}, {4094, 32759}, {4095, 32767}};
  for (const auto& c : cases) EXPECT_EQ(TRangeCoder::Scale(c.p), c.q) << "p=" << c.p;
  // Every probability leaves both sub-intervals non-empty, and the map never falls.
  uint32_t previous = 0;
  // All 4096 inputs are checked: none gives 0 or 32768, either of which would empty one side of
  // the interval.
  for (uint32_t p = 0; p < 4096; ++p) {
    const uint32_t q = TRangeCoder::Scale(p);
    EXPECT_GE(q, 1u);
    EXPECT_LE(q, 32767u);
    EXPECT_GE(q, previous) << "p=" << p;
    previous = q;
  }
}

// With no bits coded, Flush still emits one byte. A decoder started on it already reports
// kMaxOverrun, the same as for any complete stream.
TEST(RangeCoder, EmptyStreamIsTheSingleFlushByte) {
  EXPECT_EQ(Encode({}), std::vector<uint8_t>{0xFF});
  TMemoryStream in(std::vector<uint8_t>{0xFF});
  TRangeCoder decoder(&in, false);
  EXPECT_EQ(decoder.Overrun(), TRangeCoder::kMaxOverrun);
}

TEST(RangeCoder, RoundTripsBitStreamsAtExtremeProbabilities) {
  std::mt19937 rng(12345);
  auto randomBit = [&] { return static_cast<uint32_t>(rng() & 1); };
  // These are the four ps that Scale maps to its end values 1, 6, 32759 and 32767, where rounding
  // errors would show first.
  const uint32_t extremes[] = {0, 1, 4094, 4095};
  const struct {
    const char* name;
    size_t count;
    std::function<TBitEvent()> next;
  } cases[] = {
      // Each bit against its probability costs 15 bits: the stream crosses the 64 KiB buffer.
      {"p=0, every bit 1", 40000,
       [] {
         return TBitEvent{0, 1};
       }},
      {"p=4095, every bit 0", 40000,
       [] {
         return TBitEvent{4095, 0};
       }},
      {"p=0, every bit 0", 20000,
       [] {
         return TBitEvent{0, 0};
       }},
      {"p=4095, every bit 1", 20000,
       [] {
         return TBitEvent{4095, 1};
       }},
      {"p=1, random bits", 20000,
       [&] {
         return TBitEvent{1, randomBit()};
       }},
      {"p=4094, random bits", 20000,
       [&] {
         return TBitEvent{4094, randomBit()};
       }},
      {"extremes mixed, random bits", 50000,
       [&] {
         return TBitEvent{extremes[rng() % 4], randomBit()};
       }},
      {"any p, random bits", 200000,
       [&] {
         return TBitEvent{static_cast<uint32_t>(rng() % 4096), randomBit()};
       }},
      {"any p, bits following p", 200000,
       [&] {
         // The bit is 1 with chance p/4096, so the coded stream is skewed the way a good model's
         // would be.
         const uint32_t p = rng() % 4096;
         return TBitEvent{p, (rng() % 4096) < p ? 1u : 0u};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBitEvent> events(c.count);
    for (auto& e : events) e = c.next();
    TMemoryStream in(Encode(events));
    TRangeCoder decoder(&in, false);
    size_t mismatches = 0;
    // The decoder must be given the same p sequence the encoder used, or it loses step.
    for (const auto& e : events) mismatches += decoder.Decode(e.p) != e.bit;
    EXPECT_EQ(mismatches, 0u);
    // A complete stream is read exactly 7 bytes past its end: the truncation check relies on it.
    EXPECT_EQ(decoder.Overrun(), TRangeCoder::kMaxOverrun);
  }
}

// At p = 4095, 80000 certain bits fit in 8 bytes. At p = 0, each bit 1 costs about 15 bits, so
// 8000 of them take 15000 bytes within 2.
TEST(RangeCoder, CertainBitsCostAlmostNothingAndImpossibleOnesFifteenBits) {
  std::vector<TBitEvent> certain(80000, TBitEvent{4095, 1});
  EXPECT_LE(Encode(certain).size(), 8u);
  std::vector<TBitEvent> impossible(8000, TBitEvent{0, 1});
  const size_t size = Encode(impossible).size();
  EXPECT_GE(size, 8000u * 15 / 8 - 2);
  EXPECT_LE(size, 8000u * 15 / 8 + 2);
}

// At p = 2048 each bit emits at most one byte, so Offset reaches kBufferSize exactly rather than
// passing it. The buffer is written only when a further byte needs room.
TEST(RangeCoder, WritesFullBuffersOnlyWhenAFurtherByteArrives) {
  TRecordingStream out;
  std::mt19937 rng(7);
  std::vector<TBitEvent> events;
  {
    TRangeCoder coder(&out, true);
    // Even odds: at most one byte leaves per bit, so the buffer fills exactly.
    while (coder.Offset < TRangeCoder::kBufferSize) {
      events.push_back({2048, static_cast<uint32_t>(rng() & 1)});
      coder.Code(events.back().p, events.back().bit);
    }
    EXPECT_TRUE(out.Writes.empty());
    // Coding continues until the next byte forces the full buffer out as exactly one write of
    // kBufferSize.
    while (coder.Offset == TRangeCoder::kBufferSize) {
      events.push_back({2048, static_cast<uint32_t>(rng() & 1)});
      coder.Code(events.back().p, events.back().bit);
    }
    EXPECT_EQ(out.Writes, std::vector<size_t>{TRangeCoder::kBufferSize});
    coder.Flush();
    coder.Flush();  // a second call must not add a byte
  }
  // The second write holds what Flush added, and the stream holds just the two writes.
  ASSERT_EQ(out.Writes.size(), 2u);
  EXPECT_EQ(out.Bytes().size(), TRangeCoder::kBufferSize + out.Writes[1]);

  TRecordingStream in(out.Bytes());
  TRangeCoder decoder(&in, false);
  for (const auto& e : events) ASSERT_EQ(decoder.Decode(e.p), e.bit);
  // The decoder also asks the stream for kBufferSize bytes per read.
  for (size_t r : in.Reads) EXPECT_EQ(r, TRangeCoder::kBufferSize);
}

// Dropping the last 16 bytes makes the decoder read past the end by more than kMaxOverrun. This is
// how a truncated file is told from a complete one.
TEST(RangeCoder, CutStreamIsReadMoreThanSevenBytesPastItsEnd) {
  std::mt19937 rng(99);
  std::vector<TBitEvent> events(100000);
  for (auto& e : events) e = {static_cast<uint32_t>(rng() % 4096), static_cast<uint32_t>(rng() & 1)};
  std::vector<uint8_t> bytes = Encode(events);
  bytes.resize(bytes.size() - 16);
  TMemoryStream in(bytes);
  TRangeCoder decoder(&in, false);
  for (const auto& e : events) decoder.Decode(e.p);
  EXPECT_GT(decoder.Overrun(), TRangeCoder::kMaxOverrun);
}
