// SPDX-License-Identifier: MIT
#include "models/Word.h"

#include <algorithm>

namespace tavo {

namespace {

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

int32_t Len(std::string_view s) { return static_cast<int32_t>(s.size()); }

}  // namespace

TWord TWord::FromString(std::string_view s) {
  TWord w;
  // Longer strings are cut to kCapacity letters.
  const int32_t n = std::min(Len(s), kCapacity);
  for (int32_t i = 0; i < n; ++i) w.Letters[i] = Lower(static_cast<uint8_t>(s[static_cast<size_t>(i)]));
  w.End = n - 1;
  return w;
}

bool TWord::LastLettersAre(std::string_view s) const {
  const int32_t n = Len(s);
  // Compares the last n letters, counting back from End.
  if (Length() < n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (At(End - n + 1 + i) != static_cast<uint8_t>(s[static_cast<size_t>(i)])) return false;
  return true;
}

// At least one letter must remain before the suffix.
bool TWord::EndsWith(std::string_view s) const { return Start != End && Length() > Len(s) && LastLettersAre(s); }

bool TWord::StartsWith(std::string_view s) const {
  if (Start == End || Length() <= Len(s)) return false;
  for (int32_t i = 0; i < Len(s); ++i)
    if (Rel(i) != static_cast<uint8_t>(s[static_cast<size_t>(i)])) return false;
  return true;
}

bool TWord::Is(std::string_view s) const { return Length() == Len(s) && LastLettersAre(s); }

// Returns false without change when s is not a proper suffix; r is written over s.
bool TWord::ReplaceSuffix(std::string_view s, std::string_view r) {
  if (!EndsWith(s)) return false;
  const int32_t L = Len(s), R = Len(r);
  if (R == 0) {
    End -= L;
    return true;
  }
  // At the buffer's end fewer letters fit than r has: only those are written.
  const int32_t written = std::min(R, kCapacity - 1 - End);
  for (int32_t i = 0; i < written; ++i) Letters[End - L + 1 + i] = static_cast<uint8_t>(r[static_cast<size_t>(i)]);
  End = std::min(End - L + R, kCapacity - 1);
  return true;
}

// The position after the first non-vowel that follows a vowel, searched from From. For
// "beautiful": a vowel is found at 1, the vowels up to 3 are skipped, 't' is at 4, and the result
// is 5. When there is no such position, the result is the length.
int32_t TWord::Region(int32_t From) const {
  const int32_t n = Length();
  int32_t i = std::max(From, 0);
  while (i < n && !IsVowel(Rel(i))) ++i;
  ++i;
  while (i < n && IsVowel(Rel(i))) ++i;
  return i < n ? i + 1 : n;
}

int32_t TWord::Region1() const {
  // Fixed prefixes override the computed region.
  if (StartsWith("gener") || StartsWith("arsen")) return 5;
  if (StartsWith("commun")) return 6;
  return Region(0);
}

bool TWord::HasVowel() const {
  for (int32_t i = Start; i <= End; ++i)
    if (IsVowel(At(i))) return true;
  return false;
}

// Short means vowel then non-vowel for a two-letter word; otherwise non-vowel, vowel, then a final
// non-vowel other than 'w', 'x' or 'Y'.
bool TWord::EndsInShortSyllable() const {
  const int32_t n = Length();
  if (n == 2) return IsVowel(Rel(0)) && !IsVowel(Rel(1));
  if (n < 3) return false;
  const uint8_t L = At(End);
  return !IsVowel(L) && L != 'w' && L != 'x' && L != 'Y' && IsVowel(At(End - 1)) && !IsVowel(At(End - 2));
}

}  // namespace tavo
