// SPDX-License-Identifier: MIT
// Word lists that prime the models before the first byte.
#pragma once

#include <string>
#include <vector>

#include "models/MarkovModel.h"

namespace tavo {

// Where "Dics/<name>.dic" is looked for: the current folder first, then the program's
// own data folders.
std::vector<std::string> DictionarySearchFolders();
// Replaces the folders above (tests use it); an empty list restores them.
void SetDictionarySearchFolders(std::vector<std::string> folders);

// Finds base + ext (base like "Dics/english") in the search folders; empty when absent.
std::string FindDictionaryFile(const std::string& base, const std::string& ext);

// Reads a UTF-8 (or Latin-1) text file, one word per line, into a list sorted by
// 16-bit code units without duplicates. Throws std::runtime_error with
// "Error loading %s:\n\r%s" when the file cannot be read.
TWordList ReadWordList(const std::string& path, const std::string& shownName);

}  // namespace tavo
