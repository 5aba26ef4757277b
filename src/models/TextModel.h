// SPDX-License-Identifier: MIT
// Model of natural-language text: once per byte it tracks words, letter classes,
// capitals, digits, punctuation, brackets, quotes, line structure and markup-like pairs,
// and folds them into 5 (plain) or 20 (complex) contexts. The complex setting also
// hashes the stem of every finished word and adds two direct maps.
#pragma once

#include <cstdint>
#include <memory>

#include "modelling/DirectMaps.h"
#include "modelling/HashTables.h"
#include "models/ContextModel.h"
#include "models/EnglishStemmer.h"
#include "models/Word.h"

namespace tavo {

class TTextModel final : public TContextModel {
 public:
  // Size: log2 of the context map's table in bytes. Complexity 0..3: bit 0 selects the
  // complex setting, bit 1 the slow context map.
  TTextModel(uint32_t Size, uint32_t Complexity);
  // Bytes of the large tables the constructor allocates.
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  void Predict(TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TRingBuffer& Ring) override;
  uint32_t InputCount() const override { return fInputs; }

  // The context values handed to the map for the byte just completed (20 entries; the
  // plain setting fills the first 5).
  const uint32_t* LastContexts() const { return fContexts; }

  std::unique_ptr<TStationaryMap> Map2;
  std::unique_ptr<TDirectMap> dMap;
  std::unique_ptr<TEnglishStemmer> Stemmer;
  TWord StemWords[4];
  uint32_t StemIndex = 0;
  TWord* cWord = &StemWords[0];
  TWord* pWord = &StemWords[3];
  uint32_t words[6] = {};
  TZeroedTable wposTable{65536 * sizeof(uint32_t)};
  uint32_t* wpos = reinterpret_cast<uint32_t*>(wposTable.Data());
  uint32_t spaces = 0;
  uint32_t numLen = 0;
  uint32_t wordLen = 0;
  uint32_t pWordLen = 0;
  uint32_t firstChar = 0;
  uint32_t firstLetter = 0;
  uint32_t w = 0;
  uint32_t w3 = 0;
  uint32_t w4 = 0;
  uint32_t pW3 = 0;
  uint32_t utf8 = 0;
  uint32_t wordGap = 0;
  uint32_t Complex = 0;
  uint32_t number = 0;
  uint32_t mask1 = 0;
  uint32_t mask2 = 0;
  uint32_t mask3 = 0;
  uint32_t maskUpper = 0;
  uint32_t lastUpper = 0;
  uint32_t lastPunct = 0;
  uint32_t lastDigit = 0;
  uint32_t lastLetter = 0;
  uint32_t sentenceLen = 0;
  uint32_t maskPunct = 0;
  int32_t commas = 0;
  int32_t posNL = -2;
  int32_t lastNL = -3;
  uint8_t pC = '.';
  uint32_t ic = 0;
  uint32_t bc = 0;
  uint32_t _pc = 0;
  uint32_t ec = 0;
  uint32_t ac = 0;
  uint32_t uc = 0;
  uint32_t sense = 0;
  uint32_t sense2 = 0;

 private:
  void ByteStep(const TGlobalInfo& Info, const TRingBuffer& Ring);
  // Re-opens the word finished before a "+" and a line feed, refilled from the history.
  void StepBack(const TRingBuffer& Ring);
  void SetContexts(const TGlobalInfo& Info, uint32_t c, uint32_t cl, uint32_t o);

  TContextMap* fFastMap = nullptr;  // ContextMap when it is the fast kind
  uint32_t fInputs = 0;
  uint32_t nContexts = 0;
  uint32_t fContexts[20] = {};
};

}  // namespace tavo
