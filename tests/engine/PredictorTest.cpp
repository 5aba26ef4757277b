// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "engine/Dictionary.h"
#include "engine/Predictor.h"
#include "modelling/Numeric.h"
#include "support/DicFolder.h"

using namespace tavo;
using tavo::test::DicFolder;
namespace fs = std::filesystem;

namespace {

TCompressionFlags Record(uint32_t mc, uint32_t sse, bool lud = false) {
  TCompressionFlags f;
  f.SetMixerComplexity(mc);
  f.SetSSELevel(sse);
  f.SetLudicrous(lud);
  return f;
}

}  // namespace

TEST(Predictor, MixerSetsAndContextsFollowComplexity) {
  struct Case {
    uint32_t mc;
    bool lud;
    uint32_t sets, contexts;
  } cases[] = {
      {0, false, 1, 832},   {1, false, 3, 3904}, {2, false, 5, 9280},
      {3, false, 8, 12993}, {0, true, 1, 832},  // ludicrous alone adds no set
  };
  for (const Case& c : cases) {
    TPredictor p(Record(c.mc, 0, c.lud));
    EXPECT_EQ(p.MixerSets, c.sets) << "mc " << c.mc;
    EXPECT_EQ(p.Mixer->nSets, c.sets);
    EXPECT_EQ(p.Mixer->nContexts, c.contexts);
    EXPECT_EQ(p.MixerFlags, c.lud ? 0x80000000u : 0u);
    // Every bit selects exactly MixerSets weight sets whose ranges fill the mixer.
    p.Predict();
    EXPECT_EQ(p.Mixer->SetIndex(), c.sets);
    EXPECT_EQ(p.Mixer->CtxOffset(), c.contexts);
    p.Update(1);
  }
}

TEST(Predictor, RefinementLevelDecidesApmsAndSseInputs) {
  struct Case {
    uint32_t level, inputs;
    int apms;
  } cases[] = {{0, 0, 0}, {1, 3, 3}, {2, 5, 5}, {3, 8, 8}};
  for (const Case& c : cases) {
    TPredictor p(Record(3, c.level));
    int apms = 0;
    for (auto& a : p.APMs) apms += a != nullptr;
    EXPECT_EQ(apms, c.apms);
    EXPECT_EQ(p.SSEMixer != nullptr, c.level > 0);
    if (!p.SSEMixer) {
      // Without refinement the main mixer's output is the final probability.
      EXPECT_EQ(p.Predict(), p.GlobalInfo.Prediction);
      continue;
    }
    // Some history first, so that the refined probabilities move away from one half.
    for (int i = 0; i < 64; ++i)
      for (int k = 7; k >= 0; --k) {
        p.Predict();
        p.Update(((i % 3 == 0 ? 'a' : 'b') >> k) & 1);
      }
    p.Predict();
    // Inputs beyond those added are the mixer's zero padding.
    for (uint32_t k = 0; k < 8; ++k) {
      if (k < c.inputs)
        EXPECT_NE(p.SSEMixer->pInputs()[k], 0) << "level " << c.level << " input " << k;
      else
        EXPECT_EQ(p.SSEMixer->pInputs()[k], 0) << "level " << c.level << " input " << k;
    }
  }
}

TEST(Predictor, AcceptsEveryModelAndTransformOfTheRecord) {
  // The filter's models and the byte transforms are accepted; unused bits and conditional
  // jumps without the transform are ignored.
  TCompressionFlags ok;
  ok.SetEXECondJumps(1);
  ok.SetEXE(1);
  ok.SetDelta(1);
  ok.SetUnused21(1);
  ok.SetImageMem(1);
  ok.SetRGBTransform(1);
  ok.SetRAWMem(1);
  ok.SetJPEGMem(1);
  ok.SetAudioMem(1);
  ok.SetGIFMem(1);
  EXPECT_NO_THROW(TPredictor{ok});
}

TEST(Predictor, TextModelFollowsItsFields) {
  // Size = memory field + 25 (+ 2 in ludicrous mode); complexity = the bit (+ 2 in
  // ludicrous mode, which selects the slow context map).
  const struct {
    uint32_t mem, complex;
    bool lud;
    uint32_t inputs;
    bool slow;
    uint32_t tableBits;
  } cases[] = {
      {1, 0, false, 5, false, 26},
      {2, 1, false, 20 + 2, false, 27},
      {1, 0, true, 5 * 5 + 2, true, 28},
      {1, 1, true, 5 * 20 + 2 + 2, true, 28},
  };
  for (const auto& c : cases) {
    TCompressionFlags f = Record(0, 0, c.lud);
    f.SetTextMem(c.mem);
    f.SetTextComplex(c.complex);
    TPredictor p(f);
    ASSERT_NE(p.TextModel, nullptr);
    EXPECT_EQ(p.TextModel->InputCount(), c.inputs);
    EXPECT_GE(p.Mixer->nInputs, 1 + p.MarkovModel->InputCount() + c.inputs);
    EXPECT_EQ(p.TextModel->Complex, c.complex);
    if (c.slow) {
      auto* map = dynamic_cast<TSlowContextMap*>(p.TextModel->ContextMap.get());
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->Table.Mask + 64, uint64_t{1} << c.tableBits);
    } else {
      auto* map = dynamic_cast<TContextMap*>(p.TextModel->ContextMap.get());
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->Table.Mask + 16, uint64_t{1} << c.tableBits);
    }
  }
}

TEST(Predictor, MissingDictionaryIsReported) {
  DicFolder dir("missing");
  TCompressionFlags f;
  f.SetDicFrench(1);
  try {
    TPredictor p(f);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "File not found: Dics/french.dic");
  }
}

TEST(Predictor, ExpansionFileFinishesApmTraining) {
  DicFolder dir("exp");
  dir.Write("english.dic", "zebra\nquartz\na\nzebra\n");
  TCompressionFlags f = Record(0, 1);
  f.SetDicEnglish(1);
  TPredictor without(f);
  uint32_t trainedCounts = 0;
  for (uint32_t i = 0; i < without.APMs[1]->Size; ++i) trainedCounts += (without.APMs[1]->Cell(i) & 1023) != 6;
  EXPECT_GT(trainedCounts, 0u);  // primed, counts still running

  dir.Write("english.exp", "zebras\n");
  TPredictor with(f);
  for (uint32_t i = 0; i < with.APMs[1]->Size; ++i) ASSERT_EQ(with.APMs[1]->Cell(i) & 1023, 0u);
}

TEST(Predictor, IdenticalRecordsGiveIdenticalPredictions) {
  // Two predictors fed the same bits must agree bit for bit: the decoder relies on it.
  std::mt19937 rng(7);
  TCompressionFlags f = Record(3, 3, true);
  f.SetAdaptiveRate(1);
  f.SetMatchComplex(3);
  TPredictor a(f), b(f);
  std::string text = "the quick brown fox jumps over the lazy dog; ";
  for (int i = 0; i < 3000; ++i) {
    const uint8_t c = i % 7 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(text[i % text.size()]);
    for (int k = 7; k >= 0; --k) {
      const uint32_t bit = (c >> k) & 1;
      ASSERT_EQ(a.Predict(), b.Predict()) << "byte " << i;
      a.Update(bit);
      b.Update(bit);
    }
  }
}

// The x86/x64 model at its highest complexity and the record model in ludicrous mode each
// add a weight set; every bit still selects exactly MixerSets sets that fill the mixer.
// (Debug builds also check every input against the mixer's width.)
TEST(Predictor, RecordAndCodeModelsJoinTheMixer) {
  struct Case {
    const char* Name;
    uint32_t mc, sse;
    bool lud;
    uint32_t exeComplex;  // 4: x86/x64 model off
    bool record, others;
    uint32_t flags, sets, contexts, sseInputs;
  } cases[] = {
      {"x86/x64 insane", 0, 0, false, 3, false, false, 1, 2, 832 + 8192, 0},
      {"x86/x64 high", 0, 0, false, 2, false, false, 0, 1, 832, 0},
      {"record, ludicrous", 0, 3, true, 4, true, false, 0x80000002u, 2, 832 + 256, 9},
      {"record, not ludicrous", 0, 3, false, 4, true, false, 0, 1, 832, 8},
      {"all, ludicrous", 3, 3, true, 3, true, true, 0x80000003u, 10, 12993 + 8192 + 256, 9},
  };
  for (const Case& c : cases) {
    TCompressionFlags f = Record(c.mc, c.sse, c.lud);
    if (c.exeComplex < 4) {
      f.SetExeMem(1);
      f.SetExeComplex(c.exeComplex);
    }
    if (c.record) {
      f.SetRecordMem(1);
      f.SetRecordComplex(1);
    }
    if (c.others) {
      f.SetSparseMem(1);
      f.SetSparseComplex(1);
      f.SetIndirectMem(1);
      f.SetIndirectComplex(1);
      f.SetDistanceMem(1);
      f.SetMatchComplex(3);
    }
    TPredictor p(f);
    EXPECT_EQ(p.MixerFlags, c.flags) << c.Name;
    EXPECT_EQ(p.MixerSets, c.sets) << c.Name;
    EXPECT_EQ(p.Mixer->nContexts, c.contexts) << c.Name;
    EXPECT_EQ(p.ExeModel != nullptr, c.exeComplex < 4) << c.Name;
    EXPECT_EQ(p.RecordModel != nullptr, c.record) << c.Name;
    EXPECT_LE(p.Mixer->nInputs, 472u) << c.Name;
    if (c.sseInputs) {
      EXPECT_EQ(p.SSEMixer->nInputs, (c.sseInputs + 7) & ~7u) << c.Name;
    }
    for (uint8_t byte : std::string("\x55\x48\x89\xE5 record")) {
      for (int k = 7; k >= 0; --k) {
        p.Predict();
        ASSERT_EQ(p.Mixer->SetIndex(), c.sets) << c.Name;
        ASSERT_EQ(p.Mixer->CtxOffset(), c.contexts) << c.Name;
        p.Update((byte >> k) & 1);
      }
    }
  }
}
