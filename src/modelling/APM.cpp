#include "modelling/APM.h"

namespace tavo {

TAPM_24::TAPM_24(uint32_t States) : TCellTable(States * 24) { Reset(); }

void TAPM_24::Reset() {
  // Point r sits at the middle of the r-th of 24 equal steps of the stretch domain and
  // starts on the identity curve with a count of 6.
  uint32_t row[24];
  for (int32_t r = 0; r < 24; ++r) {
    const int32_t a = ((2 * r + 1) * 4096) / 48 - 2048;
    row[r] = (Squash(a) << 20) + 6;
  }
  for (uint32_t i = 0; i < Size; ++i) Map[i] = row[i % 24];
}

void TAPM_24::Train(uint32_t State, uint32_t Bit) {
  uint32_t* half = Map + State * 24 + Bit * 12;
  for (uint32_t k = 0; k < 12; ++k)
    half[k] = cell::Update(half[k], Bit, 255, cell::kMaxP22, RateTable4);
}

void TAPM_24::FinishTraining() {
  for (uint32_t i = 0; i < Size; ++i) Map[i] &= ~1023u;
}

}  // namespace tavo
