// SPDX-License-Identifier: MIT
// A word as the stemmer sees it: up to 64 lower-case letters in a fixed buffer, with a
// movable start and end so that removing an affix never copies letters (and a removed
// letter can be taken back by moving the end again). The text model keeps four of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo {

struct TWord {
  static constexpr int32_t kCapacity = 64;

  uint8_t Letters[kCapacity] = {};
  int32_t Start = 0;
  int32_t End = 0;  // index of the last letter, inclusive; at most 63
  uint32_t Hash = 0;

  // A fresh record holding the first 64 characters of s in lower case.
  static TWord FromString(std::string_view s);

  // Letters in the word (may be 0 or less only after a rule removed everything).
  int32_t Length() const { return End - Start + 1; }
  // Letter at an absolute index of the buffer; an index outside it reads as no letter.
  uint8_t At(int32_t Index) const { return Index >= 0 && Index < kCapacity ? Letters[Index] : 0; }
  // Letter at a position relative to Start.
  uint8_t Rel(int32_t Pos) const { return At(Start + Pos); }
  // Empty: the text model's test for "no letter collected yet".
  bool Empty() const { return At(Start) == 0; }

  void AppendLetter(uint8_t c) {
    if (End < kCapacity - 1) Letters[++End] = c;
  }
  // True when the word is strictly longer than s and ends (starts) with it.
  bool EndsWith(std::string_view s) const;
  bool StartsWith(std::string_view s) const;
  // Plain comparison of the last letters, without the length rule of EndsWith.
  bool LastLettersAre(std::string_view s) const;
  // Whole word equals s.
  bool Is(std::string_view s) const;
  // Replaces suffix s by r when EndsWith(s); r is cut where it would pass the buffer's end.
  bool ReplaceSuffix(std::string_view s, std::string_view r);
  // The suffix s (already known to end the word) starts at or after relative position R.
  bool InRegion(std::string_view s, int32_t R) const {
    return Start != End && Length() - static_cast<int32_t>(s.size()) >= R;
  }
  // Relative position just after the first non-vowel that follows a vowel at or after
  // From; the length when there is none.
  int32_t Region(int32_t From) const;
  int32_t Region1() const;
  bool HasVowel() const;
  bool EndsInShortSyllable() const;
  bool IsShortWord() const { return EndsInShortSyllable() && Region1() == Length(); }

  // Vowels are the lower-case a, e, i, o, u and y; the consonant marker Y is not one.
  static bool IsVowel(uint8_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
};

}  // namespace tavo
