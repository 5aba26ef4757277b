// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"
#include "models/TextModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

namespace {

using Driver = test::TByteDriver;

std::string Letters(const TWord& w) {
  std::string s;
  for (int32_t i = w.Start; i <= w.End; ++i) s += static_cast<char>(w.Letters[i]);
  return s;
}

uint32_t WordHash(const std::string& s) {
  uint32_t h = 0;
  for (char ch : s) h = h * 8416 + static_cast<uint8_t>(ch);
  return h;
}

}  // namespace

TEST(TextModel, InputsPerBitFollowComplexity) {
  InitTables();
  const struct { uint32_t complexity, inputs; } cases[] = {{0, 5}, {1, 20 + 2}, {2, 5 * 5 + 2}, {3, 5 * 20 + 2 + 2}};
  for (const auto& c : cases) {
    TTextModel m(16, c.complexity);
    EXPECT_EQ(m.InputCount(), c.inputs) << c.complexity;
    TMixer mixer(472, 1, 1, false);
    m.Predict(mixer);
    EXPECT_EQ(mixer.InputIndex(), c.inputs) << c.complexity;
    EXPECT_EQ(m.Stemmer != nullptr, (c.complexity & 1) != 0);
    EXPECT_EQ(m.dMap != nullptr, (c.complexity & 1) != 0);
  }
}

// The byte-step counters on short inputs, worked out by hand.
TEST(TextModel, CountersFollowTheByteStep) {
  using Get = std::function<uint32_t(const TTextModel&)>;
  const struct {
    const char* name;
    std::string input;
    uint32_t complexity;
    Get get;
    uint32_t want;
  } cases[] = {
      // The stream starts as if a line feed were three bytes back: no byte of the first
      // line is the first byte of a line.
      {"first line has no first char", "ab", 0, [](const TTextModel& m) { return m.firstChar; }, 0},
      {"second line's first char", "x\n#b", 0, [](const TTextModel& m) { return m.firstChar; }, '#'},
      {"first char is capped at 96", "x\n~", 0, [](const TTextModel& m) { return m.firstChar; }, 96},
      {"line feed clears commas", "a,b,\n", 0, [](const TTextModel& m) { return uint32_t(m.commas); }, 0},
      {"commas count", "a,b,c", 0, [](const TTextModel& m) { return uint32_t(m.commas); }, 2},
      {"line feed position", "ab\ncd\ne", 0, [](const TTextModel& m) { return uint32_t(m.posNL); }, 5},
      {"previous line feed", "ab\ncd\ne", 0, [](const TTextModel& m) { return uint32_t(m.lastNL); }, 2},
      // Bytes 80..FF extend the word but are no letters and are not collected.
      {"high bytes: word length", "\xC3\xA9", 0, [](const TTextModel& m) { return m.wordLen; }, 2},
      {"high bytes: word hash", "\xC3\xA9", 0, [](const TTextModel& m) { return m.words[0]; }, 0xC3u * 8416 + 0xA9},
      {"high bytes: no letter class", "\xC3\xA9", 0, [](const TTextModel& m) { return m.mask1 | m.mask3; }, 0},
      {"high bytes: not collected", "\xC3\xA9", 1, [](const TTextModel& m) { return uint32_t(m.cWord->Empty()); }, 1},
      // 50 letters: the length saturates at 45, the buffer keeps every letter.
      {"long word: length", std::string(50, 'q'), 0, [](const TTextModel& m) { return m.wordLen; }, 45},
      {"long word: hash of all", std::string(50, 'q'), 0, [](const TTextModel& m) { return m.words[0]; },
       WordHash(std::string(50, 'q'))},
      {"long word: buffer", std::string(50, 'q'), 1, [](const TTextModel& m) { return uint32_t(m.cWord->End); }, 49},
      {"longer word: buffer full", std::string(70, 'q'), 1, [](const TTextModel& m) { return uint32_t(m.cWord->End); },
       63},
      // Markup escapes.
      {"three &lt;", "&lt;&lt;&lt;", 0, [](const TTextModel& m) { return m.uc; }, 3},
      {"&gt; at depth 0", "&gt;", 0, [](const TTextModel& m) { return m.uc; }, 0},
      {"&lt; then &gt;", "&lt;&lt;&gt;", 0, [](const TTextModel& m) { return m.uc; }, 1},
      {"300 plain bytes keep uc", "&lt;" + std::string(300, 'a'), 0, [](const TTextModel& m) { return m.uc; }, 1},
      {"301 plain bytes clear uc", "&lt;" + std::string(301, 'a'), 0, [](const TTextModel& m) { return m.uc; }, 0},
      {"301 plain bytes clear _pc", "#" + std::string(301, 'a'), 0, [](const TTextModel& m) { return m._pc; }, 0},
      {"300 plain bytes keep _pc", "#" + std::string(300, 'a'), 0, [](const TTextModel& m) { return m._pc; }, 8},
      // Digits: a run of zeros alone leaves numLen counting.
      {"007: number", "007", 0, [](const TTextModel& m) { return m.number; }, 7},
      {"007: numLen", "007", 0, [](const TTextModel& m) { return m.numLen; }, 3},
      {"007a: number", "007a", 0, [](const TTextModel& m) { return m.number; }, 0},
      {"007a: numLen", "007a", 0, [](const TTextModel& m) { return m.numLen; }, 0},
      {"000a: numLen", "000a", 0, [](const TTextModel& m) { return m.numLen; }, 3},
      // Apostrophes: a single one flips sense2 and is a word character; the second of a
      // pair ends the word and moves ac, which wraps below zero.
      {"one apostrophe starts a word", "'", 0, [](const TTextModel& m) { return m.wordLen; }, 1},
      {"one apostrophe flips sense2", "'", 0, [](const TTextModel& m) { return m.sense2; }, 1},
      {"pair ends the word", "''", 0, [](const TTextModel& m) { return m.wordLen; }, 0},
      {"pair moves ac up", "''", 0, [](const TTextModel& m) { return m.ac; }, 1},
      {"pair moves ac down", "'x''", 0, [](const TTextModel& m) { return m.ac; }, 0xFFFFFFFFu},
      {"== moves ec", "==", 0, [](const TTextModel& m) { return m.ec; }, 1},
      // Brackets nest by fixed steps and wrap below zero.
      {"closing bracket wraps", ")", 0, [](const TTextModel& m) { return m.ic; }, 0u - 31},
      {"nested brackets", "([{<", 0, [](const TTextModel& m) { return m.ic; }, 31 + 11 + 17 + 23},
      // A word broken by "+" and a line feed goes on; cWord is refilled from the history.
      {"+LF: length", "abc+\nd", 0, [](const TTextModel& m) { return m.wordLen; }, 4},
      {"+LF: hash", "abc+\nd", 1, [](const TTextModel& m) { return m.words[0]; }, WordHash("abcd")},
      {"+LF: previous word", "xy abc+\nd", 1, [](const TTextModel& m) { return m.pWord->Hash; }, WordHash("xy")},
      {"+LF plain: hash", "abc+\nd", 0, [](const TTextModel& m) { return m.words[0]; }, WordHash("abcd")},
      {"-LF: new word", "abc-\nd", 0, [](const TTextModel& m) { return m.wordLen; }, 1},
      {"+ space LF: new word", "abc+ \nd", 0, [](const TTextModel& m) { return m.wordLen; }, 1},
      // Sentence length restarts at a sentence end, not at a comma or colon.
      {"sentence after period", "ab. cd", 0, [](const TTextModel& m) { return m.sentenceLen; }, 3},
      {"sentence over comma", "ab, cd", 0, [](const TTextModel& m) { return m.sentenceLen; }, 6},
  };
  InitTables();
  for (const auto& c : cases) {
    TTextModel m(16, c.complexity);
    Driver d;
    d.Text(m, c.input);
    EXPECT_EQ(c.get(m), c.want) << c.name;
  }
}

TEST(TextModel, CollectsWordsAndStemsThemWhenTheyEnd) {
  const struct {
    const char* input;
    uint32_t complexity;
    const char* current;   // letters of cWord
    const char* previous;  // letters of the stem in pWord
  } cases[] = {
      {"Hopping mad", 1, "mad", "hop"}, {"don't go", 1, "go", "do"},
      {"abc+\nd", 1, "abcd", ""},       {"abc+\nd", 0, "abcd", ""},  // the step-back also runs in the plain setting
      {"xy ABC+\nD", 1, "abcd", "xy"},  {"\xC3\xA9t\xC3\xA9 x", 1, "x", "t"},
  };
  InitTables();
  for (const auto& c : cases) {
    TTextModel m(16, c.complexity);
    Driver d;
    d.Text(m, c.input);
    EXPECT_EQ(Letters(*m.cWord), c.current) << c.input;
    if (*c.previous) {
      EXPECT_EQ(Letters(*m.pWord), c.previous) << c.input;
    }
  }
}

// Context values for two bytes of "Hi\na", worked out by hand from the byte step and the
// context formulas (the hashes evaluated with the shared Hash). Byte 1, "H": the stream
// start (column 3). Byte 4, "a": the first byte of the second line, after a finished word.
TEST(TextModel, ContextsOfChosenBytesArePinned) {
  const uint32_t afterH[20] = {0xB2164B2C, 0x357AAD83, 0x07625513, 0x1275C3AD, 0x5A7F6A11, 0x079893DF, 0x85D0C4F8,
                               0x555C85A3, 0x1323E98F, 0x035B2477, 0x048D7821, 0x6807D207, 0xB36E69B4, 0x720502A9,
                               0x669220C2, 0x00000000, 0x00000000, 0x03EF1A56, 0x9169A838, 0xADFC334F};
  const uint32_t afterA[20] = {0xBC70E683, 0x1FE6466F, 0xAA4289ED, 0x259F0948, 0x1C93689C, 0xE8F27683, 0x6A6D89A8,
                               0x363FEF8D, 0x77898688, 0x596ADAF4, 0x889B42C1, 0x61009102, 0xDFDCF231, 0xCF0A2910,
                               0x406246DC, 0x00000000, 0x80A26394, 0x029F66E4, 0x87A01583, 0x769E2910};
  InitTables();
  for (uint32_t complexity : {1u, 3u, 0u}) {
    TTextModel m(16, complexity);
    Driver d;
    const uint32_t n = complexity & 1 ? 20 : 5;
    d.Byte(m, 'H');
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(m.LastContexts()[i], afterH[i]) << "H, context " << i + 1;
    d.Text(m, "i\n");
    d.Byte(m, 'a');
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(m.LastContexts()[i], afterA[i]) << "a, context " << i + 1;
    if (complexity == 1) {
      // The direct maps' contexts of "a": 4 * 97 + 1, and 41 | 20 | 200 | 800 hexadecimal.
      EXPECT_EQ(m.Map2->Context, (389u * 256) & m.Map2->Mask);
      EXPECT_EQ(m.dMap->Context, (0xA61u * 256) & m.dMap->Mask);
    }
  }
}

TEST(TextModel, LearnsRepeatedText) {
  InitTables();
  auto cost = [](uint32_t complexity) {
    TTextModel m(18, complexity);
    Driver d;
    TMixer mixer(472, 1, 1, false);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "The cat sat on the mat, and the dog sat on the log.\n";
    double bits = 0;
    for (char ch : text)
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (static_cast<uint8_t>(ch) >> k) & 1;
        m.Predict(mixer);
        mixer.SetContext(0, 1);
        const uint32_t p = mixer.Predict(0);
        bits += -std::log2((bit ? p + 0.5 : 4095.5 - p) / 4096.0);
        mixer.Update(bit);
        test::TeachBit(m, d.g, d.ring, bit);
      }
    return bits / static_cast<double>(text.size());
  };
  for (uint32_t complexity = 0; complexity < 4; ++complexity) EXPECT_LT(cost(complexity), 0.5) << complexity;
}
