// SPDX-License-Identifier: MIT
// Word lists that prime the models before the first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Hash64.h"
#include "models/MarkovModel.h"

namespace tavo {

// Identifies the word lists a predictor was primed with, so that a file is never decoded
// with other lists than it was made with. Each list is hashed as the models receive it
// (after sorting and dropping duplicates), in loading order, together with its name:
//   name bytes, 0, word count (u32 LE), then per word its length in code units (u32 LE)
//   and its UTF-16 code units (u16 LE each)
// fed through one Hash64 stream. No list at all gives 0; a digest of 0 is stored as 1.
class TDictionaryFingerprint {
 public:
  void Add(const std::string& Name, const TWordList& List);
  uint64_t Value() const;

 private:
  THash64Stream fHash;
  bool fAny = false;
};

// Where "Dics/<name>.dic" is looked for: the current folder first, then the program's
// own data folders.
std::vector<std::string> DictionarySearchFolders();
// Replaces the folders above (tests use it); an empty list restores them.
void SetDictionarySearchFolders(std::vector<std::string> folders);

// Finds base + ext (base like "Dics/english") in the search folders; empty when absent.
std::string FindDictionaryFile(const std::string& base, const std::string& ext);

// Reads a UTF-8 (or Latin-1) text file, one word per line, into a list sorted by
// 16-bit code units without duplicates. Throws TError (kind IO) with
// "Error loading %s:\n\r%s" when the file cannot be read.
TWordList ReadWordList(const std::string& path, const std::string& shownName);

}  // namespace tavo
