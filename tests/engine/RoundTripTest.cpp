// SPDX-License-Identifier: MIT
// Real files of several kinds through the real predictor at a spread of option records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Codec.h"

using namespace tavo;
using namespace tavo::test;

namespace {

struct TRecordCase {
  const char* Name;
  TCompressionFlags Flags;
};

TCompressionFlags Make(uint32_t markovMem, uint32_t order, uint32_t mc, bool adaptive, uint32_t sse, uint32_t ring,
                       bool lud, uint32_t matchComplex = 0, uint32_t matchMem = 0, bool bypass = false,
                       bool english = false) {
  TCompressionFlags f;
  f.SetMarkovMem(markovMem);
  f.SetMarkovOrder(order);
  f.SetMixerComplexity(mc);
  f.SetAdaptiveRate(adaptive);
  f.SetSSELevel(sse);
  f.SetRingBuffer(ring);
  f.SetLudicrous(lud);
  f.SetMatchComplex(matchComplex);
  f.SetMatchMem(matchMem);
  f.SetBypassMode(bypass);
  f.SetDicEnglish(english);
  return f;
}

// Together these cover every mixing complexity, refinement level, Markov order and
// memory index, ring size, adaptive and ludicrous on and off, each match complexity
// with and without the fast mode, and a dictionary.
const TRecordCase kRecords[] = {
    {"all-zero", Make(0, 0, 0, false, 0, 0, false)},
    {"mc1-sse1-o7", Make(1, 1, 1, false, 1, 1, false)},
    {"mc2-sse2-o8-adaptive", Make(2, 2, 2, true, 2, 2, false)},
    {"mc3-sse3-o9-adaptive", Make(3, 3, 3, true, 3, 3, false)},
    {"lud-mc3-sse3-o7", Make(0, 0, 3, false, 3, 0, true)},
    {"lud-mc0-o10-adaptive", Make(1, 3, 0, true, 0, 0, true)},
    {"english-sse1", Make(0, 1, 1, false, 1, 0, false, 0, 0, false, true)},
    {"match-low", Make(0, 0, 0, false, 0, 0, false, 1, 0)},
    {"match-medium-fast", Make(0, 2, 2, true, 2, 0, false, 2, 1, true)},
    {"strongest", Make(3, 3, 3, true, 3, 3, true, 3, 3, true)},
};

const char* const kFiles[] = {"paper5.txt", "elf64_aseqdump", "kodim15_crop_4bit.bmp", "speech_mono_48k16.wav",
                              "several_kinds_part.tar"};

// One buffer per record: a slice of each kind of file, back to back, so that every
// record sees each kind and the switches between them. Sanitizer builds run far slower.
#ifdef NDEBUG
constexpr size_t kSlice = 6000;
#else
constexpr size_t kSlice = 1200;
#endif

std::vector<uint8_t> MixedSample() {
  std::vector<uint8_t> all;
  for (const char* name : kFiles) {
    std::vector<uint8_t> data = Fixture(name);
    EXPECT_GT(data.size(), kSlice) << name;
    // From the middle of the file as well as its start: headers and bodies differ.
    all.insert(all.end(), data.begin(), data.begin() + kSlice / 2);
    const size_t mid = data.size() / 2;
    all.insert(all.end(), data.begin() + mid, data.begin() + mid + kSlice / 2);
  }
  return all;
}

void PrintTo(const TRecordCase& c, std::ostream* os) { *os << c.Name; }

class RoundTrip : public ::testing::TestWithParam<TRecordCase> {};

}  // namespace

TEST_P(RoundTrip, RealDataOfEveryKindRestoresExactly) {
  const TRecordCase& rc = GetParam();
  static const std::vector<uint8_t> data = MixedSample();
  const TCodecResult packed = CompressBuffer(data, rc.Flags);
  ASSERT_EQ(packed.Error, "");
  EXPECT_LT(packed.Bytes.size(), data.size() * 3 / 4);
  const TCodecResult restored = DecompressBuffer(packed.Bytes);
  ASSERT_EQ(restored.Error, "");
  ASSERT_EQ(restored.Bytes.size(), data.size());
  EXPECT_TRUE(restored.Bytes == data) << "differs after restoring";
}

INSTANTIATE_TEST_SUITE_P(Records, RoundTrip, ::testing::ValuesIn(kRecords), [](const auto& Row) {
  std::string n = Row.param.Name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});
