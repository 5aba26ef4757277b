// SPDX-License-Identifier: MIT
// English stemmer: the Porter2 rules with this system's own departures (prefixes,
// superlatives, contractions, "-hood", and several suffix rules tuned for compression
// rather than for retrieval). Stateless; one instance serves a text model.
#pragma once

#include "models/Stemmer.h"

namespace tavo {

class TEnglishStemmer final : public TStemmer {
 public:
  bool Stem(TWord& W) const override;

 private:
  static void Superlative(TWord& W);
  static void Step1a(TWord& W);
  static void Step1b(TWord& W, int32_t R1);
  static void Step2(TWord& W, int32_t R1);
  static void Step3(TWord& W, int32_t R1, int32_t R2);
  static void Step4(TWord& W, int32_t R2);
  static void Step5(TWord& W, int32_t R1, int32_t R2);
};

}  // namespace tavo
