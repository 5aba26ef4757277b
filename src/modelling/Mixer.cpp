// SPDX-License-Identifier: MIT
#include "modelling/Mixer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "modelling/Kernels.h"

namespace tavo {

namespace {

template <typename T>
T* ZeroedArray(size_t Count) {
  void* p = std::calloc(Count, sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

template <typename T>
T* Align16(T* p) {
  return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
}

}  // namespace

TMixer::TMixer(uint32_t NumInputs, uint32_t NumContexts, uint32_t Sets, bool Adaptive)
    : nInputs((NumInputs + 7u) & ~7u),
      nContexts(std::max(NumContexts, 1u)),
      nSets(std::max(Sets, 1u)),
      fAdaptive(Adaptive) {
  try {
    if (fAdaptive) Info = ZeroedArray<TMixerErrorInfo>(nSets);
    Rates = ZeroedArray<int32_t>(nSets);
    Inputs = ZeroedArray<int16_t>(size_t{nInputs} + kSpare);
    Weights = ZeroedArray<int16_t>(size_t{nInputs} * nContexts + kSpare);
    Contexts = ZeroedArray<uint32_t>(nSets);
    Predictions = ZeroedArray<uint16_t>(nSets);
    pInputs = Align16(Inputs);
    pWeights = Align16(Weights);
    Reset();
    std::fill_n(Predictions, nSets, uint16_t{2047});
    if (nSets > 1) InternalMixer = new TMixer(nSets, 2, 1, fAdaptive);
  } catch (...) {
    Release();
    throw;
  }
}

TMixer::~TMixer() { Release(); }

void TMixer::Release() {
  delete InternalMixer;
  InternalMixer = nullptr;
  std::free(Info);
  std::free(Rates);
  std::free(Inputs);
  std::free(Weights);
  std::free(Contexts);
  std::free(Predictions);
  Info = nullptr;
  Rates = nullptr;
  Inputs = Weights = pInputs = pWeights = nullptr;
  Contexts = nullptr;
  Predictions = nullptr;
}

void TMixer::Reset() {
  std::fill_n(Weights, size_t{nInputs} * nContexts + kSpare, int16_t{128});
  std::fill_n(Rates, nSets, 7);
  if (fAdaptive) std::fill_n(Info, nSets, TMixerErrorInfo{});
  if (InternalMixer) InternalMixer->Reset();
}

inline uint32_t TMixer::SetOutput(uint32_t Vector) const {
  assert(Vector < nContexts);
  const int32_t dot = DotProduct(pInputs, pWeights + size_t{Vector} * nInputs, InputIndex);
  return Squash(dot / 256);
}

uint32_t TMixer::Predict(uint32_t Ctx) {
  while (InputIndex & 7u) pInputs[InputIndex++] = 0;
  if (!InternalMixer) {
    const uint32_t p = SetOutput(Contexts[0]);
    Predictions[0] = static_cast<uint16_t>(p);
    return p;
  }
  assert(Ctx < 2);
  for (uint32_t i = 0; i < SetIndex; ++i) {
    Predictions[i] = static_cast<uint16_t>(SetOutput(Contexts[i]));
    InternalMixer->Add(Predictions[i]);
  }
  InternalMixer->SetContext(Ctx, 0);
  return InternalMixer->Predict(0);
}

void TMixer::Update(uint32_t Bit) {
  if (InternalMixer) InternalMixer->Update(Bit);
  for (uint32_t i = 0; i < SetIndex; ++i) {
    const int32_t err = static_cast<int32_t>(Bit << 12) - Predictions[i];
    if (err != 0) TrainWeights(pInputs, pWeights + size_t{Contexts[i]} * nInputs, InputIndex, err * Rates[i]);
    if (fAdaptive) AdaptRate(i, err);
  }
  CtxOffset = 0;
  SetIndex = 0;
  InputIndex = 0;
}

// The rate steps down (never below 1) after 2048 updates of small, steadily shrinking
// errors, and jumps back to 7 as soon as recent errors grow.
void TMixer::AdaptRate(uint32_t Set, int32_t Err) {
  TMixerErrorInfo& e = Info[Set];
  const uint32_t dropped = e.LogErrors2 >> 28;
  e.SquareSum -= dropped * dropped;
  e.LogErrors2 = (e.LogErrors2 << 4) + (e.LogErrors >> 28);
  const uint32_t l = std::min(ILog2(static_cast<uint32_t>(Err < 0 ? -Err : Err)), 15u);
  e.LogErrors = (e.LogErrors << 4) + l;
  e.SquareSum += l * l;
  e.Collected = std::min(e.Collected + 1, 2048u);
  e.Mask = (e.Mask << 1) + (l <= ((e.LogErrors >> 4) & 15u) ? 1u : 0u);
  if (e.Collected >= 64 && (e.SquareSum > 1700 || (e.Mask & 255u) == 0)) {
    Rates[Set] = 7;
    e = TMixerErrorInfo{};
  } else if (e.Collected == 2048 && e.SquareSum >= 56 && e.SquareSum <= 144 && PopCount(e.Mask) >= 25 &&
             (e.Mask & 255u) == 255u) {
    Rates[Set] = std::max(Rates[Set] - 1, 1);
    e = TMixerErrorInfo{};
  }
}

}  // namespace tavo
