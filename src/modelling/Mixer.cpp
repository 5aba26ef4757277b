// SPDX-License-Identifier: MIT
#include "modelling/Mixer.h"

#include <algorithm>
#include <cassert>

namespace tavo {

// nInputs rounds NumInputs up to a multiple of 8 (13 gives 16) so the 8-lane kernels never need a
// partial step; with several sets, an internal mixer takes one input per set and picks between 2
// weight vectors.
TMixer::TMixer(uint32_t NumInputs, uint32_t NumContexts, uint32_t Sets, bool Adaptive, TMixerCounts Counts)
    : nInputs((NumInputs + 7u) & ~7u),
      nContexts(std::max(NumContexts, 1u)),
      nSets(std::max(Sets, 1u)),
      fAdaptive(Adaptive),
      fKernels(&SelectedKernels()),
      fCounts(Counts),
      fDeclaredInputs(NumInputs),
      fInfo(Adaptive ? nSets : 0),
      fRates(nSets),
      fInputs(nInputs),
      fWeights(size_t{nInputs} * nContexts),
      fContexts(nSets),
      fPredictions(nSets) {
  // The buffers start zeroed, so weights and rates get their start values here.
  Reset();
  // 2047 is the midpoint of the 12-bit range, standing as each set's prediction until the first
  // Predict.
  std::fill_n(fPredictions.Data(), nSets, uint16_t{2047});
  if (nSets > 1) fInternalMixer = std::make_unique<TMixer>(nSets, 2, 1, fAdaptive, fCounts);
}

void TMixer::Reset() {
  std::fill_n(fWeights.Data(), size_t{nInputs} * nContexts, int16_t{128});
  std::fill_n(fRates.Data(), nSets, 7);
  if (fAdaptive) std::fill_n(fInfo.Data(), nSets, TMixerErrorInfo{});
  if (fInternalMixer) fInternalMixer->Reset();
}

void TMixer::CheckCounts() const {
  if (fCounts != TMixerCounts::Exact) return;
  assert(fInputIndex == fDeclaredInputs && "the inputs of this bit differ from the count the models declared");
  assert(fSetIndex == nSets && "this bit selected another number of weight sets than the mixer has");
}

inline uint32_t TMixer::SetOutput(uint32_t Vector) const {
  assert(Vector < nContexts);
  const int32_t dot = fKernels->DotProduct(fInputs.Data(), fWeights.Data() + size_t{Vector} * nInputs, fInputIndex);
  return Squash(dot / 256);
}

uint32_t TMixer::Predict(uint32_t Ctx) {
#ifndef NDEBUG
  CheckCounts();
#endif
  while (fInputIndex & 7u) fInputs[fInputIndex++] = 0;
  if (!fInternalMixer) {
    const uint32_t p = SetOutput(fContexts[0]);
    fPredictions[0] = static_cast<uint16_t>(p);
    return p;
  }
  assert(Ctx < 2);
  // Only the sets selected for this bit are mixed; an AtMost mixer may have fewer than nSets.
  for (uint32_t i = 0; i < fSetIndex; ++i) {
    fPredictions[i] = static_cast<uint16_t>(SetOutput(fContexts[i]));
    fInternalMixer->Add(fPredictions[i]);
  }
  fInternalMixer->SetContext(Ctx, 2);
  return fInternalMixer->Predict(0);
}

void TMixer::Update(uint32_t Bit) {
  // The internal mixer trains on the predictions Predict added to it, before this mixer's counters
  // are cleared.
  if (fInternalMixer) fInternalMixer->Update(Bit);
  for (uint32_t i = 0; i < fSetIndex; ++i) {
    // The target is 4096 for a 1 and 0 for a 0: bit 1 predicted at 3000 gives an error of 1096.
    const int32_t err = static_cast<int32_t>(Bit << 12) - fPredictions[i];
    if (err != 0)
      fKernels->TrainWeights(fInputs.Data(), fWeights.Data() + size_t{fContexts[i]} * nInputs, fInputIndex,
                             err * fRates[i]);
    // Rates adapt even on a zero error.
    if (fAdaptive) AdaptRate(i, err);
  }
  // Clearing these readies the next bit, so every Predict needs its Update.
  fCtxOffset = 0;
  fSetIndex = 0;
  fInputIndex = 0;
}

// The rate steps down (never below 1) after 2048 updates of small, steadily shrinking
// errors, and jumps back to 7 as soon as recent errors grow.
void TMixer::AdaptRate(uint32_t Set, int32_t Err) {
  TMixerErrorInfo& e = fInfo[Set];
  const uint32_t dropped = e.LogErrors2 >> 28;
  e.SquareSum -= dropped * dropped;
  e.LogErrors2 = (e.LogErrors2 << 4) + (e.LogErrors >> 28);
  // Log-error capped to 4 bits: an error of 1096 gives 10.
  const uint32_t l = std::min(ILog2(static_cast<uint32_t>(Err < 0 ? -Err : Err)), 15u);
  e.LogErrors = (e.LogErrors << 4) + l;
  e.SquareSum += l * l;
  e.Collected = std::min(e.Collected + 1, 2048u);
  // Bit 1 when this log-error is at most the previous one, now in the second nibble.
  e.Mask = (e.Mask << 1) + (l <= ((e.LogErrors >> 4) & 15u) ? 1u : 0u);
  if (e.Collected >= 64 && (e.SquareSum > 1700 || (e.Mask & 255u) == 0)) {
    fRates[Set] = 7;
    e = TMixerErrorInfo{};
  } else if (e.Collected == 2048 && e.SquareSum >= 56 && e.SquareSum <= 144 && PopCount(e.Mask) >= 25 &&
             (e.Mask & 255u) == 255u) {
    fRates[Set] = std::max(fRates[Set] - 1, 1);
    e = TMixerErrorInfo{};
  }
}

}  // namespace tavo
