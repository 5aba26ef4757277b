// SPDX-License-Identifier: MIT
// Turns an options record into a set of models, mixes their opinions and refines the
// result: one 12-bit probability per bit outside filter blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CompressionFlags.h"
#include "core/Records.h"
#include "core/RingBuffer.h"
#include "engine/PredictorBase.h"
#include "modelling/APM.h"
#include "modelling/Mixer.h"
#include "models/ExeModel.h"
#include "models/MarkovModel.h"
#include "models/MatchModel.h"
#include "models/PPMdModel.h"
#include "models/RecordModel.h"
#include "models/TextModel.h"
#include "models/XMLModel.h"

namespace tavo {

class TDictionaryFingerprint;

class TPredictor final : public TPredictorBase {
 public:
  // Throws TError (Unsupported) when the record selects what this version cannot build,
  // or TError (IO) when a dictionary cannot be loaded.
  // Hints: how the large tables are obtained (page size); never changes a result.
  explicit TPredictor(const TCompressionFlags& Flags, const TAllocHints& Hints = {});
  // Bytes the constructor will allocate for Flags (tables, ring buffer, mixers, APMs),
  // computed without allocating any of them. Dictionaries are counted by the caller.
  static uint64_t MemoryNeeded(const TCompressionFlags& Flags);
  ~TPredictor() override;

  uint32_t Predict() override;
  void Update(uint32_t Bit) override;

  // Which of the record's options this version cannot serve (empty when all can).
  static std::string UnsupportedOptions(const TCompressionFlags& Flags);

  std::unique_ptr<TMixer> Mixer;
  std::unique_ptr<TMixer> SSEMixer;
  std::unique_ptr<TAPM_24> APMs[9];
  std::unique_ptr<TRingBuffer> RingBuffer;
  std::unique_ptr<TMarkovModel> MarkovModel;
  std::unique_ptr<TMatchModel> OwnMatchModel;  // also lent as TPredictorBase::MatchModel
  TExeModel* ExeModel = nullptr;
  TTextModel* TextModel = nullptr;
  TXMLModel* XMLModel = nullptr;
  TPPMdModel* PPMdModel = nullptr;
  std::unique_ptr<TModel> OwnExeModel, OwnTextModel;
  std::vector<std::unique_ptr<TModel>> Models;
  TGlobalInfo GlobalInfo;
  uint32_t MixerSets = 0;
  uint32_t MixerFlags = 0;
  uint32_t MixingComplexity = 0;

 private:
  void LoadDictionary(const char* base, TDictionaryFingerprint& Fingerprint);
  void TrainAPM1(const TWordList& Dic);
  // The record model's column scaled into 0..31 (0 while records are short).
  uint32_t RecordColumn() const;
  // Whether the main mixer's weight set Set (an index of the set table) is in use.
  bool Selected(uint32_t Set) const { return ((fSelectedSets >> Set) & 1) != 0; }
  // Selects vector Ctx of the main mixer's weight set Set, with that set's range.
  void SelectSet(uint32_t Set, uint32_t Ctx);

  uint32_t fSelectedSets = 0;  // bit per weight set of the table, as the record selects
};

std::unique_ptr<TPredictorBase> CreatePredictor(const TCompressionFlags& Flags, const TAllocHints& Hints = {});

}  // namespace tavo
