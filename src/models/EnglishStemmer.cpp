// SPDX-License-Identifier: MIT
#include "models/EnglishStemmer.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tavo {

namespace {

using std::string_view;

bool In(uint8_t c, string_view set) { return c != 0 && set.find(static_cast<char>(c)) != string_view::npos; }

bool Vowel(uint8_t c) { return TWord::IsVowel(c); }

// Last, second-to-last and third-to-last letters. Near the start of a short word these
// read what lies before Start in the buffer (letters of a removed prefix); before the
// buffer itself they read as no letter.
uint8_t L(const TWord& W) { return W.At(W.End); }
uint8_t P(const TWord& W) { return W.At(W.End - 1); }
uint8_t Q(const TWord& W) { return W.At(W.End - 2); }
uint8_t R3(const TWord& W) { return W.At(std::max(W.Start, W.End - 3)); }
uint8_t R4(const TWord& W) { return W.At(std::max(W.Start, W.End - 4)); }

struct TForm {
  string_view Word, Stem;
};

// Whole words with a fixed stem; the second group keeps its letters.
constexpr TForm kExceptions[] = {
    {"skis", "ski"},      {"skies", "sky"},    {"dying", "die"},   {"lying", "lie"},   {"tying", "tie"},
    {"idly", "idl"},      {"gently", "gentl"}, {"ugly", "ugli"},   {"early", "earli"}, {"only", "onli"},
    {"singly", "singl"},  {"sky", "sky"},      {"news", "news"},   {"howe", "howe"},   {"atlas", "atlas"},
    {"cosmos", "cosmos"}, {"bias", "bias"},    {"andes", "andes"},
};

// Words that step 1a leaves in a form the later steps would spoil.
constexpr string_view kInvariant[] = {"inning",  "outing",  "canning", "herring",
                                      "earring", "proceed", "exceed",  "succeed"};

constexpr TForm kStep2[] = {
    {"ization", "ize"}, {"ational", "ate"}, {"ousness", "ous"}, {"iveness", "ive"}, {"fulness", "ful"},
    {"tional", "tion"}, {"lessli", "less"}, {"biliti", "ble"},  {"entli", "ent"},   {"ation", "ate"},
    {"alism", "al"},    {"aliti", "al"},    {"fulli", "ful"},   {"ousli", "ous"},   {"iviti", "ive"},
    {"enci", "ence"},   {"anci", "ance"},   {"abli", "able"},   {"izer", "ize"},    {"ator", "ate"},
    {"alli", "al"},     {"bli", "ble"},
};

constexpr TForm kStep3[] = {
    {"ational", "ate"}, {"tional", "tion"}, {"alize", "al"}, {"icate", "ic"},
    {"iciti", "ic"},    {"ical", "ic"},     {"ful", ""},     {"ness", ""},
};

constexpr string_view kStep4[] = {"al",  "ance", "ence", "er",  "ic",  "able", "ible", "ant", "ement", "ment",
                                  "ent", "ou",   "ism",  "ate", "iti", "ous",  "ive",  "ize", "sion",  "tion"};

}  // namespace

bool TEnglishStemmer::Stem(TWord& W) const {
  const int32_t start = W.Start, end = W.End;
  auto finish = [&] {
    for (int32_t i = W.Start; i <= W.End; ++i) W.Hash = W.Hash * 8416u + W.Letters[i];
    return W.Start != start || W.End != end;
  };

  if (W.End - W.Start < 2) return finish();
  if (W.At(W.Start) == '\'') W.Start += 1;

  for (const TForm& f : kExceptions)
    if (W.Is(f.Word)) {
      W = TWord::FromString(f.Stem);
      return finish();
    }

  // Prefixes: the negating "ir" (only before a vowel-led root), "over", "under", "un".
  const int32_t d = W.End - W.Start;
  if (W.StartsWith("irr") && d > 4 && In(W.Rel(3), "ae"))
    W.Start += 2;
  else if (W.StartsWith("over") && d > 4)
    W.Start += 4;
  else if (W.StartsWith("under") && d > 5)
    W.Start += 5;
  else if (W.StartsWith("unn") && d > 4)
    W.Start += 2;

  if (W.EndsWith("est") && W.End - W.Start > 3) Superlative(W);

  // "y" as a consonant: first letter, and after a vowel.
  if (W.At(W.Start) == 'y') W.Letters[W.Start] = 'Y';
  for (int32_t i = W.Start + 1; i <= W.End; ++i)
    if (W.Letters[i] == 'y' && Vowel(W.Letters[i - 1])) W.Letters[i] = 'Y';

  // The regions are measured once, on the word as it is now.
  const int32_t R1 = W.Region1();
  const int32_t R2 = W.Region(R1);

  for (string_view s : {string_view("'s'"), string_view("'s"), string_view("'")})
    if (W.EndsWith(s)) {
      W.End -= static_cast<int32_t>(s.size());
      break;
    }

  Step1a(W);
  for (string_view s : kInvariant)
    if (W.Is(s)) return finish();
  Step1b(W, R1);
  if (W.End - W.Start >= 2 && In(L(W), "yY") && !Vowel(P(W))) W.Letters[W.End] = 'i';
  Step2(W, R1);
  Step3(W, R1, R2);
  Step4(W, R2);
  Step5(W, R1, R2);

  for (int32_t i = W.Start; i <= W.End; ++i)
    if (W.Letters[i] == 'Y') W.Letters[i] = 'y';
  return finish();
}

void TEnglishStemmer::Superlative(TWord& W) {
  const int32_t E = W.End;
  W.End -= 3;
  const int32_t k = W.End - W.Start;  // the stem has k + 1 letters
  const uint8_t l = L(W), p = P(W), q = Q(W);
  bool keep = true;
  if (l != p || l == 'r' || (k >= 3 && W.LastLettersAre("sugg"))) {
    switch (l) {
      case 'd':
      case 'k':
      case 'm':
      case 'y':
        break;
      case 'i':
        W.Letters[W.End] = 'y';
        break;
      case 's':
        W.End += 1;
        break;
      case 'g':
        keep = k >= 3 && In(p, "nr") && !W.LastLettersAre("cong");
        if (keep && q == 'a') W.End += 1;
        break;
      case 'h':
        keep = k >= 2 && !Vowel(p);
        break;
      case 'l':
        if (k == 1 || (q == 'm' && p == 'o'))
          keep = false;
        else if (!Vowel(p))
          W.End += 1;
        break;
      case 'n':
        keep = k >= 2 && Vowel(p) && Vowel(q);
        break;
      case 'r':
        keep = k >= 3 && Vowel(p) && Vowel(q);
        if (keep && q == 'u' && In(p, "ai")) W.End += 1;
        break;
      case 'w':
        keep = k >= 2 && Vowel(p);
        break;
      default:
        keep = false;
    }
  } else {
    // A doubled letter: "biggest" -> "big", but "stiffest", "fullest", "oddest" keep both.
    // The letter three before the stem's end is read even before Start.
    const bool bothStay =
        In(l, "fs") || (l == 'l' && (k == 3 || (q != 'u' && !In(W.At(W.End - 3), "uv")))) || (k == 2 && W.Is("odd"));
    if (!bothStay) W.End -= 1;
    if (W.Length() == 2 && !W.Is("in")) keep = false;
  }
  if (!keep) W.End = E;
}

void TEnglishStemmer::Step1a(TWord& W) {
  if (W.EndsWith("sses")) {
    W.End -= 2;
  } else if (W.EndsWith("ied") || W.EndsWith("ies")) {
    W.End -= W.End - W.Start > 3 ? 2 : 1;
  } else if (W.EndsWith("us") || W.EndsWith("ss")) {
    // stays
  } else if (L(W) == 's' && W.End - W.Start > 1 && [&] {
               for (int32_t i = W.Start; i <= W.End - 2; ++i)
                 if (Vowel(W.Letters[i])) return true;
               return false;
             }()) {
    W.End -= 1;
  } else if (W.EndsWith("n't") && W.End - W.Start > 3) {
    // Contractions: "can't" -> "can", "shan't" -> "shall", "ain't" -> "am",
    // "won't" -> "will", otherwise the verb before "n't".
    const uint8_t x = W.At(W.End - 3), y = W.At(W.End - 4);
    if (x == 'a' && y == 'c')
      W.End -= 2;
    else if (x == 'a')
      W.ReplaceSuffix("n't", "ll");
    else if (x == 'i')
      W = TWord::FromString("am");
    else if (x == 'o' && y == 'w')
      W.ReplaceSuffix("on't", "ill");
    else
      W.End -= 3;
  } else if (W.EndsWith("hood") && W.End - W.Start >= 7) {
    W.End -= 4;
  }
}

void TEnglishStemmer::Step1b(TWord& W, int32_t R1) {
  string_view suffix;
  for (string_view s : {"eedly", "eed", "ed", "edly", "ing", "ingly"})
    if (W.EndsWith(s)) {
      suffix = s;
      break;
    }
  if (suffix.empty()) return;
  if (suffix == "eedly") {
    if (W.InRegion("eedly", R1)) W.End -= 1;
    return;
  }
  if (suffix == "eed") {
    if (W.InRegion("eed", R1)) W.End -= 3;
    return;
  }
  const int32_t end = W.End;
  W.End -= static_cast<int32_t>(suffix.size());
  if (!W.HasVowel()) {
    W.End = end;
    return;
  }
  const uint8_t l = L(W), p = P(W), q = Q(W);
  if (W.EndsWith("at") || W.EndsWith("bl") || W.EndsWith("iz") || W.IsShortWord()) {
    W.AppendLetter('e');
  } else if (W.Length() <= 2) {
    // stays
  } else if (l == p && In(l, "bdfgmnprt")) {
    W.End -= 1;
  } else if (suffix[0] == 'e') {
    // After "ed"/"edly": take back the suffix's "e" where the stem needs it.
    bool back = false;
    switch (l) {
      case 'c':
      case 's':
      case 'v':
        back = !W.EndsWith("ss") && !W.EndsWith("ias");
        break;
      case 'd':
        back = Vowel(p) && !In(q, "aeio");
        break;
      case 'k':
        back = W.EndsWith("uak");
        break;
      case 'l':
        back = In(p, "bcdfgkptyz") || (In(p, "aiou") && !Vowel(q));
        break;
      default:
        break;
    }
    if (back) W.End += 1;
  } else {
    // After "ing"/"ingly": add the "e" the stem probably had.
    bool addE = false;
    switch (l) {
      case 'b':
      case 'c':
      case 's':
      case 'v':
        addE = !((l == 'b' && In(p, "mr")) || W.EndsWith("ss") || W.EndsWith("ias") || W.Is("zinc"));
        break;
      case 'd':
        addE = Vowel(p) && !In(q, "aeo");
        break;
      case 'g':
        if (In(p, "adeilru"))
          addE = true;
        else if (p == 'n')
          addE = q == 'e' || (q == 'u' && !In(R3(W), "bd")) ||
                 (q == 'a' && (R3(W) == 'r' || (R3(W) == 'h' && R4(W) == 'c'))) ||
                 (W.EndsWith("ring") && In(R4(W), "cf"));
        break;
      case 'k':
        addE = W.EndsWith("uak");
        break;
      case 'l':
        addE = !(In(p, "lrw") || (Vowel(p) && Vowel(q)));
        break;
      case 'r':
        addE = (p == 'i' && !In(q, "aeo")) || (p == 'a' && !(In(q, "eo") || (q == 'l' && R3(W) == 'l'))) ||
               (p == 'o' && q != 'o' && q != 't') || (p == 'o' && q == 't' && R3(W) == 's') ||
               (In(p, "ct") && !W.EndsWith("str"));
        break;
      case 't':
        addE = p == 'o' && !In(q, "gilo");
        break;
      case 'u':
        addE = !(W.End - W.Start > 2 && Vowel(p) && Vowel(q));
        break;
      case 'z':
        if (W.EndsWith("izz") && W.End - W.Start > 2 && In(R3(W), "hu"))
          W.End -= 1;
        else
          addE = !In(p, "tz");
        break;
      default:
        break;
    }
    if (addE) W.AppendLetter('e');
    // "duelling" -> "duel", but "quelling" keeps "quell".
    if (l == 'l' && W.EndsWith("uell") && W.End - W.Start > 3 && W.At(W.End - 4) != 'q') W.End -= 1;
  }
}

void TEnglishStemmer::Step2(TWord& W, int32_t R1) {
  // Unlike Porter2, a suffix that ends the word but lies before R1 does not stop the search.
  for (const TForm& f : kStep2)
    if (W.EndsWith(f.Word) && W.InRegion(f.Word, R1)) {
      W.ReplaceSuffix(f.Word, f.Stem);
      return;
    }
  if (W.EndsWith("logi") && W.InRegion("ogi", R1)) {
    W.End -= 1;
    return;
  }
  if (!W.EndsWith("li")) return;
  const uint8_t x = W.At(W.End - 2);
  if (W.InRegion("li", R1) && In(x, "cdeghkmnrt")) {
    W.End -= 2;
    return;
  }
  // Adverbs the regions miss, judged by the letter before "li" and the length.
  const int32_t d = W.End - W.Start;
  if (d <= 2) return;
  if (x == 'b')
    W.Letters[W.End] = 'e';
  else if (In(x, "egmnw") || x == 'i') {
    if (d > 3) W.End -= 2;
  } else if (x == 'r') {
    if (d > 4) W.End -= 2;
  } else if (x == 'l') {
    if (d > 4 && In(W.At(W.End - 3), "au")) W.End -= 2;
  } else if (x == 's') {
    W.End -= 2;
  }
}

void TEnglishStemmer::Step3(TWord& W, int32_t R1, int32_t R2) {
  for (const TForm& f : kStep3)
    if (W.EndsWith(f.Word) && W.InRegion(f.Word, R1)) {
      W.ReplaceSuffix(f.Word, f.Stem);
      break;
    }
  if (W.EndsWith("ative") && W.InRegion("ative", R2)) W.End -= 5;
  if (W.End - W.Start >= 5 && W.EndsWith("less")) W.End -= 4;
}

void TEnglishStemmer::Step4(TWord& W, int32_t R2) {
  for (size_t i = 0; i < std::size(kStep4); ++i) {
    const string_view s = kStep4[i];
    if (!W.EndsWith(s) || !W.InRegion(s, R2)) continue;
    W.End -= s == "sion" || s == "tion" ? 3 : static_cast<int32_t>(s.size());
    // "-ential": drop "al", then "i", then look on for "-ent".
    if (s == "al" && W.LastLettersAre("nti")) {
      W.End -= 1;
      continue;
    }
    return;
  }
}

void TEnglishStemmer::Step5(TWord& W, int32_t R1, int32_t R2) {
  if (L(W) == 'e') {
    if (W.InRegion("e", R2)) {
      W.End -= 1;
    } else if (W.InRegion("e", R1)) {
      // Unlike Porter2, an "e" in R1 only goes after a short syllable.
      W.End -= 1;
      if (!W.EndsInShortSyllable()) W.End += 1;
    }
  } else if (W.Length() > 1 && L(W) == 'l' && W.InRegion("l", R2) && P(W) == 'l') {
    W.End -= 1;
  }
}

}  // namespace tavo
