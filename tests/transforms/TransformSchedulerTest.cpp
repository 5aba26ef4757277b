// SPDX-License-Identifier: MIT
// The scheduler's queue, and the in-step check: the compressing side replays the
// decompressing side and must report exactly the files that would restore wrongly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Codec.h"
#include "support/Streams.h"
#include "support/TransformDriver.h"
#include "transforms/DeltaTransform.h"
#include "transforms/EXETransform.h"

using namespace tavo;
using namespace tavo::test;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TransformScheduler, QueueFollowsTheRecord) {
  const struct {
    bool exe, delta;
    size_t size;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
  for (const auto& c : cases) {
    for (TIOMode mode : {mdInput, mdOutput}) {
      const TTransformQueue q = TTransformScheduler::CreateQueue(TransformFlags(c.exe, false, c.delta), mode);
      ASSERT_EQ(q.size(), c.size);
      // The exclusive transform comes first in both directions.
      if (c.exe) {
        EXPECT_NE(dynamic_cast<TEXETransform*>(q.front().get()), nullptr);
      } else if (c.delta) {
        EXPECT_NE(dynamic_cast<TDeltaTransform*>(q.front().get()), nullptr);
      }
    }
  }
}

TEST(TransformScheduler, NothingSelectedChangesNothing) {
  const Bytes in = RandomBytes(500, 3);
  const TForward fw = ForwardTransforms(in, TCompressionFlags());
  EXPECT_EQ(fw.Coded, in);
  for (uint32_t s : fw.Status) ASSERT_EQ(s, 0u);
}

TEST(TransformScheduler, BothSelectedCodesAsTheBranchTransformAlone) {
  // Delta-friendly bytes first, then code: the delta transform never runs.
  Bytes in(1000, 0x41);
  const Bytes exe = Fixture("elf64_aseqdump");
  in.insert(in.end(), exe.begin(), exe.begin() + 4000);
  const TForward both = ForwardTransforms(in, TransformFlags(true, true, true));
  EXPECT_EQ(both.Coded, ForwardTransforms(in, TransformFlags(true, true, false)).Coded);
  for (uint32_t s : both.Status) ASSERT_EQ(s & 0xC, 0u);
  EXPECT_NE(both.Coded, in);
}

TEST(InStepCheck, CatchesTheDeltaLookAheadSplit) {
  const Bytes in = DeltaSplitStream();
  const TCompressionFlags f = TransformFlags(false, false, true);
  // Unchecked, the file restores wrongly without any error.
  const TForward unchecked = ForwardTransforms(in, f, false);
  const Bytes restored = InverseTransforms(unchecked.Coded, f);
  ASSERT_EQ(restored.size(), in.size());
  EXPECT_EQ(restored[261], 0xFF);
  Bytes others = restored;
  others[261] = 0x5F;
  EXPECT_EQ(others, in) << "only byte 261 differs";
  // Checked, the compressor knows.
  const TForward checked = ForwardTransforms(in, f);
  EXPECT_TRUE(checked.Diverged);
  EXPECT_EQ(checked.Coded, unchecked.Coded);
}

// Streams built around the delta transform's switching thresholds: constant and slowly
// changing runs of 8-, 16- and 32-bit values with lengths near the counter limits,
// broken by short bursts that change few or many bytes.
Bytes ThresholdStream(uint32_t Seed) {
  std::mt19937 rng(Seed);
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Bytes b;
  const size_t size = 600 + pick(1400);
  while (b.size() < size) {
    const uint32_t width = 1u << pick(3);
    const uint32_t run = 120 + pick(300);
    uint32_t v = rng(), step = pick(4) == 0 ? 0 : pick(6) + (pick(2) ? 0u : 0xFFFFFFF0u);
    for (uint32_t k = 0; k < run; k += width) {
      for (uint32_t j = 0; j < width; ++j) b.push_back(static_cast<uint8_t>(v >> (8 * j)));
      v += step;
      if (pick(97) == 0) v ^= 1u << pick(8 * width);
    }
    const uint32_t burst = pick(9);
    for (uint32_t k = 0; k < burst; ++k) b.push_back(pick(3) ? static_cast<uint8_t>(rng()) : b.back());
  }
  b.resize(size);
  return b;
}

void ExpectVerdictMatchesRestore(const Bytes& In, const TCompressionFlags& F, const std::string& What,
                                 int* Diverged = nullptr) {
  const TForward fw = ForwardTransforms(In, F);
  const bool restores = InverseTransforms(fw.Coded, F) == In;
  EXPECT_EQ(fw.Diverged, !restores) << What;
  if (Diverged) *Diverged += fw.Diverged;
}

TEST(InStepCheck, VerdictMatchesRestoreAtTheSwitchingThresholds) {
  const TCompressionFlags f = TransformFlags(false, false, true);
  int diverged = 0, streams = 0;
  for (uint32_t s = 0; s < 400; ++s, ++streams)
    ExpectVerdictMatchesRestore(ThresholdStream(s), f, "seed " + std::to_string(s), &diverged);
  // Around the split above: the counters of two widths reach their limits near the same
  // step, depending on where the run is broken; only a few of these split.
  for (int lead = 0; lead < 4; ++lead)
    for (int j1 = 240; j1 < 264; ++j1)
      for (int j2 = j1 + 1; j2 < j1 + 12; ++j2, ++streams) {
        Bytes b(330, 0xDF);
        for (int k = 0; k < lead; ++k) b[static_cast<size_t>(k)] = static_cast<uint8_t>(0xB5 + k);
        b[static_cast<size_t>(j1)] = 0xDE;
        b[static_cast<size_t>(j2)] = 0x5F;
        ExpectVerdictMatchesRestore(
            b, f, "lead " + std::to_string(lead) + " at " + std::to_string(j1) + ", " + std::to_string(j2), &diverged);
      }
  // Both outcomes must occur, or this test proves little.
  EXPECT_GT(diverged, 0);
  EXPECT_LT(diverged, streams);
  RecordProperty("diverged", diverged);
}

TEST(InStepCheck, RandomAndRealStreamsRestoreUnderEveryChoice) {
  const Bytes exe = Fixture("elf64_aseqdump"), wav = Fixture("speech_mono_48k16.wav"),
              tar = Fixture("several_kinds_part.tar");
  const Bytes table = CounterTable(8000);
  Bytes along;  // crosses the buffers' 64 KiB windows twice
  while (along.size() < 150000) {
    along.insert(along.end(), exe.begin(), exe.end());
    along.insert(along.end(), table.begin(), table.end());
  }
  const struct {
    const char* name;
    Bytes data;
  } streams[] = {{"random", RandomBytes(5000, 11)},
                 {"x86-64 code", exe},
                 {"audio", wav},
                 {"mixed", tar},
                 {"table", table},
                 {"long", along},
                 {"short", RandomBytes(70, 5)}};
  const struct {
    const char* name;
    TCompressionFlags flags;
  } choices[] = {{"branch", TransformFlags(true, false, false)},
                 {"branch+jumps", TransformFlags(true, true, false)},
                 {"delta", TransformFlags(false, false, true)},
                 {"both", TransformFlags(true, true, true)}};
  for (const auto& s : streams)
    for (const auto& c : choices) {
      const TForward fw = ForwardTransforms(s.data, c.flags);
      const Bytes back = InverseTransforms(fw.Coded, c.flags);
      EXPECT_EQ(fw.Diverged, back != s.data) << s.name << " / " << c.name;
      // The branch transform has no look-ahead beyond its instruction: it never splits.
      if (c.flags.EXE()) {
        EXPECT_EQ(back, s.data) << s.name << " / " << c.name;
      }
    }
}

}  // namespace
