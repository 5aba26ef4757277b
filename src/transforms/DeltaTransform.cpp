// SPDX-License-Identifier: MIT
#include "transforms/DeltaTransform.h"

#include <cstring>

#include "modelling/Numeric.h"

namespace tavo {

namespace {

uint32_t Abs32(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

template <typename T>
void Push(T* Ring, uint32_t& Head, T Value) {
  Head = (Head + 1) & 7;
  Ring[Head] = Value;
}

// y0 is the most recent value of a ring, y1 the one before, and so on.
template <typename T>
uint32_t Y(const T* Ring, uint32_t Head, uint32_t k) {
  return Ring[(Head - k) & 7];
}

// One cost update: every predictor's window drops its oldest cost and takes the cost of
// the new error; Best gets the cheapest window (a tie keeps the lower predictor).
template <typename ErrorOf>
void CostUpdate(TPredictionResults& R, TDeltaBest& Best, ErrorOf Error) {
  Best.Value = 0xFFFFFF;
  for (uint32_t c = 0; c < 4; ++c) {
    TEntropyResult& e = R[c];
    e.Total -= e.Data[e.Index];
    e.Data[e.Index] = ILog2(Error(c)) + 1;
    e.Total += e.Data[e.Index];
    if (e.Total < Best.Value) Best = {e.Total, c};
    e.Index = (e.Index + 1) & 3;
  }
}

// One step of a switching counter while examining: up on a good step, down (not below
// zero) otherwise. True when it passes Limit; it is then cleared.
bool Passes(bool Good, uint32_t& Counter, uint32_t Limit) {
  if (!Good) {
    if (Counter > 0) --Counter;
    return false;
  }
  if (++Counter <= Limit) return false;
  Counter = 0;
  return true;
}

void ResetResults(TPredictionResults& R) {
  for (TEntropyResult& e : R) {
    for (uint32_t& v : e.Data) v = 1024;
    e.Total = 4096;
    e.Index = 0;
  }
}

}  // namespace

TDeltaTransform::TDeltaTransform(TIOMode Mode) : TTransform(Mode) {
  fPriority = -2;
  fExclusive = false;
  Reset();
}

void TDeltaTransform::Reset() {
  std::memset(&Data, 0, sizeof(Data));
  std::memset(&Predictions, 0, sizeof(Predictions));
  std::memset(&Stats, 0, sizeof(Stats));
  std::memset(&Totals, 0, sizeof(Totals));
  for (auto& r : Results.AsInt32) ResetResults(r);
  for (auto& r : Results.AsInt16) ResetResults(r);
  ResetResults(Results.AsInt8);
}

void TDeltaTransform::Predict32(uint32_t lane) {
  const uint32_t* r = Data.Data32[lane];
  const uint32_t h = Data.sample32[lane], y0 = Y(r, h, 0);
  Predictions.p32[0] = y0;
  for (uint32_t k = 1; k < 4; ++k) Predictions.p32[k] = (y0 + Y(r, h, k)) / 2;  // the sum wraps first
}

void TDeltaTransform::Predict16(uint32_t lane) {
  const uint16_t* r = Data.Data16[lane];
  const uint32_t h = Data.sample16[lane];
  const uint32_t y0 = Y(r, h, 0), y1 = Y(r, h, 1), y2 = Y(r, h, 2), y3 = Y(r, h, 3);
  const uint32_t p[4] = {y0, y1, (3 * y0 + y2) / 4, (3 * y1 + y3) / 4};
  for (uint32_t k = 0; k < 4; ++k) Predictions.p16[k] = static_cast<int16_t>(static_cast<uint16_t>(p[k]));
}

void TDeltaTransform::Predict8() {
  const uint8_t* r = Data.Data8;
  const uint32_t h = Data.sample8;
  const uint32_t y0 = Y(r, h, 0), y1 = Y(r, h, 1), y2 = Y(r, h, 2), y5 = Y(r, h, 5);
  const uint32_t p[4] = {y0, (3 * y0 + y1) / 4, y2, (3 * y2 + y5) / 4};
  for (uint32_t k = 0; k < 4; ++k) Predictions.p8[k] = static_cast<int8_t>(static_cast<uint8_t>(p[k]));
}

void TDeltaTransform::Update32(uint32_t lane, uint32_t x) {
  CostUpdate(Results.AsInt32[lane], Stats.Best32,
             [&](uint32_t c) { return Abs32(static_cast<int32_t>(x - Predictions.p32[c])); });
}

void TDeltaTransform::Update16(uint32_t lane, uint32_t x) {
  const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(x));
  CostUpdate(Results.AsInt16[lane], Stats.Best16, [&](uint32_t c) { return Abs32(v - Predictions.p16[c]); });
}

void TDeltaTransform::Update8(uint32_t x) {
  const int32_t v = static_cast<int8_t>(static_cast<uint8_t>(x));
  CostUpdate(Results.AsInt8, Stats.Best8, [&](uint32_t c) { return Abs32(v - Predictions.p8[c]); });
}

void TDeltaTransform::Process(TBufferHandler& Buffer) {
  if (!EnterUnit(Buffer)) return;
  const uint32_t p = Buffer.Position();
  Position = p;
  if (state == TDeltaStatus::Off)
    Examine(Buffer, p);
  else
    Code(Buffer, p);
  Buffer.PopOffset();
}

void TDeltaTransform::Examine(TBufferHandler& Buffer, uint32_t p) {
  NextPos = p + 1;
  const uint32_t x = Buffer.LoadDword();
  const uint32_t l32 = p & 3, l16 = p & 1;
  Predict32(l32);
  Predict16(l16);
  Predict8();
  Push(Data.Data32[l32], Data.sample32[l32], x);
  Push(Data.Data16[l16], Data.sample16[l16], static_cast<uint16_t>(x));
  Push(Data.Data8, Data.sample8, static_cast<uint8_t>(x));
  Update32(l32, x);
  Update16(l16, x);
  Update8(x);

  // A later switch overrides an earlier one: 32-bit wins over 16-bit over 8-bit.
  if (Passes(Stats.Best8.Value <= 8, Totals.d8, 255)) state = TDeltaStatus::d8B;
  if (Passes(Stats.Best16.Value <= 24, Totals.d16[l16], 127)) {
    state = TDeltaStatus::d16B;
    NextPos = p + 2;
  }
  if (Passes(Stats.Best32.Value <= 40, Totals.d32[l32], 63)) {
    state = TDeltaStatus::d32B;
    NextPos = p + 4;
  }
}

void TDeltaTransform::Code(TBufferHandler& Buffer, uint32_t p) {
  struct TLimits {
    uint32_t Width, Bad, Limit, Good, Step;
  };
  // Per coding state: unit width, the bad-step threshold and the counter limit that
  // ends the state, the good-step threshold and how far a good step lowers the counter.
  static constexpr TLimits kLimits[4] = {{0, 0, 0, 0, 0}, {4, 50, 63, 18, 1}, {2, 36, 127, 12, 2}, {1, 18, 255, 6, 1}};
  const TLimits& lim = kLimits[static_cast<uint32_t>(state)];
  const uint32_t w = lim.Width, n = 8 * w;
  const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  NextPos = p + w;
  const uint32_t s = Buffer.LoadDword() & mask;

  uint32_t q, x, stored;
  TDeltaBest* best;
  uint32_t* counter;
  if (state == TDeltaStatus::d32B) {
    Predict32(p & 3);
    best = &Stats.Best32;
    q = Predictions.p32[best->Index];
    counter = &Totals.d32[p & 3];
  } else if (state == TDeltaStatus::d16B) {
    Predict16(p & 1);
    best = &Stats.Best16;
    q = static_cast<uint16_t>(Predictions.p16[best->Index]);
    counter = &Totals.d16[p & 1];
  } else {
    Predict8();
    best = &Stats.Best8;
    q = static_cast<uint8_t>(Predictions.p8[best->Index]);
    counter = &Totals.d8;
  }
  if (pMode == mdInput) {
    x = s;
    stored = ToStored(x - q, n);
  } else {
    stored = s;
    x = (FromStored(s, n) + q) & mask;
  }
  const uint32_t out = pMode == mdInput ? stored : x;
  if (w == 4)
    Buffer.StoreDword(out);
  else if (w == 2)
    Buffer.StoreWord(static_cast<uint16_t>(out));
  else
    Buffer.StoreByte(static_cast<uint8_t>(out));

  if (state == TDeltaStatus::d32B) {
    Push(Data.Data32[p & 3], Data.sample32[p & 3], x);
    Update32(p & 3, x);
  } else if (state == TDeltaStatus::d16B) {
    Push(Data.Data16[p & 1], Data.sample16[p & 1], static_cast<uint16_t>(x));
    Update16(p & 1, x);
  } else {
    Push(Data.Data8, Data.sample8, static_cast<uint8_t>(x));
    Update8(x);
  }

  if (best->Value > lim.Bad) {
    if (++*counter > lim.Limit) {
      state = TDeltaStatus::Off;
      Reset();  // NextPos stays p + w: examination resumes right after this unit
    }
  } else if (best->Value <= lim.Good && *counter >= lim.Step) {
    *counter -= lim.Step;
  }
}

}  // namespace tavo
