// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "models/EnglishStemmer.h"

using namespace tavo;

namespace {

std::string Letters(const TWord& w) {
  std::string s;
  for (int32_t i = w.Start; i <= w.End; ++i) s += static_cast<char>(w.Letters[i]);
  return s;
}

std::string StemOf(const std::string& word) {
  TWord w = TWord::FromString(word);
  TEnglishStemmer().Stem(w);
  return Letters(w);
}

uint32_t HashOf(const std::string& word) {
  TWord w = TWord::FromString(word);
  TEnglishStemmer().Stem(w);
  return w.Hash;
}

}  // namespace

// Stems worked out by hand from the rules, including every departure from Porter2.
TEST(EnglishStemmer, StemsOfTheRuleCases) {
  const struct {
    const char* word;
    const char* stem;
  } cases[] = {
      // Superlatives: a doubled letter goes, "larg" takes its "e" back, "i" becomes "y"
      // (then "i" again in step 1c), "sugg" and "inter" keep "est", "inn" keeps "in".
      {"biggest", "big"},
      {"big", "big"},
      {"largest", "large"},
      {"large", "large"},
      {"happiest", "happi"},
      {"happy", "happi"},
      {"suggest", "suggest"},
      {"interest", "interest"},
      {"innest", "in"},
      // The doubled "l" reads the letter three before the stem's end: before the
      // buffer it is no letter, and "ill" stays whole.
      {"illest", "ill"},
      // Prefixes go before everything else.
      {"overused", "us"},
      {"used", "us"},
      {"irrelevant", "relev"},
      {"relevant", "relev"},
      {"irritating", "irrit"},
      // "eed" goes whole in R1; "eedly" loses only its "y".
      {"agreed", "agr"},
      {"indeedly", "indeedl"},
      // The "e" put back in step 1b goes again in step 5 after a short syllable.
      {"hope", "hop"},
      {"hoped", "hop"},
      {"hoping", "hop"},
      {"hopped", "hop"},
      {"hopping", "hop"},
      {"quelling", "quell"},
      {"duelling", "duel"},
      // Contractions.
      {"can't", "can"},
      {"won't", "will"},
      {"ain't", "am"},
      {"don't", "do"},
      {"shan't", "shall"},
      // Exceptional forms, possessives, "-hood".
      {"skies", "sky"},
      {"dying", "die"},
      {"news", "news"},
      {"john's", "john"},
      {"childhood", "child"},
      // One and two letters are hashed as they are.
      {"is", "is"},
      {"a", "a"},
      {"'s", "'s"},
  };
  for (const auto& c : cases) EXPECT_EQ(StemOf(c.word), c.stem) << c.word;
}

TEST(EnglishStemmer, HashFoldsTheStemLetters) {
  // h, o, p: ((104 * 8416) + 111) * 8416 + 112 modulo 2^32.
  EXPECT_EQ(HashOf("hopping"), 3072188816u);
  EXPECT_EQ(HashOf("hopping"), HashOf("hope"));
  EXPECT_NE(HashOf("hop"), HashOf("hip"));
  // "is" is not stemmed to "i".
  EXPECT_EQ(HashOf("is"), 105u * 8416 + 115);
}

TEST(EnglishStemmer, FullBufferReplacementWritesNoLetter) {
  // 64 letters ending in "ational" in R1: no letter of "ate" fits after index 63, so
  // the end only moves back to 59 and the stem ends in "ati".
  const std::string word = "ka" + std::string(55, 't') + "ational";
  ASSERT_EQ(word.size(), 64u);
  TWord w = TWord::FromString(word);
  EXPECT_EQ(w.End, 63);
  TEnglishStemmer().Stem(w);
  EXPECT_EQ(w.End, 59);
  EXPECT_EQ(Letters(w), "ka" + std::string(55, 't') + "ati");
}

TEST(EnglishStemmer, WordOperationsKeepTheirLengthRules) {
  TWord w = TWord::FromString("Sky");
  EXPECT_EQ(Letters(w), "sky");
  EXPECT_FALSE(w.EndsWith("sky"));  // the word must be longer than the suffix
  EXPECT_TRUE(w.EndsWith("ky"));
  EXPECT_FALSE(w.StartsWith("sky"));
  EXPECT_TRUE(w.StartsWith("sk"));

  TWord one = TWord::FromString("s");
  EXPECT_FALSE(one.EndsWith(""));  // Start = End: never

  TWord full = TWord::FromString(std::string(70, 'x'));
  EXPECT_EQ(full.End, 63);
  full.AppendLetter('y');
  EXPECT_EQ(full.End, 63);
  EXPECT_EQ(full.Letters[63], 'x');

  // Region: just after the first non-vowel that follows a vowel; R1 of three prefixes.
  EXPECT_EQ(TWord::FromString("beautiful").Region(0), 5);
  EXPECT_EQ(TWord::FromString("beautiful").Region(5), 7);
  EXPECT_EQ(TWord::FromString("sky").Region(0), 3);
  EXPECT_EQ(TWord::FromString("generous").Region1(), 5);
  EXPECT_EQ(TWord::FromString("communism").Region1(), 6);

  const struct {
    const char* word;
    bool shortSyllable;
  } syllables[] = {{"at", true},   {"ow", true},   {"ab", true},  {"a", false},   {"hop", true},
                   {"bow", false}, {"box", false}, {"rap", true}, {"trap", true}, {"ea", false}};
  for (const auto& s : syllables) EXPECT_EQ(TWord::FromString(s.word).EndsInShortSyllable(), s.shortSyllable) << s.word;
}
