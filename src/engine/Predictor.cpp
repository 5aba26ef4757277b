// SPDX-License-Identifier: MIT
#include "engine/Predictor.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "core/Error.h"
#include "engine/Dictionary.h"
#include "modelling/Numeric.h"
#include "modelling/StateTable.h"

namespace tavo {

namespace {

// The most inputs all models together may add per bit.
constexpr uint32_t kNumInputs = 472;

inline uint32_t B(bool v) { return v ? 1u : 0u; }

}  // namespace

std::string TPredictor::UnsupportedOptions(const TCompressionFlags& f) {
  // A record that selects a model this version lacks must not produce a file that a
  // later version would decode differently, so it is refused in both directions.
  std::string missing;
  auto need = [&](bool selected, const char* what) {
    if (!selected) return;
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  need(f.TextMem() != 0, "text model");
  need(f.SparseMem() != 0, "sparse model");
  need(f.ExeMem() != 0, "x86/x64 model");
  need(f.ImageMem() != 0, "image models");
  need(f.IndirectMem() != 0, "indirect model");
  need(f.DistanceMem() != 0, "distance model");
  need(f.RecordMem() != 0, "record model");
  need(f.DMCMem() != 0, "DMC model");
  need(f.AudioMem() != 0, "audio model");
  need(f.GIFMem() != 0, "GIF model");
  need(f.JPEGMem() != 0, "JPEG model");
  need(f.XMLMem() != 0, "XML model");
  need(f.RAWMem() != 0, "RAW models");
  need(f.RGBTransform() != 0, "colour-space transform");
  need(f.Delta() != 0, "delta coding");
  need(f.EXE() != 0, "x86/x64 transform");
  need(f.PPMdMem() != 0, "PPMd model");
  return missing;
}

TPredictor::TPredictor(const TCompressionFlags& Flags) {
  const std::string missing = UnsupportedOptions(Flags);
  if (!missing.empty())
    throw TError(TErrorKind::Unsupported, "This version of TAVO cannot use these options: " + missing);

  InitTables();
  const uint32_t lud = Flags.Ludicrous();
  const bool xmlOn = Flags.XMLMem() != 0, recordOn = Flags.RecordMem() != 0;
  const bool exeInsane = Flags.ExeMem() != 0 && Flags.ExeComplex() == 3;

  // 1. GlobalInfo starts as its declaration says, with full miss histories.
  GlobalInfo.Misses.Data = GlobalInfo.Misses.Data2 = 0xFFFFFFFFu;

  // 2.-4. Mixer layout.
  const uint32_t mc = Flags.MixerComplexity();
  MixingComplexity = mc;
  MixerFlags = (lud << 31) + 4 * B(lud && xmlOn) + 2 * B(lud && recordOn) + B(exeInsane);
  MixerSets = 1 + 2 * mc + B(mc == 3) + static_cast<uint32_t>(std::popcount(MixerFlags & 7));
  const uint32_t numContexts = 832 + (mc >= 1 ? 3072 : 0) + (mc >= 2 ? 5376 : 0) + (mc >= 3 ? 3713 : 0) +
                               ((MixerFlags & 1) ? 8192 : 0) + ((MixerFlags & 2) ? 256 : 0) +
                               ((MixerFlags & 4) ? 256 : 0);
  const bool adaptive = Flags.AdaptiveRate() != 0;

  // 6. Refinement stage.
  const uint32_t L = Flags.SSELevel();
  if (L >= 1) {
    SSEMixer = std::make_unique<TMixer>(8 + B(L == 3 && (MixerFlags & 2)), 256, 1, adaptive);
    for (int i = 0; i <= 2; ++i) APMs[i] = std::make_unique<TAPM_24>(65536);
  }
  if (L >= 2)
    for (int i = 3; i <= 4; ++i) APMs[i] = std::make_unique<TAPM_24>(65536);
  if (L == 3) {
    for (int i = 5; i <= 7; ++i) APMs[i] = std::make_unique<TAPM_24>(65536);
    if (MixerFlags & 2) APMs[8] = std::make_unique<TAPM_24>(256);
  }

  // 7.-9. History and the always-present models.
  RingBuffer = std::make_unique<TRingBuffer>(24 + Flags.RingBuffer());
  Ring = RingBuffer.get();
  MarkovModel = std::make_unique<TMarkovModel>(Flags.MarkovMem() + 27 + lud, Flags.MarkovOrder() + 6 + lud, lud != 0);
  if (Flags.MatchComplex() != 0) {
    OwnMatchModel =
        std::make_unique<TMatchModel>(Flags.MatchMem() + 24, Flags.MatchComplex() - 1, Flags.BypassMode() != 0, 63);
    MatchModel = OwnMatchModel.get();
  }
  // 10. The optional models join here, in this order, as they are built: text, sparse,
  // x86/x64, indirect, distance, record, DMC, XML, PPMd.

  // The mixer's weight vectors are as long as the inputs really added (the bias and
  // every model's), not the 472 the budget allows: the stride is layout, not format, and
  // a short stride keeps a small file's set-up cheap.
  uint32_t inputs = 1 + MarkovModel->InputCount();
  if (OwnMatchModel) inputs += OwnMatchModel->InputCount();
  for (const TModel* m : {static_cast<const TModel*>(ExeModel), static_cast<const TModel*>(TextModel)})
    if (m) inputs += m->InputCount();
  for (const auto& m : Models) inputs += m->InputCount();
  if (inputs > kNumInputs) throw std::logic_error("more mixer inputs than the budget allows");
  Mixer = std::make_unique<TMixer>(inputs, numContexts, MixerSets, adaptive);

  // 11. Dictionaries, in this order whatever the bit order.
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
  const TRecordModel* r = static_cast<const TRecordModel*>(RecordModel);
  if (!r || r->rLength[0] <= 2) return 0;
  if (r->rLength[0] <= 32) return r->col;
  return std::min<uint32_t>(31, static_cast<uint32_t>((uint64_t{32} * r->col) / r->rLength[0]));
}

uint32_t TPredictor::Predict() {
  TGlobalInfo& g = GlobalInfo;
  TMatchModel* mm = OwnMatchModel.get();

  // 1. Bypass: the match model alone decides the bits of a very long match.
  if (mm && (mm->Len > 4095 || mm->fBypass)) {
    mm->fBypass = true;
    mm->PredictBypass();
    return mm->fBypassPrediction;
  }

  // 2.-3.
  Mixer->AddStretched(1536);
  MarkovModel->Predict(*Mixer);
  uint32_t len = 0;
  if (mm) {
    mm->Predict(*Mixer);
    len = mm->Len;
  }

  // 4. Order estimate, 0..12.
  uint32_t order;
  if (len > 8)
    order = 9 + B(len >= 12) + B(len >= 16) + B(len >= 32);
  else
    order = MarkovModel->OrderEstimate();

  // 5.-6.
  uint32_t xs = 0;
  if (ExeModel) {
    ExeModel->Predict(*Mixer);
    xs = ExeModel->state + 16 * ExeModel->bytesRead + 64 * ((ExeModel->REX >> 3) & 1) + 128 * ExeModel->OpType;
  }
  const uint32_t op12 = B((xs >> 7) == 12);
  if (TextModel) TextModel->Predict(*Mixer);
  for (auto& m : Models) m->Predict(*Mixer);

  // 7. Main mixer contexts.
  const uint32_t b0 = g.c4 & 0xFF, b1 = (g.c4 >> 8) & 0xFF, b2 = (g.c4 >> 16) & 0xFF;
  const uint32_t mc = MixingComplexity;
  Mixer->SetContext(order * 64 + (b0 >> 5) + 8 * (4 * B(g.BitCount == 0) + 2 * B(b0 == b1) + B(g.BitCount > 5)), 832);
  if (mc >= 1) {
    Mixer->SetContext(256 * (2 * B(len > 5) + op12) + g.c0, 1024);
    Mixer->SetContext(b0 + 256 * g.BitCount, 2048);
  }
  if (mc >= 2) {
    Mixer->SetContext(b1 + 256 * order, 3328);
    Mixer->SetContext(b2 + 256 * std::min<uint32_t>(ILog2(len), 3) + 1024 * B(b1 == b0), 2048);
  }
  if (mc == 3) {
    Mixer->SetContext((g.lowerText & 31) + 32 * B(g.BitCount == 2) + 64 * B(b0 == 32) + 128 * order, 1664);
    Mixer->SetContext((xs & 127) + 128 * op12 + 256 * g.BitCount, 2048);
  }
  if (MixerFlags & 1) Mixer->SetContext(2 * xs + B((g.c0 & ((1u << g.BitCount) - 1)) == 0), 8192);
  if (MixerFlags & 2) Mixer->SetContext(32 * g.BitCount + RecordColumn(), 256);
  if (MixerFlags & 4) Mixer->SetContext(XMLModel->State + (b0 & 0xF8), 256);
  if (mc == 3) Mixer->SetContext(0, 1);

  // 8.
  g.Prediction = Mixer->Predict(0);

  // 9. Refinement.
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
    SSEMixer->SetContext(s + 8 * ILog2(2 * std::popcount(md) + std::popcount(g.Misses.Data2)), 0);
    g.Prediction = SSEMixer->Predict(0);
  }
  return g.Prediction;
}

void TPredictor::Update(uint32_t Bit) {
  TGlobalInfo& g = GlobalInfo;
  // 1. Advance the shared state.
  const uint32_t miss = B((g.Prediction >> 11) != Bit);
  g.Bit = Bit;
  g.Misses.Data2 = g.Misses.Data2 * 2 + (g.Misses.Data >> 31);
  g.Misses.Data = g.Misses.Data * 2 + miss;
  g.Misses.State = NextState(g.Misses.State, miss);
  g.c0 = (g.c0 * 2 + Bit) & 255;
  g.BitCount += 1;
  if (g.BitCount == 1) {
    g.Ascii.Data = g.Ascii.Data * 2 + Bit;
    g.Ascii.State = NextState(g.Ascii.State, Bit);
  } else if (g.BitCount == 8) {
    const uint32_t c = g.c0;
    RingBuffer->Add(static_cast<uint8_t>(c));
    g.c8 = g.c8 * 256 + (g.c4 >> 24);
    g.c4 = g.c4 * 256 + c;
    g.PosOf[c] = g.Position;
    g.Position += 1;
    const uint32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    g.Text = g.Text * 2 + B(c >= 'a' && c <= 'z');
    g.lowerText = g.lowerText * 2 + B(lower >= 'a' && lower <= 'z');
  }

  TMatchModel* mm = OwnMatchModel.get();
  if (mm && mm->fBypass) {
    // 2. While bypassing only the match model learns.
    mm->Update(g, *RingBuffer);
  } else {
    // 3.-4.
    Mixer->Update(Bit);
    if (SSEMixer) SSEMixer->Update(Bit);
    for (auto& apm : APMs)
      if (apm) apm->Update(Bit, 255);
    MarkovModel->Update(g, *RingBuffer);
    if (mm) mm->Update(g, *RingBuffer);
    if (ExeModel) ExeModel->Update(g, *RingBuffer);
    if (TextModel) TextModel->Update(g, *RingBuffer);
    for (auto& m : Models) m->Update(g, *RingBuffer);
  }
  // 6.
  if (g.BitCount == 8) {
    g.c0 = 1;
    g.BitCount = 0;
  }
}

std::unique_ptr<TPredictorBase> CreatePredictor(const TCompressionFlags& Flags) {
  return std::make_unique<TPredictor>(Flags);
}

}  // namespace tavo
