// SPDX-License-Identifier: MIT
#include "engine/Predictor.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <stdexcept>
#include <string>

#include "core/Error.h"
#include "engine/Dictionary.h"
#include "modelling/GlobalInfo.h"
#include "modelling/MixerMemory.h"
#include "modelling/Numeric.h"
#include "modelling/StateTable.h"
#include "models/DMCModel.h"
#include "models/DistanceModel.h"
#include "models/IndirectModel.h"
#include "models/SparseModel.h"

namespace tavo {

namespace {

// The most inputs all models together may add per bit.
constexpr uint32_t kNumInputs = 472;

inline uint32_t B(bool v) { return v ? 1u : 0u; }

// The main mixer's weight sets, in the order Predict selects them. A set is selected when
// the mixing complexity reaches MinComplexity and, for a flag set, its MixerFlags bit is
// on. The constructor sizes the mixer from this table and Predict passes each set's range
// from it, so the two cannot disagree; the layout of the weights is part of the format.
struct TWeightSet {
  uint32_t Range;          // weight vectors of the set
  uint32_t MinComplexity;  // 0..3
  uint32_t Flag;           // MixerFlags bit the set needs, 0 for none
};

enum TMainSet : uint32_t {
  kSetOrder,       // order estimate, top bits of the last byte, bit position
  kSetMatchC0,     // match length class, x86/x64 opcode class, partial byte
  kSetLastByte,    // last byte, bit position
  kSetSecondByte,  // second-to-last byte, order estimate
  kSetThirdByte,   // third-to-last byte, match length, repeated byte
  kSetText,        // letters of recent bytes, order estimate
  kSetExeState,    // x86/x64 state, bit position
  kSetExeInsane,   // x86/x64 state at complexity 3
  kSetRecord,      // record column
  kSetXML,         // XML state
  kSetLast,        // one vector, after the flag sets
  kMainSetCount
};

constexpr TWeightSet kWeightSets[kMainSetCount] = {
    {832, 0, 0},  {1024, 1, 0}, {2048, 1, 0}, {3328, 2, 0}, {2048, 2, 0}, {1664, 3, 0},
    {2048, 3, 0}, {8192, 0, 1}, {256, 0, 2},  {256, 0, 4},  {1, 3, 0},
};

// Mixing complexity 0..3 adds 832, 3072, 5376 and 3713 vectors; the flag sets 8192, 256, 256.
static_assert(kWeightSets[kSetOrder].Range == 832);
static_assert(kWeightSets[kSetMatchC0].Range + kWeightSets[kSetLastByte].Range == 3072);
static_assert(kWeightSets[kSetSecondByte].Range + kWeightSets[kSetThirdByte].Range == 5376);
static_assert(kWeightSets[kSetText].Range + kWeightSets[kSetExeState].Range + kWeightSets[kSetLast].Range == 3713);

// Bit s set when weight set s is selected at mixing complexity Mc with these MixerFlags.
uint32_t SelectedSets(uint32_t Mc, uint32_t MixerFlags) {
  uint32_t sets = 0;
  for (uint32_t s = 0; s < kMainSetCount; ++s) {
    const TWeightSet& w = kWeightSets[s];
    if (Mc >= w.MinComplexity && (w.Flag == 0 || (MixerFlags & w.Flag) != 0)) sets |= 1u << s;
  }
  return sets;
}

// What the options record decides about the predictor's shape, used both to build it and
// to tell beforehand what it will allocate, so that the two cannot drift apart.
uint32_t MixerFlagsOf(const TCompressionFlags& f) {
  const uint32_t lud = f.Ludicrous();
  const bool exeInsane = f.ExeMem() != 0 && f.ExeComplex() == 3;
  return (lud << 31) + 4 * B(lud && f.XMLMem() != 0) + 2 * B(lud && f.RecordMem() != 0) + B(exeInsane);
}
// Weight vectors of the selected sets.
uint32_t MixerContextsOf(uint32_t Selected) {
  uint32_t contexts = 0;
  for (uint32_t s = 0; s < kMainSetCount; ++s)
    if (Selected & (1u << s)) contexts += kWeightSets[s].Range;
  return contexts;
}
// The refinement mixer's inputs: one per APM vote of level L (3, 5, 8, or 9 with the record APM).
uint32_t SSEInputsOf(uint32_t L, uint32_t MixerFlags) { return L == 1 ? 3 : L == 2 ? 5 : 8 + B(MixerFlags & 2); }
// States of APM i at refinement level L; 0 when that APM does not exist.
uint32_t APMStatesOf(uint32_t L, uint32_t MixerFlags, uint32_t i) {
  if (i <= 2) return L >= 1 ? 65536 : 0;
  if (i <= 4) return L >= 2 ? 65536 : 0;
  if (i <= 7) return L == 3 ? 65536 : 0;
  return L == 3 && (MixerFlags & 2) ? 256 : 0;
}
uint32_t RingExpOf(const TCompressionFlags& f) { return 24 + f.RingBuffer(); }
uint32_t MarkovSizeOf(const TCompressionFlags& f) { return f.MarkovMem() + 27 + f.Ludicrous(); }
uint32_t MarkovOrderOf(const TCompressionFlags& f) { return f.MarkovOrder() + 6 + f.Ludicrous(); }
uint32_t MatchSizeOf(const TCompressionFlags& f) { return f.MatchMem() + 24; }

}  // namespace

std::string TPredictor::UnsupportedOptions(const TCompressionFlags&) {
  // Every model the options record can select is built. A record that selects a model a
  // version lacks must not produce a file that a later version would decode differently:
  // such a version names the models here, and both directions refuse the record.
  return {};
}

TPredictor::TPredictor(const TCompressionFlags& Flags, const TAllocHints& Hints) {
  const std::string missing = UnsupportedOptions(Flags);
  if (!missing.empty())
    throw TError(TErrorKind::Unsupported, "This version of TAVO cannot use these options: " + missing);

  InitTables();
  const uint32_t lud = Flags.Ludicrous();

  // 1. GlobalInfo starts zeroed with c0 = 1, as its declaration says, and full miss
  // histories.
  GlobalInfo.Misses.Data = GlobalInfo.Misses.Data2 = 0xFFFFFFFFu;

  // 2. Mixer flags: ludicrous mode in bit 31; bits 2, 1 and 0 (ludicrous with the XML
  // model, ludicrous with the record model, x86/x64 model at complexity 3) each add a set.
  const uint32_t mc = Flags.MixerComplexity();
  MixingComplexity = mc;
  MixerFlags = MixerFlagsOf(Flags);

  // 3.-4. Weight sets and their vectors: mixing complexity 0, 1, 2, 3 select 1, 3, 5, 8
  // sets, plus one per flag bit; the vectors are the sum of the selected sets' ranges.
  fSelectedSets = SelectedSets(mc, MixerFlags);
  MixerSets = static_cast<uint32_t>(std::popcount(fSelectedSets));
  const uint32_t numContexts = MixerContextsOf(fSelectedSets);
  const bool adaptive = Flags.AdaptiveRate() != 0;

  // 6. Refinement stage, by level: a final mixer over APMs 0-2 (level 1), 3-4 (level 2),
  // 5-7 and, with the record flag, 8 (level 3); it has 3, 5, 8 or 9 inputs.
  const uint32_t L = Flags.SSELevel();
  if (L >= 1) SSEMixer = std::make_unique<TMixer>(SSEInputsOf(L, MixerFlags), 256, 1, adaptive, TMixerCounts::Exact);
  for (uint32_t i = 0; i < 9; ++i)
    if (const uint32_t states = APMStatesOf(L, MixerFlags, i)) APMs[i] = std::make_unique<TAPM_24>(states);

  // 7.-9. History (the ring buffer), the Markov model that is always present, and the
  // match model when its complexity is not 0.
  RingBuffer = std::make_unique<TRingBuffer>(RingExpOf(Flags));
  Ring = RingBuffer.get();
  MarkovModel = std::make_unique<TMarkovModel>(MarkovSizeOf(Flags), MarkovOrderOf(Flags), lud != 0, Hints);
  if (Flags.MatchComplex() != 0) {
    OwnMatchModel =
        std::make_unique<TMatchModel>(MatchSizeOf(Flags), Flags.MatchComplex() - 1, Flags.BypassMode() != 0, 63, Hints);
    MatchModel = OwnMatchModel.get();
  }
  // 10. The optional models join here, in this order, as they are built: text, sparse,
  // x86/x64, indirect, distance, record, DMC, XML, PPMd.
  if (Flags.TextMem() != 0) {
    OwnTextModel = std::make_unique<TTextModel>(Flags.TextMem() + 25 + 2 * lud, Flags.TextComplex() + 2 * lud);
    TextModel = static_cast<TTextModel*>(OwnTextModel.get());
  }
  if (Flags.SparseMem() != 0)
    Models.push_back(std::make_unique<TSparseModel>(Flags.SparseMem() + 23, Flags.SparseComplex() + 2 * lud));
  if (Flags.ExeMem() != 0) {
    OwnExeModel = std::make_unique<TExeModel>(Flags.ExeMem() + 25 + lud, Flags.ExeComplex() + 4 * lud);
    ExeModel = static_cast<TExeModel*>(OwnExeModel.get());
  }
  if (Flags.IndirectMem() != 0)
    Models.push_back(std::make_unique<TIndirectModel>(Flags.IndirectMem() + 23, Flags.IndirectComplex() + 2 * lud));
  if (Flags.DistanceMem() != 0) Models.push_back(std::make_unique<TDistanceModel>(Flags.DistanceMem() + 22, false));
  if (Flags.RecordMem() != 0) {
    auto record = std::make_unique<TRecordModel>(Flags.RecordMem() + 23, Flags.RecordComplex() + 2 * lud);
    RecordModel = record.get();
    Models.push_back(std::move(record));
  }
  if (Flags.DMCMem() != 0) Models.push_back(std::make_unique<TDMCModel>(Flags.DMCMem() + 22));
  if (Flags.XMLMem() != 0) {
    auto xml = std::make_unique<TXMLModel>(Flags.XMLMem() + 21, lud);
    XMLModel = xml.get();
    Models.push_back(std::move(xml));
  }
  if (Flags.PPMdMem() != 0) {
    auto ppmd = std::make_unique<TPPMdModel>(Flags.PPMdMem() + 5 + 2 * lud, Flags.PPMdOrder());
    PPMdModel = ppmd.get();
    Models.push_back(std::move(ppmd));
  }

  // 5. The main mixer, built last because its stride follows the models: its vectors are
  // as long as the inputs really added (the bias and every model's), not the 472 the
  // budget allows. The stride is layout, not format, and a short one keeps a small file's
  // set-up cheap. Debug builds check at every bit that the models add what they declare.
  uint32_t inputs = 1 + MarkovModel->InputCount();
  if (OwnMatchModel) inputs += OwnMatchModel->InputCount();
  for (const TModel* m : {static_cast<const TModel*>(ExeModel), static_cast<const TModel*>(TextModel)})
    if (m) inputs += m->InputCount();
  for (const auto& m : Models) inputs += m->InputCount();
  if (inputs > kNumInputs) throw std::logic_error("more mixer inputs than the budget allows");
  Mixer = std::make_unique<TMixer>(inputs, numContexts, MixerSets, adaptive, TMixerCounts::Exact);

  // 11. Dictionaries, in this order whatever the bit order of the record.
  TDictionaryFingerprint fingerprint;
  if (Flags.DicEnglish()) LoadDictionary("Dics/english", fingerprint);
  if (Flags.DicFrench()) LoadDictionary("Dics/french", fingerprint);
  if (Flags.DicSpanish()) LoadDictionary("Dics/spanish", fingerprint);
  if (Flags.DicPortuguese()) LoadDictionary("Dics/portuguese", fingerprint);
  if (Flags.DicGerman()) LoadDictionary("Dics/german", fingerprint);
  if (Flags.DicItalian()) LoadDictionary("Dics/italian", fingerprint);
  DictionaryFingerprint = fingerprint.Value();
}

TPredictor::~TPredictor() = default;

uint64_t TPredictor::MemoryNeeded(const TCompressionFlags& Flags) {
  // Follows the constructor step by step, with the same sizes.
  const uint32_t lud = Flags.Ludicrous();
  const uint32_t mc = Flags.MixerComplexity();
  const uint32_t mixerFlags = MixerFlagsOf(Flags);
  const uint32_t L = Flags.SSELevel();
  uint64_t bytes = sizeof(TPredictor);
  if (L >= 1) bytes += MixerMemoryNeeded(SSEInputsOf(L, mixerFlags), 256, 1);
  for (uint32_t i = 0; i < 9; ++i)
    if (const uint32_t states = APMStatesOf(L, mixerFlags, i)) bytes += TAPM_24::MemoryNeeded(states);
  bytes += TRingBuffer::MemoryNeeded(RingExpOf(Flags));
  bytes += TMarkovModel::MemoryNeeded(MarkovSizeOf(Flags), MarkovOrderOf(Flags), lud != 0);
  uint32_t inputs = 1 + TMarkovModel::InputsFor(MarkovOrderOf(Flags), lud != 0);
  if (Flags.MatchComplex() != 0) {
    bytes += TMatchModel::MemoryNeeded(MatchSizeOf(Flags), Flags.MatchComplex() - 1);
    inputs += TMatchModel::InputsFor(Flags.MatchComplex() - 1);
  }
  // The optional models' tables; their mixer inputs are counted at the budget's bound,
  // which overstates the main mixer by at most a few tens of MiB.
  bool optional = false;
  auto add = [&](bool on, uint64_t Bytes) {
    if (!on) return;
    bytes += Bytes;
    optional = true;
  };
  add(Flags.TextMem() != 0, TTextModel::MemoryNeeded(Flags.TextMem() + 25 + 2 * lud, Flags.TextComplex() + 2 * lud));
  add(Flags.SparseMem() != 0, TSparseModel::MemoryNeeded(Flags.SparseMem() + 23, Flags.SparseComplex() + 2 * lud));
  add(Flags.ExeMem() != 0, TExeModel::MemoryNeeded(Flags.ExeMem() + 25 + lud, Flags.ExeComplex() + 4 * lud));
  add(Flags.IndirectMem() != 0,
      TIndirectModel::MemoryNeeded(Flags.IndirectMem() + 23, Flags.IndirectComplex() + 2 * lud));
  add(Flags.DistanceMem() != 0, TDistanceModel::MemoryNeeded(Flags.DistanceMem() + 22, false));
  add(Flags.RecordMem() != 0, TRecordModel::MemoryNeeded(Flags.RecordMem() + 23, Flags.RecordComplex() + 2 * lud));
  add(Flags.DMCMem() != 0, TDMCModel::MemoryNeeded(Flags.DMCMem() + 22));
  add(Flags.XMLMem() != 0, TXMLModel::MemoryNeeded(Flags.XMLMem() + 21, lud));
  add(Flags.PPMdMem() != 0, TPPMdModel::MemoryNeeded(Flags.PPMdMem() + 5 + 2 * lud, Flags.PPMdOrder()));
  if (optional) inputs = kNumInputs;
  const uint32_t selected = SelectedSets(mc, mixerFlags);
  return bytes + MixerMemoryNeeded(inputs, MixerContextsOf(selected), static_cast<uint32_t>(std::popcount(selected)));
}

void TPredictor::TrainAPM1(const TWordList& Dic) {
  TAPM_24& apm = *APMs[1];
  for (const std::u16string& entry : Dic) {
    if (entry.size() < 2) continue;
    uint32_t prev = 32;
    for (char16_t ch : entry) {
      const uint32_t b = static_cast<uint32_t>(ch) & 0xFF;
      uint32_t c = 1;
      for (int k = 7; k >= 0; --k) {
        const uint32_t bit = (b >> k) & 1;
        apm.Train(prev * 256 + c, bit);
        c = 2 * c + bit;
      }
      prev = b;
    }
  }
}

void TPredictor::LoadDictionary(const char* base, TDictionaryFingerprint& Fingerprint) {
  const std::string dicName = std::string(base) + ".dic";
  const std::string dicPath = FindDictionaryFile(base, ".dic");
  if (dicPath.empty()) throw TError(TErrorKind::IO, "File not found: " + dicName);
  auto feed = [&](const TWordList& list) {
    MarkovModel->LoadDic(list);
    if (PPMdModel) PPMdModel->LoadDic(list);
    if (APMs[1]) TrainAPM1(list);
  };
  const TWordList dic = ReadWordList(dicPath, dicName);
  Fingerprint.Add(dicName, dic);
  feed(dic);
  const std::string expPath = FindDictionaryFile(base, ".exp");
  if (!expPath.empty()) {
    const std::string expName = std::string(base) + ".exp";
    const TWordList exp = ReadWordList(expPath, expName);
    Fingerprint.Add(expName, exp);
    feed(exp);
    feed(exp);
    if (APMs[1]) APMs[1]->FinishTraining();
  }
}

uint32_t TPredictor::RecordColumn() const {
  if (!RecordModel || RecordModel->Length() <= 2) return 0;
  return RecordModel->Status();
}

void TPredictor::SelectSet(uint32_t Set, uint32_t Ctx) {
  assert(Selected(Set));
  Mixer->SetContext(Ctx, kWeightSets[Set].Range);
}

uint32_t TPredictor::Predict() {
  TGlobalInfo& g = GlobalInfo;
  TMatchModel* mm = OwnMatchModel.get();

  // 1. Bypass: the match model alone decides the bits of a very long match; the last
  // mixed prediction is kept for the miss history.
  if (mm && (mm->Len > 4095 || mm->fBypass)) {
    mm->fBypass = true;
    mm->PredictBypass();
    return mm->fBypassPrediction;
  }

  // 2.-3. Inputs: a constant bias, the Markov model, then the match model, whose length
  // steers the contexts below.
  Mixer->AddStretched(1536);
  MarkovModel->Predict(*Mixer);
  uint32_t len = 0;
  if (mm) {
    mm->Predict(*Mixer);
    len = mm->Len;
  }

  // 4. Order estimate, 0..12: from a long match's length, else the Markov model's highest
  // live context.
  uint32_t order;
  if (len > 8)
    order = 9 + B(len >= 12) + B(len >= 16) + B(len >= 32);
  else
    order = MarkovModel->OrderEstimate();

  // 5. The x86/x64 model's inputs and its state value xs (state, bytes read, REX.W,
  // operand type); op12 marks operand type 12.
  uint32_t xs = 0;
  if (ExeModel) {
    ExeModel->Predict(*Mixer);
    xs = ExeModel->Status();
  }
  const uint32_t op12 = B((xs >> 7) == 12);
  // 6. Inputs of the text model, then of every listed model in list order.
  if (TextModel) TextModel->Predict(*Mixer);
  for (auto& m : Models) m->Predict(*Mixer);

  // 7. Main mixer contexts, one per selected weight set, in table order.
  const uint32_t b0 = g.c4 & 0xFF, b1 = (g.c4 >> 8) & 0xFF, b2 = (g.c4 >> 16) & 0xFF;
  SelectSet(kSetOrder, order * 64 + (b0 >> 5) + 8 * (4 * B(g.BitCount == 0) + 2 * B(b0 == b1) + B(g.BitCount > 5)));
  if (Selected(kSetMatchC0)) {
    SelectSet(kSetMatchC0, 256 * (2 * B(len > 5) + op12) + g.c0);
    SelectSet(kSetLastByte, b0 + 256 * g.BitCount);
  }
  if (Selected(kSetSecondByte)) {
    SelectSet(kSetSecondByte, b1 + 256 * order);
    SelectSet(kSetThirdByte, b2 + 256 * std::min<uint32_t>(ILog2(len), 3) + 1024 * B(b1 == b0));
  }
  if (Selected(kSetText)) {
    SelectSet(kSetText, (g.lowerText & 31) + 32 * B(g.BitCount == 2) + 64 * B(b0 == 32) + 128 * order);
    SelectSet(kSetExeState, (xs & 127) + 128 * op12 + 256 * g.BitCount);
  }
  if (Selected(kSetExeInsane)) SelectSet(kSetExeInsane, 2 * xs + B((g.c0 & ((1u << g.BitCount) - 1)) == 0));
  if (Selected(kSetRecord)) SelectSet(kSetRecord, 32 * g.BitCount + RecordColumn());
  if (Selected(kSetXML)) SelectSet(kSetXML, XMLModel->Status() + (b0 & 0xF8));
  if (Selected(kSetLast)) SelectSet(kSetLast, 0);

  // 8. The main mixer's probability.
  g.Prediction = Mixer->Predict(0);

  // 9. Refinement: APMs refine the mixed probability in several contexts, and a final
  // mixer weighs their votes, choosing its weights by how often recent bits were missed.
  if (SSEMixer) {
    const uint32_t pr = g.Prediction, c0 = g.c0, md = g.Misses.Data;
    uint32_t total = 0, count = 0;
    auto tally = [&](uint32_t p) {
      total += 1;
      if ((pr < 2047 && p < pr) || (pr > 2047 && p > pr)) count += 1;
    };
    auto add = [&](uint32_t p) { SSEMixer->AddStretched(Stretch(p)); };

    const uint32_t p1 = APMs[0]->Refine(pr, 256 * (md & 255) + c0);
    const uint32_t p2 = APMs[1]->Refine(p1, 256 * b0 + c0);
    const uint32_t h = c0 + 256 * B(order > 8);
    const uint32_t p3 = APMs[2]->Refine(
        pr, ((h * 12345791u) ^ ((g.c4 & 0xFFFF) * 23457891u) ^ ((g.Text & 12) * 30005491u) ^ 0xFF582647u) & 0xFFFF);
    add(p1), add(p2), add(p3);
    tally(p1), tally(p2), tally(p3);
    uint32_t avg = 0;
    if (APMs[3]) {
      const uint32_t p4 = APMs[3]->Refine(
          (3 * p2 + p3 + 2) / 4,
          ((2 * c0) ^ (b0 * 12345791u ^ b1 * 23457891u ^ b2 * 30005491u ^ ((g.Text >> 3) & 7) * 11000249u)) & 0xFFFF);
      add(p4);
      avg = (p1 + p2 + p3 + p4 + 2) / 4;
      const uint32_t p5 = APMs[4]->Refine(pr, 256 * (g.c4 >> 24) + c0);
      add(p5);
      tally(p4), tally(p5);
      if (APMs[5]) {
        if (MixerFlags & 2) {
          const uint32_t p8 = APMs[8]->Refine(pr, (b0 & 0xC0) + 32 * B(g.BitCount == 0) + RecordColumn());
          add(p8);
        }
        const uint32_t p6 =
            APMs[5]->Refine(avg, 256 * c0 + (g.Text & 63) + 128 * B(order > 7) + 64 * B((md & 0xFFFF) == 0));
        const uint32_t p7 = APMs[6]->Refine(pr, 256 * b1 + 128 * B(len > 5) + (c0 & 127));
        tally(p6), tally(p7);
        uint32_t q = (pr + p5 + p6 + p7 + 2) / 4;
        q = (q + avg + 1) / 2;
        g.Prediction = APMs[7]->Refine(q, 32768 * op12 + 256 * (xs & 127) + c0);
        add(p6), add(p7), add(g.Prediction);
      }
    }
    const uint32_t s =
        4 * B(std::popcount(md >> 8) < std::popcount(md & 255)) + 2 * B(2 * count > total) + B((md & 255) == 0);
    SSEMixer->SetContext(s + 8 * ILog2(2 * std::popcount(md) + std::popcount(g.Misses.Data2)), 256);
    g.Prediction = SSEMixer->Predict(0);
  }
  return g.Prediction;
}

void TPredictor::Update(uint32_t Bit) {
  TGlobalInfo& g = GlobalInfo;
  // 1. Advance the shared state with the bit before anything learns it.
  AdvanceGlobalInfo(g, Bit, RingBuffer.get());

  TMatchModel* mm = OwnMatchModel.get();
  if (mm && mm->fBypass) {
    // 2. While bypassing only the match model learns.
    mm->Update(g, *RingBuffer);
  } else {
    // 3. Mixers, then APMs in index order, train with the bit.
    Mixer->Update(Bit);
    if (SSEMixer) SSEMixer->Update(Bit);
    for (auto& apm : APMs)
      if (apm) apm->Update(Bit, 255);
    // 4. Models learn: Markov, match, x86/x64, text, then the listed ones in list order.
    MarkovModel->Update(g, *RingBuffer);
    if (mm) mm->Update(g, *RingBuffer);
    if (ExeModel) ExeModel->Update(g, *RingBuffer);
    if (TextModel) TextModel->Update(g, *RingBuffer);
    for (auto& m : Models) m->Update(g, *RingBuffer);
  }
  // 6. Close a completed byte after every model has seen it.
  FinishByte(g);
}

std::unique_ptr<TPredictorBase> CreatePredictor(const TCompressionFlags& Flags, const TAllocHints& Hints) {
  return std::make_unique<TPredictor>(Flags, Hints);
}

}  // namespace tavo
