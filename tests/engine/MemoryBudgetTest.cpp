// SPDX-License-Identifier: MIT
// What an options record costs in memory: the estimate made before anything is allocated
// must match what the predictor then really holds, and a record over the limit must be
// refused before a single table exists.
#include <gtest/gtest.h>

#include <malloc.h>
#include <atomic>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Sanitizers.h"
#include "core/ZeroedTable.h"
#include "engine/Dictionary.h"
#include "engine/MemoryBudget.h"
#include "engine/Predictor.h"
#include "filter/Filter.h"
#include "frontend/IniFile.h"
#include "frontend/Presets.h"
#include "support/Codec.h"

#if TAVO_ASAN
// The sanitizer's own count of heap bytes in use (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace tavo;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Everything the process holds right now: the heap (where the mixers and the small
// tables live) plus the tables mapped outside it.
uint64_t HeldBytes() {
#if TAVO_ASAN
  const uint64_t heap = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  const uint64_t heap = m.uordblks + m.hblkhd;
#endif
  return heap + TZeroedTable::MappedBytes();
}

struct TRecordCase {
  const char* Name;
  TCompressionFlags Flags;
};

TCompressionFlags StrongestMarkovOnly() {
  TCompressionFlags f;
  f.SetMarkovMem(3);
  f.SetMarkovOrder(3);
  f.SetMixerComplexity(3);
  f.SetAdaptiveRate(1);
  f.SetSSELevel(3);
  f.SetRingBuffer(3);
  f.SetLudicrous(1);
  return f;
}

TCompressionFlags WithMatch(uint32_t Complexity) {
  TCompressionFlags f;
  f.SetMatchMem(3);
  f.SetMatchComplex(Complexity);
  return f;
}

std::vector<TRecordCase> RecordCases() {
  std::vector<TRecordCase> cases = {
      {"all_zero", TCompressionFlags()}, {"strongest_markov_only", StrongestMarkovOnly()},
      {"match_low", WithMatch(1)},       {"match_medium", WithMatch(2)},
      {"match_high", WithMatch(3)},
  };
  TCompressionFlags lud;
  lud.SetLudicrous(1);
  cases.push_back({"ludicrous_alone", lud});
  // The audio model at its largest table and complexity (counted once its parsers exist).
  TCompressionFlags audio = WithMatch(1);
  audio.SetAudioMem(3);
  audio.SetAudioComplex(1);
  audio.SetLudicrous(1);
  cases.push_back({"audio_largest", audio});
  TPresetList presets;
  presets.Load(TIniFile::LoadFromFile(std::string(TAVO_SOURCE_DIR) + "/data/tavo.ini"));
  static const char* const kPresetNames[] = {"preset0", "preset1", "preset2", "preset3", "preset4",
                                             "preset5", "preset6", "preset7", "preset8", "preset9"};
  for (int i = 0; i < presets.Count() && i < 10; ++i) cases.push_back({kPresetNames[i], presets.Items()[i].Flags});
  // Every general model at once, at modest sizes.
  TCompressionFlags all(0xA36801F0u, 0x00010035u, 0x01u);
  cases.push_back({"every_general_model", all});
  return cases;
}

class MemoryEstimate : public testing::TestWithParam<TRecordCase> {};

// The estimate is a sum of what each owner states beside its constructor; it must agree
// with what the predictor then holds to within 512 KiB (heap bookkeeping and a few small
// records), whatever the record. Measured: within 10 KB on most rows; the largest gap, 330 KB,
// is the Images preset with every block model of the filter (1.7 GB in all).
constexpr uint64_t kTolerance = 512 * 1024;
// With optional models the main mixer is counted at the full input budget, which may
// overstate it by up to (472 - inputs) weights per vector: about 21 MiB at most.
constexpr uint64_t kOptionalModelsAllowance = 24 * 1024 * 1024;

bool HasOptionalModels(const TCompressionFlags& f) {
  return f.TextMem() || f.SparseMem() || f.ExeMem() || f.IndirectMem() || f.DistanceMem() || f.RecordMem() ||
         f.DMCMem() || f.XMLMem() || f.PPMdMem();
}

TEST_P(MemoryEstimate, MatchesWhatThePredictorHolds) {
  const TCompressionFlags& f = GetParam().Flags;
  ASSERT_EQ(TPredictor::UnsupportedOptions(f), "") << "the table should list buildable records only";
  const uint64_t estimate = EstimateMemory(f);
  const uint64_t before = HeldBytes();
  const uint64_t tablesBefore = TZeroedTable::LiveBytes();
  auto predictor = std::make_unique<TPredictor>(f);
  // The job also builds the filter, whose parts the estimate counts.
  std::atomic<bool> stop{false}, paused{false};
  TCompressionInfo info;
  TAutoResetEvent event;
  auto filter = std::make_unique<TFilter>(f, mdInput, predictor->Ring, predictor->MatchModel, predictor->RecordModel,
                                          &info, TCallback{}, &event, &stop, &paused);
  const uint64_t held = HeldBytes() - before;
  // Nearly all of it sits in zeroed tables.
  EXPECT_GE(TZeroedTable::LiveBytes() - tablesBefore, held / 10 * 9);
  EXPECT_GE(estimate + kTolerance, held) << "estimate " << estimate << " held " << held;
  // The TIFF parser's field storage is counted at its bound, but held only while it reads a file.
  const uint64_t over = kTolerance + ParserStorageNeeded(f) + (HasOptionalModels(f) ? kOptionalModelsAllowance : 0);
  EXPECT_LE(estimate, held + over) << "estimate " << estimate << " held " << held;
  filter.reset();
  predictor.reset();
  EXPECT_EQ(TZeroedTable::LiveBytes(), tablesBefore) << "every table returns what it took";
}

INSTANTIATE_TEST_SUITE_P(Records, MemoryEstimate, testing::ValuesIn(RecordCases()),
                         [](const testing::TestParamInfo<TRecordCase>& p) { return std::string(p.param.Name); });

TEST(MemoryBudget, ARecordOverTheLimitIsRefusedBeforeAnyTableExists) {
  const TCompressionFlags f = StrongestMarkovOnly();
  const uint64_t tablesBefore = TZeroedTable::LiveBytes();
  const uint64_t needed = EstimateMemory(f);
  ASSERT_GT(needed, uint64_t{2} << 30);  // 2 GiB of Markov tables alone
  try {
    CheckMemory(f, uint64_t{3} << 29);  // 1.5 GiB
    FAIL() << "a record needing " << needed << " bytes passed a 1.5 GiB limit";
  } catch (const TError& e) {
    EXPECT_EQ(e.Kind(), TErrorKind::Memory);
    EXPECT_TRUE(std::regex_match(e.what(), std::regex(R"(These options need 2\.[0-9] GiB; the limit is 1\.5 GiB)")))
        << e.what();
  }
  EXPECT_EQ(TZeroedTable::LiveBytes(), tablesBefore);
  EXPECT_NO_THROW(CheckMemory(f, needed)) << "exactly the estimate is enough";
}

TEST(MemoryBudget, MessagesNameEachAmountInItsUnit) {
  const TCompressionFlags zero;  // 128 MiB of Markov tables, 16 MiB of history, a little more
  struct {
    uint64_t Limit;
    const char* Pattern;
  } const cases[] = {
      {100 * kMiB, R"(These options need 14[4-9]\.[0-9] MiB; the limit is 100\.0 MiB)"},
      {kMiB + kMiB / 2, R"(These options need 14[4-9]\.[0-9] MiB; the limit is 1\.5 MiB)"},
      // Small limits in the unit that shows them, never "0.0 MiB".
      {1536, R"(These options need 14[4-9]\.[0-9] MiB; the limit is 1\.5 KiB)"},
      {100, R"(These options need 14[4-9]\.[0-9] MiB; the limit is 100 bytes)"},
      {1, R"(These options need 14[4-9]\.[0-9] MiB; the limit is 1 byte)"},
  };
  for (const auto& c : cases) {
    try {
      CheckMemory(zero, c.Limit);
      ADD_FAILURE() << "limit " << c.Limit << " passed";
    } catch (const TError& e) {
      EXPECT_TRUE(std::regex_match(e.what(), std::regex(c.Pattern))) << e.what();
    }
  }
}

TEST(MemoryBudget, DefaultLimitLeavesRoomBelowPhysicalMemory) {
  const uint64_t physical =
      static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t limit = DefaultMemoryLimit();
  EXPECT_LT(limit, physical);
  EXPECT_GE(limit, physical / 2);
  EXPECT_NO_THROW(CheckMemory(TCompressionFlags(), 0)) << "0 means the default limit";
}

// A word list is held only while it primes the models, one at a time; the estimate must
// cover the largest one.
TEST(MemoryBudget, DictionaryCostCoversTheLargestWordList) {
  SetDictionarySearchFolders({std::string(TAVO_SOURCE_DIR) + "/data"});
  TCompressionFlags plain, english, two;
  english.SetDicEnglish(1);
  two.SetDicEnglish(1);
  two.SetDicItalian(1);  // the largest shipped list
  const uint64_t before = HeldBytes();
  uint64_t englishHeld = 0, italianHeld = 0;
  {
    const TWordList list = ReadWordList(FindDictionaryFile("Dics/english", ".dic"), "english.dic");
    englishHeld = HeldBytes() - before;
  }
  {
    const TWordList list = ReadWordList(FindDictionaryFile("Dics/italian", ".dic"), "italian.dic");
    italianHeld = HeldBytes() - before;
  }
  const uint64_t englishCost = EstimateMemory(english) - EstimateMemory(plain);
  const uint64_t twoCost = EstimateMemory(two) - EstimateMemory(plain);
  SetDictionarySearchFolders({});
  EXPECT_GE(englishCost, englishHeld);
  EXPECT_LE(englishCost, 2 * englishHeld);
  EXPECT_GE(twoCost, italianHeld);
  EXPECT_LT(twoCost, englishCost + italianHeld) << "lists are held one at a time, not summed";
}

// The job tells the predictor how long the stream is (its tables choose their page size
// by it); factories written without the hints still serve.
TEST(AllocHints, TheJobHandsTheStreamLengthToTheFactory) {
  const std::vector<uint8_t> data(5000, 'a');
  uint64_t seen = UINT64_MAX;
  const TPredictorFactory withHints = [&](const TCompressionFlags& f, const TAllocHints& h) {
    seen = h.StreamBytes;
    return CreatePredictor(f, h);
  };
  const test::TCodecResult packed = test::CompressBuffer(data, TCompressionFlags(), withHints);
  ASSERT_EQ(packed.Error, "");
  EXPECT_EQ(seen, data.size());
  const TPredictorFactory recordOnly = [](const TCompressionFlags& f) { return CreatePredictor(f); };
  const test::TCodecResult restored = test::DecompressBuffer(packed.Bytes, recordOnly);
  ASSERT_EQ(restored.Error, "");
  EXPECT_EQ(restored.Bytes, data);
}

}  // namespace
