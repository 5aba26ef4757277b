// SPDX-License-Identifier: MIT
// The interface of a stemmer: reduces a finished word to its stem and hashes the stem,
// so that the inflected forms of a word share one context in the text model.
#pragma once

#include "models/Word.h"

namespace tavo {

class TStemmer {
 public:
  virtual ~TStemmer() = default;
  // W holds at least one letter. Moves its Start and End, may change letters, and sets
  // W.Hash. The result says whether Start or End moved; callers need only the hash.
  virtual bool Stem(TWord& W) const = 0;
};

}  // namespace tavo
