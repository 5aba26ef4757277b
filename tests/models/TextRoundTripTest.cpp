// SPDX-License-Identifier: MIT
// Text through the real jobs and coder: real prose, and a generated stream dense in what
// the byte step treats specially. Every complexity behind a small predictor of its own,
// and the plain and complex settings inside the real predictor.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/TextModel.h"
#include "support/Codec.h"
#include "support/ModelDriver.h"

using namespace tavo;
using namespace tavo::test;

namespace {

// Sanitizer builds run far slower: they get shorter streams.
#ifdef NDEBUG
constexpr size_t kStressBytes = 12000, kProseBytes = 6000;
#else
constexpr size_t kStressBytes = 2500, kProseBytes = 1500;
#endif

// Words broken by "+" and a line feed, contractions and apostrophe pairs, markup escapes,
// nested and unbalanced brackets, UTF-8 and stray high bytes, numbers with leading zeros,
// words longer than the buffers, and a long stretch without a symbol.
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
  bool longRun = false;  // one stretch past the 300 bytes that clear the symbol state
  while (s.size() < kStressBytes) {
    if (!longRun && s.size() > kStressBytes / 2) {
      s += std::string(320, 'x');
      longRun = true;
    }
    s += pieces[rng() % std::size(pieces)];
    if (rng() % 3 == 0) s += ' ';
  }
  return {s.begin(), s.end()};
}

std::vector<uint8_t> Prose() {
  std::vector<uint8_t> a = Fixture("paper5.txt"), b = Fixture("golden/jargon-head.txt");
  a.resize(kProseBytes);
  a.insert(a.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), kProseBytes)));
  return a;
}

// The text model alone behind a small mixer, with a small table.
class TTextOnlyPredictor final : public TPredictorBase {
 public:
  explicit TTextOnlyPredictor(uint32_t Complexity)
      : fRing(16), fText(18, Complexity), fMixer(1 + fText.InputCount(), 256, 1, false) {
    Ring = &fRing;
  }
  uint32_t Predict() override {
    fMixer.AddStretched(256);
    fText.Predict(fMixer);
    fMixer.SetContext(g.c0, 256);
    return fMixer.Predict(0);
  }
  void Update(uint32_t Bit) override {
    fMixer.Update(Bit);
    TeachBit(fText, g, fRing, Bit);
  }

 private:
  TGlobalInfo g;
  TRingBuffer fRing;
  TTextModel fText;
  TMixer fMixer;
};

void ExpectRoundTrip(const std::vector<uint8_t>& Data, const TCompressionFlags& Flags, const TPredictorFactory& Factory,
                     const std::string& What) {
  const TCodecResult packed = CompressBuffer(Data, Flags, Factory);
  ASSERT_EQ(packed.Error, "") << What;
  const TCodecResult restored = DecompressBuffer(packed.Bytes, Factory);
  ASSERT_EQ(restored.Error, "") << What;
  EXPECT_TRUE(restored.Bytes == Data) << What << ": differs after restoring";
}

}  // namespace

TEST(TextRoundTrip, EveryComplexityRestoresExactly) {
  InitTables();
  const std::vector<uint8_t> prose = Prose(), stress = Stress();
  for (uint32_t complexity = 0; complexity < 4; ++complexity) {
    const TPredictorFactory factory = [&](const TCompressionFlags&) -> std::unique_ptr<TPredictorBase> {
      return std::make_unique<TTextOnlyPredictor>(complexity);
    };
    ExpectRoundTrip(prose, TCompressionFlags(), factory, "prose, complexity " + std::to_string(complexity));
    ExpectRoundTrip(stress, TCompressionFlags(), factory, "stress, complexity " + std::to_string(complexity));
  }
}

TEST(TextRoundTrip, RealPredictorRestoresAndGainsOnProse) {
  const std::vector<uint8_t> prose = Prose(), stress = Stress();
  for (uint32_t complex : {0u, 1u}) {
    TCompressionFlags with;
    with.SetMixerComplexity(complex);
    with.SetSSELevel(complex);
    with.SetTextMem(1);
    with.SetTextComplex(complex);
    const std::string what = complex ? "complex" : "plain";
    ExpectRoundTrip(prose, with, CreatePredictor, what + ", prose");
    ExpectRoundTrip(stress, with, CreatePredictor, what + ", stress");

    TCompressionFlags without = with;
    without.SetTextMem(0);
    without.SetTextComplex(0);
    const size_t a = CompressBuffer(prose, with).Bytes.size(), b = CompressBuffer(prose, without).Bytes.size();
    EXPECT_LT(a, b) << what << ": with " << a << ", without " << b;
  }
}
