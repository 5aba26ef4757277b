// SPDX-License-Identifier: MIT
#include "modelling/APM.h"

namespace tavo {

namespace {

// Point r sits at the middle of the r-th of 24 equal steps of the stretch domain and
// starts on the identity curve.
struct TStartCurve {
  uint32_t P[24];
  TStartCurve() {
    for (int32_t r = 0; r < 24; ++r) {
      const int32_t a = ((2 * r + 1) * 4096) / 48 - 2048;
      P[r] = Squash(a) << 20;
    }
  }
};

const TStartCurve& StartCurve() {
  static const TStartCurve curve;
  return curve;
}

}  // namespace

TAPM_24::TAPM_24(uint32_t States) : TCellTable(States * 24), fRowReady((States + 63) / 64, 0) { Reset(); }

void TAPM_24::Reset() {
  // Every row starts as the same curve with a count of 6, written when first used.
  std::fill(fRowReady.begin(), fRowReady.end(), 0);
  fStartCount = 6;
}

void TAPM_24::InitRow(uint32_t State) {
  const TStartCurve& curve = StartCurve();
  uint32_t* row = Map + State * 24;
  for (uint32_t r = 0; r < 24; ++r) row[r] = curve.P[r] + fStartCount;
  fRowReady[State >> 6] |= uint64_t{1} << (State & 63);
}

uint32_t TAPM_24::Cell(uint32_t i) const {
  const uint32_t s = i / 24;
  if (fRowReady[s >> 6] >> (s & 63) & 1) return Map[i];
  return StartCurve().P[i % 24] + fStartCount;
}

void TAPM_24::Train(uint32_t State, uint32_t Bit) {
  EnsureRow(State);
  uint32_t* half = Map + State * 24 + Bit * 12;
  for (uint32_t k = 0; k < 12; ++k) half[k] = cell::Update(half[k], Bit, 255, cell::kMaxP22, RateTable4);
}

void TAPM_24::FinishTraining() {
  const uint32_t rows = Size / 24;
  for (uint32_t s = 0; s < rows; ++s)
    if (fRowReady[s >> 6] >> (s & 63) & 1)
      for (uint32_t r = 0; r < 24; ++r) Map[s * 24 + r] &= ~1023u;
  fStartCount = 0;
}

}  // namespace tavo
