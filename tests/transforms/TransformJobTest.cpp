// SPDX-License-Identifier: MIT
// The transforms inside the real jobs: real data of the kinds they serve restores at
// several option records, and a file they would restore wrongly is made again without
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Codec.h"
#include "support/TransformDriver.h"

using namespace tavo;
using namespace tavo::test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Slice(const Bytes& b, size_t from, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(TransformJob, RealDataRestoresAtSeveralRecords) {
#ifdef NDEBUG
  constexpr size_t kSlice = 8000;
#else
  constexpr size_t kSlice = 2500;  // sanitizer builds run far slower
#endif
  const Bytes elf = Fixture("elf64_aseqdump"), wav = Fixture("speech_mono_48k16.wav"),
              tar = Fixture("several_kinds_part.tar");
  const Bytes code = Slice(elf, 4096, kSlice), audio = Slice(wav, 44, kSlice), mixed = Slice(tar, 9000, kSlice),
              table = CounterTable(kSlice);
  auto record = [](uint32_t mc, uint32_t sse, uint32_t match, bool exe, bool cj, bool delta) {
    TCompressionFlags f = TransformFlags(exe, cj, delta);
    f.SetMixerComplexity(mc);
    f.SetSSELevel(sse);
    f.SetMatchComplex(match);
    return f;
  };
  const TCompressionFlags branch = record(0, 0, 0, true, false, false), jumpsMatch = record(1, 1, 1, true, true, false),
                          delta = record(0, 0, 0, false, false, true), deltaSse = record(2, 2, 0, false, false, true),
                          both = record(0, 1, 2, true, true, true);
  // Each kind of data with the records that act on it, and the mixed data with each.
  const struct {
    const char* name;
    const Bytes& data;
    TCompressionFlags flags;
  } cases[] = {{"code / branch", code, branch},
               {"code / branch+jumps, match", code, jumpsMatch},
               {"code / both", code, both},
               {"audio / delta", audio, delta},
               {"audio / delta, sse2", audio, deltaSse},
               {"table / delta", table, delta},
               {"table / both", table, both},
               {"mixed / branch+jumps, match", mixed, jumpsMatch},
               {"mixed / delta, sse2", mixed, deltaSse}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCodecResult packed = CompressBuffer(c.data, c.flags);
    ASSERT_EQ(packed.Error, "");
    // None of these needs the restart: the record is stored as given.
    EXPECT_EQ(TCompressionFlags::FromBytes(packed.Bytes.data() + 4).WithoutContainerBits(), c.flags);
    const TCodecResult back = DecompressBuffer(packed.Bytes);
    EXPECT_EQ(back.Error, "");
    EXPECT_EQ(back.Bytes, c.data);
  }
}

TEST(TransformJob, ASplitFileIsMadeAgainWithoutTransforms) {
  const Bytes in = DeltaSplitStream();
  TCompressionFlags f = TransformFlags(false, false, true);
  f.SetMatchComplex(1);
  TDirectDispatcher dispatcher;
  TMemoryStream input(in), output;
  output.Write("name", 4);  // whatever precedes the job's part stays
  uint32_t lastData = 0;
  {
    TCompressionJob job(
        input, output, f, [&](const TCompressionInfo* i) { lastData = i->Data; }, dispatcher, CreatePredictor);
    job.Start();
    job.WaitFor();
    ASSERT_EQ(job.ErrorMessage(), "");
  }
  EXPECT_NE(lastData & kTransformsSwitchedOff, 0u);
  Bytes packed(output.Bytes().begin() + 4, output.Bytes().end());
  const TCompressionFlags stored = TCompressionFlags::FromBytes(packed.data() + 4).WithoutContainerBits();
  EXPECT_EQ(stored, TTransformScheduler::WithoutTransforms(f));
  // The same bytes as compressing without the transform in the first place.
  EXPECT_EQ(packed, CompressBuffer(in, stored).Bytes);
  const TCodecResult back = DecompressBuffer(packed);
  EXPECT_EQ(back.Error, "");
  EXPECT_EQ(back.Bytes, in);
}

}  // namespace
