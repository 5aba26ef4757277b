// SPDX-License-Identifier: MIT
#include "models/PPMdModel.h"

#include <algorithm>

#include "core/Error.h"
#include "modelling/Mixer.h"

namespace tavo {

namespace {

constexpr uint32_t kScale = 4096;

// The engine's chance of a 1, kept inside 1..4095 whatever it returns: Stretch and the
// maps are only defined there.
uint32_t EngineP1(const TPPMdEngine& E) { return std::clamp<uint32_t>(kScale - E.Predict(kScale), 1, kScale - 1); }

uint64_t EngineBytes(uint32_t Size) { return uint64_t{1} << (Size + 20); }

}  // namespace

TPPMdModel::TPPMdModel(uint32_t Size, uint32_t Order) {
  Require(Size <= 11 && Order <= 3, TErrorKind::Internal, "PPMd model options out of range");
  Instance = TPPMdEngine::Alloc();
  // An engine without its memory must end the job, not code with a model that is not there.
  Require(Instance != nullptr && Instance->Init(2 * Order + 12, EngineBytes(Size), 1), TErrorKind::Memory,
          "The PPMd model cannot get its memory");
}

TPPMdModel::~TPPMdModel() {
  if (Instance) Instance->Quit();
}

uint64_t TPPMdModel::MemoryNeeded(uint32_t Size, uint32_t /*Order*/) {
  return TPPMdEngine::MemoryNeeded(EngineBytes(Size)) + uint64_t{256 + 65536} * 24 * sizeof(uint32_t);
}

void TPPMdModel::Predict(TMixer& Mixer) {
  const uint32_t p1 = EngineP1(*Instance);
  Mixer.Add(p1);
  Mixer.Add(APM.Refine(p1, Ctx & 0xFF));
  Mixer.Add(APM2.Refine(p1, Ctx & 0xFFFF));
}

void TPPMdModel::Update(const TGlobalInfo& Info, TRingBuffer& /*Ring*/) {
  Instance->SetBit(Info.Bit);
  APM.Update(Info.Bit, 255);
  APM2.Update(Info.Bit, 255);
  if (Info.BitCount == 8) {
    const uint32_t c = Info.c0 & 0xFF;
    Ctx = (((Ctx >> 8) * 15952u + (c & 0xDF)) * 256u) + c;
  } else {
    Ctx = (Ctx & 0xFFFFFF00u) + Info.c0;
  }
}

void TPPMdModel::LoadDic(const TWordList& Dic) {
  auto feed = [&](uint32_t byte) {
    for (int k = 7; k >= 0; --k) {
      Instance->Predict(kScale);
      Instance->SetBit((byte >> k) & 1);
    }
  };
  for (const std::u16string& entry : Dic) {
    if (entry.size() < 2) continue;
    feed(32);
    for (char16_t ch : entry) feed(static_cast<uint32_t>(ch) & 0xFF);
  }
}

}  // namespace tavo
