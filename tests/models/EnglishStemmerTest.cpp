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

// The suffix lists, the fixed word lists and the branches of steps 1b, 2 and 4, each
// worked out through every step by hand.
TEST(EnglishStemmer, StemsOfTheSuffixTablesAndBranches) {
  const struct {
    const char* word;
    const char* stem;
  } cases[] = {
      // Step 2, one word per entry of its list (the suffix in R1); several go on through
      // steps 3 and 4 ("relate" loses "ate", "condition" keeps "ion" outside R2).
      {"organization", "organ"},
      {"relational", "relat"},
      {"callousness", "callous"},
      {"decisiveness", "decis"},
      {"hopefulness", "hop"},
      {"conditional", "condition"},
      {"carelessly", "car"},
      {"sensibility", "sensibl"},
      {"differently", "differ"},
      {"information", "inform"},
      {"feudalism", "feudal"},
      {"formality", "formal"},
      {"hopefully", "hop"},
      {"famously", "famous"},
      {"sensitivity", "sensit"},
      {"hesitancy", "hesit"},
      {"reasonably", "reason"},
      {"organizer", "organ"},
      {"operator", "oper"},
      {"radically", "radic"},
      {"visibly", "visibl"},
      {"analogy", "analog"},
      // "enci" before R1 (R1 of "fluenci" is 5) does not apply, and the search goes on.
      {"fluency", "fluenci"},
      // "li": removed after c, d, e, g, h, k, m, n, r, t in R1; otherwise by the letter before
      // it: "b" makes "ble", "e", "g", "m", "n", "w" go in longer words, "r" only from six
      // letters on, "l" after "a" or "u", "s" always.
      {"quickly", "quick"},
      {"nobly", "noble"},
      {"openly", "open"},
      {"wrongly", "wrong"},
      {"warmly", "warm"},
      {"cleanly", "clean"},
      {"newly", "new"},
      {"poorly", "poor"},
      {"merrily", "merri"},
      {"fully", "fulli"},
      {"really", "real"},
      {"usually", "usual"},
      {"easily", "easi"},
      {"rosily", "rosi"},
      {"overly", "ly"},
      // Step 3's list, "ative" in R2, and "less" from six letters on.
      {"formalize", "formal"},
      {"duplicate", "duplic"},
      {"electricity", "electr"},
      {"electrical", "electr"},
      {"hopeful", "hop"},
      {"goodness", "good"},
      {"demonstrative", "demonstr"},
      {"formative", "format"},
      {"homeless", "hom"},
      {"careless", "car"},
      // Step 4, one word per suffix in R2 ("sion" and "tion" lose "ion" only when all of
      // it lies in R2); after "al", a word ending in "nti" loses "i" and the search goes on.
      {"revival", "reviv"},
      {"allowance", "allow"},
      {"inference", "infer"},
      {"airliner", "airlin"},
      {"gyroscopic", "gyroscop"},
      {"adjustable", "adjust"},
      {"defensible", "defens"},
      {"irritant", "irrit"},
      {"replacement", "replac"},
      {"adjustment", "adjust"},
      {"dependent", "depend"},
      {"homologou", "homolog"},
      {"communism", "communism"},
      {"activate", "activ"},
      {"angulariti", "angular"},
      {"homologous", "homolog"},
      {"effective", "effect"},
      {"bowdlerize", "bowdler"},
      {"adoption", "adopt"},
      {"explosion", "explosion"},
      {"decision", "decision"},
      {"fundamental", "fundament"},
      {"confidential", "confid"},
      {"essential", "essent"},
      {"generously", "generous"},
      {"communicate", "communic"},
      {"arsenal", "arsenal"},
      // Step 5: "e" in R2 goes; in R1 only after a short syllable; a double "l" in R2.
      {"generate", "generat"},
      {"rattle", "rattle"},
      {"probate", "probat"},
      {"convalesce", "convalesc"},
      {"controll", "control"},
      // Fixed forms and words that stay.
      {"sky", "sky"},
      {"news", "news"},
      {"howe", "howe"},
      {"atlas", "atlas"},
      {"cosmos", "cosmos"},
      {"bias", "bias"},
      {"andes", "andes"},
      {"skis", "ski"},
      {"idly", "idl"},
      {"gently", "gentl"},
      {"ugly", "ugli"},
      {"early", "earli"},
      {"only", "onli"},
      {"singly", "singl"},
      {"lying", "lie"},
      {"tying", "tie"},
      {"inning", "inning"},
      {"outing", "outing"},
      {"proceed", "proceed"},
      {"exceed", "exceed"},
      // "y" as a consonant: first letter, or after a vowel; it is "y" again at the end.
      {"yellow", "yellow"},
      {"youth", "youth"},
      {"playing", "play"},
      {"sayings", "say"},
      {"buyer", "buyer"},
      {"enjoyed", "enjoy"},
      {"destroying", "destroy"},
      {"playful", "play"},
      {"enjoyable", "enjoy"},
      // Step 1b: "eed" and "eedly" only in R1; without a vowel left the suffix stays;
      // "at", "bl", "iz" and short words take an "e"; doubled letters lose one.
      {"agreedly", "agreedl"},
      {"feed", "feed"},
      {"bleed", "bleed"},
      {"guaranteed", "guarant"},
      {"plastered", "plaster"},
      {"luxuriated", "luxuri"},
      {"troubled", "trouble"},
      {"sized", "siz"},
      {"hopped", "hop"},
      {"singing", "sing"},
      {"sparring", "spar"},
      {"modelling", "model"},
      // After "ed" by the last letter.
      {"faded", "fad"},
      {"filed", "fil"},
      {"talked", "talk"},
      {"freaked", "freak"},
      {"panicked", "panick"},
      {"chanced", "chance"},
      {"biased", "bias"},
      {"waded", "wad"},
      // After "ing" by the last letter.
      {"sizzling", "sizzle"},
      {"fizzing", "fizz"},
      {"clanging", "clang"},
      {"avenging", "aveng"},
      {"bringing", "bring"},
      {"stringing", "string"},
      {"staring", "star"},
      {"boring", "bor"},
      {"pouring", "pour"},
      {"ensuring", "ensur"},
      {"citing", "cit"},
      {"noting", "not"},
      {"queuing", "queu"},
      {"continuing", "continu"},
      {"amazing", "amaz"},
      {"waltzing", "waltz"},
      {"trolling", "troll"},
      {"sailing", "sail"},
      {"signaling", "signal"},
  };
  for (const auto& c : cases) EXPECT_EQ(StemOf(c.word), c.stem) << c.word;
}

TEST(EnglishStemmer, ReplaceSuffixNearTheBufferEnd) {
  // At most 63 - End letters of the replacement are written; the rest of the old suffix
  // stays, and End is min(End - L + R, 63).
  const struct {
    int32_t end;
    const char* suffix;
    const char* with;
    int32_t newEnd;
    const char* tail;
  } cases[] = {
      {57, "ational", "ate", 53, "ate"}, {60, "ational", "ate", 56, "ate"}, {61, "ational", "ate", 57, "ati"},
      {62, "ational", "ate", 58, "ati"}, {59, "enci", "ence", 59, "ence"},  {60, "enci", "ence", 60, "enci"},
      {62, "enci", "ence", 62, "enci"},  {58, "n't", "ll", 57, "ll"},       {61, "n't", "ll", 60, "ll"},
      {62, "n't", "ll", 61, "l'"},       {62, "on't", "ill", 61, "in'"},
  };
  for (const auto& c : cases) {
    const std::string word = std::string(static_cast<size_t>(c.end + 1) - std::string(c.suffix).size(), 'b') + c.suffix;
    TWord w = TWord::FromString(word);
    ASSERT_EQ(w.End, c.end);
    EXPECT_TRUE(w.ReplaceSuffix(c.suffix, c.with));
    EXPECT_EQ(w.End, c.newEnd) << c.end << " " << c.suffix;
    const std::string s = Letters(w), tail = c.tail;
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << c.end << " " << c.suffix;
  }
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
