// SPDX-License-Identifier: MIT
// The filter transforms: each is undone exactly by its decompressing side, touches only
// its units, and writes the values worked out by hand for one unit of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "core/BufferHandler.h"
#include "core/Stream.h"
#include "filter/FilterTransforms.h"
#include "support/Streams.h"

using namespace tavo;
using namespace tavo::test;

namespace {

using Bytes = std::vector<uint8_t>;

enum class TKind { Color, Endian, RW2, Delta };

const char* Name(TKind k) {
  static const char* const names[] = {"colour", "endian", "rw2", "delta"};
  return names[static_cast<int>(k)];
}

// A transform for one direction, reset the way the filter resets it at a block start.
std::unique_ptr<TFilterTransform> Make(TKind Kind, TIOMode Mode, int16_t Sample) {
  std::unique_ptr<TFilterTransform> t;
  switch (Kind) {
    case TKind::Color:
      t = std::make_unique<TColorTransform>(Mode);
      break;
    case TKind::Endian:
      t = std::make_unique<TEndianTransform>(Mode);
      break;
    case TKind::RW2:
      t = std::make_unique<TRW2Transform>(Mode);
      break;
    case TKind::Delta: {
      auto d = std::make_unique<TFilterDeltaTransform>(Mode);
      d->Reset(Sample);
      return d;
    }
  }
  t->Reset();
  return t;
}

// The number of block bytes the block coder visits: the block, clipped to the stream.
size_t Visited(const Bytes& Stream, const TParseData& Data) {
  return Data.Offset >= Stream.size() ? 0 : std::min<size_t>(Data.Size, Stream.size() - Data.Offset);
}

struct TPass {
  Bytes Out;
  bool Moved = false;  // a Process call left the window elsewhere than it found it
};

// Compressing: the transform runs before each byte of the block is read.
TPass Encode(TKind Kind, const Bytes& In, TParseData Data, int16_t Sample = 0) {
  auto t = Make(Kind, mdInput, Sample);
  TMemoryStream stream(In);
  TReader reader(&stream);
  reader.LastOffset = 12345;
  const size_t end = Data.Offset + Visited(In, Data);
  TPass r;
  for (size_t i = 0; i < In.size(); ++i) {
    if (i >= Data.Offset && i < end) {
      const uint32_t offset = reader.Buffer.Offset, position = reader.Buffer.Position;
      t->Process(reader, Data);
      r.Moved |= reader.Buffer.Offset != offset || reader.Buffer.Position != position || reader.LastOffset != 12345;
    }
    r.Out.push_back(reader.NextByte());
  }
  return r;
}

// Decompressing: the transform runs after each byte of the block was written.
TPass Decode(TKind Kind, const Bytes& Coded, TParseData Data, int16_t Sample = 0) {
  auto t = Make(Kind, mdOutput, Sample);
  TMemoryStream stream;
  TPass r;
  {
    TWriter writer(&stream);
    writer.SetSize(static_cast<uint32_t>(Coded.size()));
    writer.LastOffset = 12345;
    const size_t end = Data.Offset + Visited(Coded, Data);
    for (size_t i = 0; i < Coded.size(); ++i) {
      writer.WriteByte(Coded[i]);
      if (i >= Data.Offset && i < end) {
        const uint32_t offset = writer.Buffer.Offset, position = writer.Buffer.Position;
        t->Process(writer, Data);
        r.Moved |= writer.Buffer.Offset != offset || writer.Buffer.Position != position || writer.LastOffset != 12345;
      }
    }
    writer.Flush();
  }
  r.Out = stream.Bytes();
  return r;
}

TParseData Block(uint32_t Offset, uint32_t Size, uint32_t ChunkSize) {
  TParseData d;
  d.Offset = Offset;
  d.Size = Size;
  d.ChunkSize = ChunkSize;
  return d;
}

// Block-relative starts of the units a transform may rewrite: from 0, each unit that
// ends before the block's last byte, padding and control bytes stepped over.
std::vector<bool> InUnit(TKind Kind, const TParseData& Data, size_t Len) {
  std::vector<bool> in(Len);
  const uint32_t C = Data.ChunkSize;
  const bool valid = Kind == TKind::Color    ? C == 3 || C == 4
                     : Kind == TKind::Endian ? C == 2 || C == 3
                     : Kind == TKind::Delta  ? C == 1 || C == 2
                                             : true;
  if (!valid) return in;
  for (size_t s = 0;;) {
    const size_t c = Kind == TKind::RW2 ? TRW2Transform::ChunkAt(static_cast<uint32_t>(s), Data.Info2) : C;
    if (s + c >= Len) break;
    const uint64_t row = uint64_t{Data.Width} * c;
    if (Kind == TKind::Color && Data.Info > row && s % Data.Info >= row) {
      ++s;
      continue;
    }
    for (size_t k = 0; k < (Kind == TKind::Color ? 3 : c); ++k) in[s + k] = true;
    s += c;
    if (Kind == TKind::Endian && (Data.Info & 0x100) && s % 16 == 15) ++s;
  }
  return in;
}

// Blocks with units of two bytes or more, and those of them that the transform changed.
struct TTally {
  uint32_t WithUnits = 0, Changed = 0;
};

// Encodes and decodes one block; checks the round trip, that nothing outside the units
// changed and that the windows were left where they were.
void CheckBlock(TKind Kind, const Bytes& In, const TParseData& Data, const std::string& What, int16_t Sample = 0,
                TTally* Tally = nullptr) {
  SCOPED_TRACE(std::string(Name(Kind)) + " " + What);
  const TPass enc = Encode(Kind, In, Data, Sample);
  const TPass dec = Decode(Kind, enc.Out, Data, Sample);
  ASSERT_FALSE(enc.Moved);
  ASSERT_FALSE(dec.Moved);
  ASSERT_EQ(dec.Out, In);
  const std::vector<bool> in = InUnit(Kind, Data, Visited(In, Data));
  bool changed = false;
  for (size_t i = 0; i < In.size(); ++i) {
    const bool unit = i >= Data.Offset && i - Data.Offset < in.size() && in[i - Data.Offset];
    if (!unit) {
      ASSERT_EQ(enc.Out[i], In[i]) << "byte " << i << " is in no unit";
    }
    changed |= enc.Out[i] != In[i];
  }
  if (Tally && std::adjacent_find(in.begin(), in.end(), [](bool a, bool b) { return a && b; }) != in.end()) {
    ++Tally->WithUnits;
    Tally->Changed += changed;
  }
}

TEST(FilterTransforms, UndoneExactlyOverSmallBlocks) {
  uint32_t seed = 1;
  TTally tally[4];
  for (uint32_t prefix : {0u, 3u})
    for (uint32_t len = 0; len <= 40; ++len)
      for (uint32_t C = 0; C <= 5; ++C)
        for (uint32_t pad = 0; pad <= 3; ++pad) {
          const Bytes in = RandomBytes(prefix + len + 5, seed++);
          const std::string what = "prefix " + std::to_string(prefix) + " len " + std::to_string(len) + " C " +
                                   std::to_string(C) + " pad " + std::to_string(pad);
          for (uint32_t width = 1; width <= 3; ++width) {
            TParseData d = Block(prefix, len, C);
            d.Width = width;
            d.Info = width * C + pad;
            CheckBlock(TKind::Color, in, d, what + " width " + std::to_string(width), 0, &tally[0]);
          }
          TParseData d = Block(prefix, len, C);
          d.Info = (pad & 1) ? 0x1BB : 0x0BB;  // control bytes or not
          CheckBlock(TKind::Endian, in, d, what, 0, &tally[1]);
          CheckBlock(TKind::Delta, in, Block(prefix, len, C), what, static_cast<int16_t>(seed * 977), &tally[3]);
          d = Block(prefix, len, C);
          d.Info2 = pad == 3 ? 0x2008 : pad;  // no split, splits of 1, 2 and 8 bytes at the start
          CheckBlock(TKind::RW2, in, d, what, 0, &tally[2]);
        }
  // Over random bytes a transform changes nearly every block that has such units (a swap
  // of two equal bytes does not).
  for (int k = 0; k < 4; ++k) {
    EXPECT_GT(tally[k].WithUnits, 100u) << Name(static_cast<TKind>(k));
    EXPECT_GT(tally[k].Changed, tally[k].WithUnits * 9 / 10) << Name(static_cast<TKind>(k));
  }
}

TEST(FilterTransforms, UndoneAcrossWindowsAndStreamEnds) {
  // Blocks across the reader's refill and the writer's spill, blocks whose size runs past
  // the stream, and layouts no parser reports (the transforms must still be undone).
  const Bytes big = RandomBytes(65536 + 200, 7);
  const Bytes small = RandomBytes(60, 8);
  struct TCase {
    TKind Kind;
    const Bytes* In;
    uint32_t Offset, Size, C, Width, Info, Info2;
  } cases[] = {
      {TKind::Color, &big, 65536 - 30, 100, 3, 5, 16, 0},
      {TKind::Color, &big, 65536 - 31, 120, 4, 3, 12, 0},
      {TKind::Endian, &big, 65536 - 29, 150, 3, 0, 0x1BB, 0},
      {TKind::Endian, &big, 65536 - 1, 150, 2, 0, 0x2F0, 0},
      {TKind::Delta, &big, 65536 - 40, 130, 1, 0, 0, 1},
      {TKind::Delta, &big, 65536 - 40, 130, 2, 0, 0, 1},
      {TKind::RW2, &big, 65536 - 33, 140, 0, 0, 0, 0},
      {TKind::Color, &small, 10, 0xFFFFFFFF, 3, 4, 13, 0},
      {TKind::Endian, &small, 1, 0xFFFFFFF0, 3, 0, 0x1BB, 0},
      {TKind::Delta, &small, 2, 0xFFFFFFFF, 1, 0, 0, 1},
      {TKind::RW2, &small, 3, 0xFFFFFFFF, 0, 0, 0, 0x2008},
      {TKind::Color, &small, 0, 60, 3, 0x60000000, 7, 0},  // row length past 32 bits
      {TKind::Color, &small, 0, 60, 3, 4, 0, 0},           // no row length
  };
  for (const TCase& c : cases) {
    TParseData d = Block(c.Offset, c.Size, c.C);
    d.Width = c.Width;
    d.Info = c.Info;
    d.Info2 = c.Info2;
    CheckBlock(c.Kind, *c.In, d, "offset " + std::to_string(c.Offset) + " size " + std::to_string(c.Size), -12345);
  }
}

TEST(FilterTransforms, OneUnitWorkedByHand) {
  // Each block is its units plus one byte, which is never transformed (a unit must end
  // before the block's last byte).
  struct TCase {
    TKind Kind;
    uint32_t C;
    int16_t Sample;
    Bytes In, Coded;
  } cases[] = {
      // B, G, R -> G, G - B, G - R.
      {TKind::Color, 3, 0, {0x12, 0x34, 0x56, 0x99}, {0x34, 0x22, 0xDE, 0x99}},
      {TKind::Color, 4, 0, {0x12, 0x34, 0x56, 0x78, 0x99}, {0x34, 0x22, 0xDE, 0x78, 0x99}},
      // The two 12-bit samples 0x412 and 0x563, little- and big-endian.
      {TKind::Endian, 3, 0, {0x12, 0x34, 0x56, 0x99}, {0x41, 0x25, 0x63, 0x99}},
      {TKind::Endian, 2, 0, {0x12, 0x34, 0xAB, 0xCD, 0x99}, {0x34, 0x12, 0xCD, 0xAB, 0x99}},
      // p8 starts as the high byte of 0x1234: 0x12 + 0x05 = 0x17, 0x17 + 0xF0 = 0x07.
      {TKind::Delta, 1, 0x1234, {0x05, 0xF0, 0x99}, {0x17, 0x07, 0x99}},
      // p16 starts as 0x3412: + 0x0102 = 0x3514, + 0x1000 = 0x4514, stored little-endian.
      {TKind::Delta, 2, 0x1234, {0x01, 0x02, 0x10, 0x00, 0x99}, {0x14, 0x35, 0x14, 0x45, 0x99}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.Kind)) + " C " + std::to_string(c.C));
    const Bytes in = c.In;
    TParseData d = Block(0, static_cast<uint32_t>(in.size()), c.C);
    d.Width = 100;
    d.Info = 300;
    EXPECT_EQ(Encode(c.Kind, in, d, c.Sample).Out, c.Coded);
    EXPECT_EQ(Decode(c.Kind, c.Coded, d, c.Sample).Out, in);
  }
  // RW2: sixteen bytes reversed.
  Bytes in(17), coded(17);
  for (uint8_t k = 0; k < 16; ++k) {
    in[k] = k;
    coded[k] = static_cast<uint8_t>(15 - k);
  }
  in[16] = coded[16] = 0x99;
  EXPECT_EQ(Encode(TKind::RW2, in, Block(0, 17, 0)).Out, coded);
  EXPECT_EQ(Decode(TKind::RW2, coded, Block(0, 17, 0)).Out, in);
}

TEST(FilterTransforms, ColourFoldsAfterSixtyThreeFlatPixels) {
  // Zero pixels are flat. The pixel 1F 27 0A is not (R's low bits are 1010); folded it is
  // 18 24 0D, coded 24 0C 17; unfolded it is coded 27 08 1D.
  const Bytes probe = {0x1F, 0x27, 0x0A};
  const Bytes folded = {0x24, 0x0C, 0x17}, plain = {0x27, 0x08, 0x1D};
  struct TCase {
    uint32_t Flat, C;
    Bytes First, Second;  // the coded forms of two probes in a row after the flat run
  } cases[] = {
      {62, 3, plain, plain},
      {63, 3, folded, plain},  // the probe is folded, and being not flat it ends the run
      {200, 3, folded, plain},
      {63, 4, plain, plain},  // 32-bit pixels are never flat
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Flat) + " flat, C " + std::to_string(c.C));
    Bytes in(c.Flat * c.C, 0);
    for (int k = 0; k < 2; ++k) {
      in.insert(in.end(), probe.begin(), probe.end());
      in.resize(in.size() + c.C - 3, 0x55);
    }
    in.push_back(0);
    TParseData d = Block(0, static_cast<uint32_t>(in.size()), c.C);
    const Bytes out = Encode(TKind::Color, in, d).Out;
    const size_t at = c.Flat * c.C;
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 3), c.First);
    EXPECT_EQ(Bytes(out.begin() + at + c.C, out.begin() + at + c.C + 3), c.Second);
    EXPECT_EQ(Decode(TKind::Color, out, d).Out, in);
  }
}

TEST(FilterTransforms, ColourLeavesRowPaddingAlone) {
  // Two pixels and one byte of padding per row, three rows: the padding bytes 6, 13 and
  // 20 stay, and the last pixel (17-19) is transformed because the padding follows it.
  const Bytes in = RandomBytes(21, 3);
  TParseData d = Block(0, 21, 3);
  d.Width = 2;
  d.Info = 7;
  const Bytes out = Encode(TKind::Color, in, d).Out;
  for (size_t i : {6, 13, 20}) EXPECT_EQ(out[i], in[i]) << i;
  for (size_t s : {0, 3, 7, 10, 14, 17}) EXPECT_EQ(out[s], in[s + 1]) << s;  // G first
  EXPECT_EQ(Decode(TKind::Color, out, d).Out, in);
}

TEST(FilterTransforms, EndianKeepsControlBytes) {
  // Packed 12-bit samples in groups of 15 bytes and a control byte.
  const Bytes in = RandomBytes(64, 4);
  for (uint32_t info : {0x0BBu, 0x1BBu}) {
    TParseData d = Block(0, 64, 3);
    d.Info = info;
    const Bytes out = Encode(TKind::Endian, in, d).Out;
    for (size_t i : {15, 31, 47}) EXPECT_EQ(out[i] == in[i], info == 0x1BB) << std::hex << info << " byte " << i;
    if (info == 0x1BB) {
      // The groups' units start at 0, 16 and 32: their first bytes are b0 a1.
      for (size_t s : {0, 16, 32, 44, 48})
        EXPECT_EQ(out[s], static_cast<uint8_t>((in[s + 1] << 4) | (in[s] >> 4))) << s;
    }
    EXPECT_EQ(Decode(TKind::Endian, out, d).Out, in);
  }
}

TEST(FilterTransforms, RW2ChunksAroundSixteenKiBBoundaries) {
  const uint32_t n = 16384 + 40;
  const Bytes in = RandomBytes(n, 5);
  struct TCase {
    uint32_t Info2;
    std::vector<std::pair<uint32_t, uint32_t>> Units;  // start, size: first byte <- last
  } cases[] = {
      {0, {{0, 16}, {16368, 16}, {16384, 16}}},
      {0x2008, {{0, 8}, {8, 16}, {16360, 16}, {16376, 8}, {16384, 8}, {16392, 16}}},
      {0x10, {{0, 16}, {16384, 16}}},  // a split size of 0 is no split
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Info2);
    TParseData d = Block(0, n, 0);
    d.Info2 = c.Info2;
    const Bytes out = Encode(TKind::RW2, in, d).Out;
    for (const auto& [s, size] : c.Units) {
      EXPECT_EQ(out[s], in[s + size - 1]) << s;
      EXPECT_EQ(out[s + size - 1], in[s]) << s;
    }
    EXPECT_EQ(Decode(TKind::RW2, out, d).Out, in);
  }
  // A split of 5 leaves the grid of 16 unaligned: the 16-byte unit at 16373 runs past a
  // block of 16386 bytes while the 5-byte unit at 16379 would fit. Neither side takes it.
  TParseData d = Block(0, 16386, 0);
  d.Info2 = 5;
  const Bytes part(in.begin(), in.begin() + 16386 + 3);
  const Bytes out = Encode(TKind::RW2, part, d).Out;
  for (size_t i = 16373; i < part.size(); ++i) EXPECT_EQ(out[i], part[i]) << i;
  EXPECT_EQ(Decode(TKind::RW2, out, d).Out, part);
}

}  // namespace
