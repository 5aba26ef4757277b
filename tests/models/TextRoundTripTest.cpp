// SPDX-License-Identifier: MIT
// Text through the real jobs and coder at every text-model setting: real prose, and a
// generated stream dense in what the byte step treats specially.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Codec.h"

using namespace tavo;
using namespace tavo::test;

namespace {

struct TTextRecord {
  const char* Name;
  uint32_t Mem, Complex;
  bool Ludicrous;
  uint32_t MixerComplexity, SSE;
};

// Plain and complex, each with the fast and (ludicrous) the slow context map.
const TTextRecord kRecords[] = {
    {"plain", 1, 0, false, 0, 0},
    {"complex", 2, 1, false, 3, 3},
    {"plain-slow", 1, 0, true, 1, 1},
    {"complex-slow", 1, 1, true, 3, 2},
};

TCompressionFlags Flags(const TTextRecord& r) {
  TCompressionFlags f;
  f.SetTextMem(r.Mem);
  f.SetTextComplex(r.Complex);
  f.SetLudicrous(r.Ludicrous);
  f.SetMixerComplexity(r.MixerComplexity);
  f.SetSSELevel(r.SSE);
  return f;
}

// Words broken by "+" and a line feed, contractions and apostrophe pairs, markup escapes,
// nested and unbalanced brackets, UTF-8 and stray high bytes, numbers with leading zeros,
// words longer than the buffers, and long stretches without a symbol.
std::vector<uint8_t> Stress() {
  const char* const pieces[] = {
      "the",        "Cat's",    "won't",
      "''",         "+\n",      "&lt;",
      "&gt;",       "&amp;",    "(",
      ")",          "[[",       "}",
      "{",          "<b>",      "007",
      "42",         ", ",       ". ",
      "?\n",        "==",       "=",
      "\"",         "\xC3\xA9", "\xE2\x80\x9C",
      "\xFF",       "\x80",     "\t",
      "\r\n",       "biggest",  "hopping",
      "irrelevant", "overused", "Antidisestablishmentarianismantidisestablishmentarianismational"};
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < 12000) {
    if (rng() % 50 == 0) s += std::string(320, 'x');
    s += pieces[rng() % std::size(pieces)];
    if (rng() % 3 == 0) s += ' ';
  }
  return {s.begin(), s.end()};
}

std::vector<uint8_t> Prose() {
  std::vector<uint8_t> a = Fixture("paper5.txt"), b = Fixture("golden/jargon-head.txt");
  a.resize(6000);
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PrintTo(const TTextRecord& r, std::ostream* os) { *os << r.Name; }

class TextRoundTrip : public ::testing::TestWithParam<TTextRecord> {};

}  // namespace

TEST_P(TextRoundTrip, RestoresExactly) {
  const TCompressionFlags f = Flags(GetParam());
  for (const std::vector<uint8_t>& data : {Prose(), Stress()}) {
    const TCodecResult packed = CompressBuffer(data, f);
    ASSERT_EQ(packed.Error, "");
    const TCodecResult restored = DecompressBuffer(packed.Bytes);
    ASSERT_EQ(restored.Error, "");
    EXPECT_TRUE(restored.Bytes == data) << "differs after restoring " << data.size() << " bytes";
  }
}

TEST_P(TextRoundTrip, TextModelPaysOnProse) {
  TCompressionFlags with = Flags(GetParam()), without = with;
  without.SetTextMem(0);
  without.SetTextComplex(0);
  const std::vector<uint8_t> data = Prose();
  const size_t a = CompressBuffer(data, with).Bytes.size(), b = CompressBuffer(data, without).Bytes.size();
  EXPECT_LT(a, b) << "with " << a << ", without " << b;
}

INSTANTIATE_TEST_SUITE_P(Settings, TextRoundTrip, ::testing::ValuesIn(kRecords), [](const auto& info) {
  std::string n = info.param.Name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});
