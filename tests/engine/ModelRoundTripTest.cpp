// SPDX-License-Identifier: MIT
// The record, sparse, indirect, distance and x86/x64 models through the real jobs: alone
// and together, at low and high complexity and in ludicrous mode, over the kinds of data
// they serve (machine code, a dBASE table, text, a tar of mixed members).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Codec.h"

using namespace tavo;
using namespace tavo::test;

namespace {

struct TModelsCase {
  const char* Name;
  TCompressionFlags Flags;
};

struct TModels {
  uint32_t Sparse = 0, Exe = 0, Indirect = 0, Distance = 0, Record = 0;  // memory fields
  uint32_t SparseHigh = 0, ExeComplex = 0, IndirectHigh = 0, RecordHigh = 0;
};

TCompressionFlags Make(const TModels& m, uint32_t mc, uint32_t sse, bool lud) {
  TCompressionFlags f;
  f.SetMixerComplexity(mc);
  f.SetSSELevel(sse);
  f.SetLudicrous(lud);
  f.SetMatchComplex(1);
  f.SetSparseMem(m.Sparse);
  f.SetSparseComplex(m.SparseHigh);
  f.SetExeMem(m.Exe);
  f.SetExeComplex(m.ExeComplex);
  f.SetIndirectMem(m.Indirect);
  f.SetIndirectComplex(m.IndirectHigh);
  f.SetDistanceMem(m.Distance);
  f.SetRecordMem(m.Record);
  f.SetRecordComplex(m.RecordHigh);
  return f;
}

TModels All(uint32_t Mem, bool High) {
  const uint32_t h = High ? 1 : 0;
  return {Mem, Mem, Mem, Mem, Mem, h, High ? 3u : 0u, h, h};
}

const TModelsCase kCases[] = {
    {"sparse-low", Make({.Sparse = 1}, 1, 1, false)},
    {"sparse-high", Make({.Sparse = 2, .SparseHigh = 1}, 2, 2, false)},
    {"x86-low", Make({.Exe = 1}, 0, 0, false)},
    {"x86-medium", Make({.Exe = 1, .ExeComplex = 1}, 1, 1, false)},
    {"x86-insane", Make({.Exe = 2, .ExeComplex = 3}, 3, 3, false)},
    {"indirect-low", Make({.Indirect = 1}, 1, 1, false)},
    {"indirect-high", Make({.Indirect = 3, .IndirectHigh = 1}, 2, 2, false)},
    {"distance", Make({.Distance = 1}, 1, 1, false)},
    {"record-low", Make({.Record = 1}, 1, 1, false)},
    {"record-high", Make({.Record = 2, .RecordHigh = 1}, 3, 3, false)},
    {"all-low", Make(All(1, false), 1, 1, false)},
    {"all-high", Make(All(1, true), 3, 3, false)},
    {"all-ludicrous", Make(All(1, true), 3, 3, true)},
    {"all-ludicrous-low", Make(All(1, false), 0, 2, true)},
};

const char* const kFiles[] = {"golden/code.bin", "golden/eire.dbf", "paper5.txt", "several_kinds_part.tar"};

// A slice of each file, back to back. Sanitizer builds run far slower; the slow maps of
// ludicrous mode most of all.
#ifdef NDEBUG
constexpr size_t kSlice = 3000;
#else
constexpr size_t kSlice = 700;
#endif

// Enough for every model to pay; the record model needs a few records of the table.
constexpr size_t kGainBytes = 6000;

std::vector<uint8_t> Sample() {
  std::vector<uint8_t> all;
  for (const char* name : kFiles) {
    const std::vector<uint8_t> data = Fixture(name);
    EXPECT_GT(data.size(), size_t{3000}) << name;
    all.insert(all.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(kSlice, data.size())));
  }
  return all;
}

void PrintTo(const TModelsCase& c, std::ostream* os) { *os << c.Name; }

class ModelRoundTrip : public ::testing::TestWithParam<TModelsCase> {};

}  // namespace

TEST_P(ModelRoundTrip, RestoresExactly) {
  const TModelsCase& c = GetParam();
  static const std::vector<uint8_t> data = Sample();
  const TCodecResult packed = CompressBuffer(data, c.Flags);
  ASSERT_EQ(packed.Error, "");
  EXPECT_LT(packed.Bytes.size(), data.size() * 3 / 4);
  const TCodecResult restored = DecompressBuffer(packed.Bytes);
  ASSERT_EQ(restored.Error, "");
  EXPECT_TRUE(restored.Bytes == data) << "differs after restoring";
}

INSTANTIATE_TEST_SUITE_P(Records, ModelRoundTrip, ::testing::ValuesIn(kCases), [](const auto& tp) {
  std::string n = tp.param.Name;
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

// Each model must pay on the data it was made for, against the same record without it.
TEST(ModelGain, EachModelShrinksItsKindOfData) {
#ifndef NDEBUG
  GTEST_SKIP() << "sizes are measured in optimised builds; the round trips above cover sanitizer runs";
#endif
  struct Case {
    const char* Name;
    const char* File;
    TModels Models;
  } cases[] = {
      {"x86/x64 on code", "golden/code.bin", {.Exe = 1, .ExeComplex = 2}},
      {"record on a dBASE table", "golden/eire.dbf", {.Record = 1, .RecordHigh = 1}},
      {"indirect on text", "paper5.txt", {.Indirect = 1, .IndirectHigh = 1}},
      {"sparse on code", "golden/code.bin", {.Sparse = 1, .SparseHigh = 1}},
      {"distance on text", "paper5.txt", {.Distance = 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Fixture(c.File);
    data.resize(std::min<size_t>(data.size(), kGainBytes));
    const TCodecResult without = CompressBuffer(data, Make({}, 2, 2, false));
    const TCodecResult with = CompressBuffer(data, Make(c.Models, 2, 2, false));
    ASSERT_EQ(with.Error, "") << c.Name;
    EXPECT_LT(with.Bytes.size(), without.Bytes.size()) << c.Name;
  }
}
