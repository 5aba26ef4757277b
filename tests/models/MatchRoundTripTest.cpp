// SPDX-License-Identifier: MIT
// Files built to stress the match model, through the real jobs and coder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/MatchModel.h"
#include "support/Codec.h"
#include "support/ModelDriver.h"

using namespace tavo;
using namespace tavo::test;

namespace {

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % 64);  // some redundancy for the mixer
  return v;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The match model alone behind a small mixer, with a ring buffer small enough that
// matches point into history that has since been overwritten. Bypass follows the
// predictor's rule.
class TMatchOnlyPredictor final : public TPredictorBase {
 public:
  TMatchOnlyPredictor(uint32_t RingBits, uint32_t Complexity, bool Fast)
      : fRing(RingBits), fMatch(16, Complexity, Fast, 63) {
    Ring = &fRing;
  }
  uint32_t Predict() override {
    if (fMatch.Len > 4095 || fMatch.fBypass) {
      fMatch.fBypass = true;
      fMatch.PredictBypass();
      return fMatch.fBypassPrediction;
    }
    fMixer.AddStretched(256);
    fMatch.Predict(fMixer);
    fMixer.SetContext(fMatch.Len > 0 ? 1 + std::min<uint32_t>(fMatch.Len, 30) : 0, 32);
    return fMixer.Predict(0);
  }
  void Update(uint32_t Bit) override {
    if (!fMatch.fBypass) fMixer.Update(Bit);
    TeachBit(fMatch, g, fRing, Bit);
  }
  uint32_t BypassedBits = 0;

 private:
  TGlobalInfo g;
  TRingBuffer fRing;
  TMatchModel fMatch;
  TMixer fMixer{8, 32, 1, false};
};

struct TStress {
  const char* Name;
  std::vector<uint8_t> Data;
};

std::vector<TStress> StressFiles() {
  std::vector<TStress> files;
  const std::vector<uint8_t> block = Random(5000, 1);
  {
    std::vector<uint8_t> d;
    for (int i = 0; i < 3; ++i) Append(d, block);
    files.push_back({"long repeats longer than 4095 bytes", d});
  }
  {
    std::vector<uint8_t> d = block, broken = block;
    for (size_t i = 150; i < broken.size(); i += 300) broken[i] ^= 0x21;
    Append(d, broken);
    Append(d, block);
    files.push_back({"a repeat broken every 300 bytes", d});
  }
  {
    // Ring of 2^12 bytes: the first copy is long gone when the second arrives.
    std::vector<uint8_t> d = Random(3000, 2);
    Append(d, Random(6000, 3));
    std::vector<uint8_t> again(d.begin(), d.begin() + 3000);
    Append(d, again);
    files.push_back({"a repeat farther back than the ring buffer holds", d});
  }
  return files;
}

}  // namespace

TEST(MatchRoundTrip, StressFilesRestoreAtEveryComplexityWithAndWithoutFastMode) {
  InitTables();
  for (const TStress& file : StressFiles()) {
    for (uint32_t complexity : {0u, 1u, 2u}) {
      for (bool fast : {false, true}) {
        const TPredictorFactory factory = [&](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
          return std::make_unique<TMatchOnlyPredictor>(12, complexity, fast);
        };
        const TCodecResult packed = CompressBuffer(file.Data, TCompressionFlags(), factory);
        ASSERT_EQ(packed.Error, "");
        const TCodecResult restored = DecompressBuffer(packed.Bytes, factory);
        ASSERT_EQ(restored.Error, "");
        EXPECT_TRUE(restored.Bytes == file.Data)
            << file.Name << ", complexity " << complexity << (fast ? ", fast" : "");
      }
    }
  }
}

TEST(MatchRoundTrip, RealPredictorCodesALongRepeatNearlyFreeInFastMode) {
  std::vector<uint8_t> block = Fixture("elf64_aseqdump");
#ifndef NDEBUG
  block.resize(6000);  // still past the 4096 bytes after which the fast mode starts
#endif
  std::vector<uint8_t> twice = block;
  Append(twice, block);
  for (uint32_t complexity : {1u, 2u, 3u}) {
    size_t sizes[2] = {};
    for (bool fast : {false, true}) {
      TCompressionFlags f;
      f.SetMatchComplex(complexity);
      f.SetBypassMode(fast);
      const TCodecResult packed = CompressBuffer(twice, f);
      ASSERT_EQ(packed.Error, "");
      const TCodecResult restored = DecompressBuffer(packed.Bytes);
      ASSERT_EQ(restored.Error, "");
      EXPECT_TRUE(restored.Bytes == twice) << "complexity " << complexity << (fast ? ", fast" : "");
      sizes[fast] = packed.Bytes.size();
    }
    const TCodecResult single = CompressBuffer(block, [&] {
      TCompressionFlags f;
      f.SetMatchComplex(complexity);
      return f;
    }());
    // The second copy costs a small fraction of the first, in either mode (the match
    // must first be found and its length class learned, which weighs on a short block).
    for (size_t twiceSize : sizes)
      EXPECT_LT(twiceSize, single.Bytes.size() * 110 / 100 + 32) << "complexity " << complexity;
  }
}
