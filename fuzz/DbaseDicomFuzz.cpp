// SPDX-License-Identifier: MIT
// Compresses arbitrary bytes with the dBASE and DICOM parsers on and restores them: the
// round trip must give the same bytes back, and both directions must hand their parsers
// the same bytes, make the same reports and code the same blocks.
// The predictor is a small one whose order-1 context includes the record length in use,
// mixed with the record model itself, which learns every byte the predictor codes (its
// own length detection included): a length switched at different positions in the two
// directions codes the following bytes differently and fails the round trip. The record
// model's tables are its smallest.
// The first input byte chooses the parts: bit 0 the record model (and so the dBASE
// parser), bit 1 the image models with the raw slot (the DICOM parser; a stand-in model
// codes raw blocks). The rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filter/FilterParts.h"
#include "modelling/GlobalInfo.h"
#include "modelling/Mixer.h"
#include "models/RecordModel.h"
#include "support/ParseTrace.h"

namespace {

class TLengthPredictor final : public tavo::TPredictorBase {
 public:
  explicit TLengthPredictor(bool Record) : fCounters(1u << 16, 1u << 15), fRing(16) {
    Ring = &fRing;
    if (Record) {
      fRecord = std::make_unique<tavo::TRecordModel>(16, 0);
      RecordModel = fRecord.get();
      fMixer = std::make_unique<tavo::TMixer>((fRecord->InputCount() + 7) / 8 * 8, 64, 8, false);
    }
  }
  uint32_t Predict() override {
    fSlot = ((fC1 ^ (fRecord ? fRecord->Length() * 37 : 0)) & 255) << 8 | fC0;
    uint32_t p = fCounters[fSlot] >> 4;
    if (fRecord) {
      fRecord->Predict(*fMixer);
      fMixer->SetContext(fRecord->Status(), 32);
      p = (p + fMixer->Predict()) / 2;
    }
    fInfo.Prediction = p;
    return p;
  }
  void Update(uint32_t Bit) override {
    uint16_t& p = fCounters[fSlot];
    if (Bit)
      p += (65535 - p) >> 4;
    else
      p -= p >> 4;
    fC0 = fC0 << 1 | Bit;
    if (fC0 >= 256) {
      fC1 = fC0 & 255;
      fC0 = 1;
    }
    tavo::AdvanceGlobalInfo(fInfo, Bit, &fRing);  // the completed byte goes to the ring
    if (fRecord) {
      fMixer->Update(Bit);
      fRecord->Update(fInfo, fRing);
    }
    tavo::FinishByte(fInfo);
  }

 private:
  std::vector<uint16_t> fCounters;
  uint32_t fC0 = 1, fC1 = 0, fSlot = 0;
  tavo::TRingBuffer fRing;
  tavo::TGlobalInfo fInfo;
  std::unique_ptr<tavo::TRecordModel> fRecord;
  std::unique_ptr<tavo::TMixer> fMixer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t choice = Data[0];
  const std::vector<uint8_t> input(Data + 1, Data + Size);
  tavo::TCompressionFlags flags;
  if (choice & 1) flags.SetRecordMem(1);
  if (choice & 2) {
    flags.SetImageMem(1);
    flags.SetRAWMem(1);
  }
  const tavo::TFilterPartsFactory parts = [](const tavo::TCompressionFlags& Flags, tavo::TIOMode Mode,
                                             tavo::TFilterPartsScope Scope) {
    tavo::TFilterParts p = tavo::BuildFilterParts(Flags, Mode, Scope);
    auto& slot = p.Slot(tavo::TBlockModel::RAW);
    if (Scope == tavo::TFilterPartsScope::All && Flags.RAWMem() != 0 && !slot.Model)
      slot.Model = std::make_unique<tavo::test::TFakeModel>(std::make_shared<tavo::test::TFakeModelStats>());
    return p;
  };
  const tavo::TPredictorFactory predictor = [](const tavo::TCompressionFlags& Flags) {
    return std::unique_ptr<tavo::TPredictorBase>(std::make_unique<TLengthPredictor>(Flags.RecordMem() != 0));
  };
  const tavo::test::TFilterRun run = tavo::test::RunThroughFilter(input, flags, parts, predictor);
  const std::string difference = tavo::test::InStepDifference(run, input);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
