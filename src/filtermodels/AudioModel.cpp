// SPDX-License-Identifier: MIT
// Audio block model: per byte boundary the sample positions, a least-squares predictor
// step at the start of each sample, and eight hashed contexts plus one direct context
// from the predictions; per bit the mixer inputs and weight sets.
//
// Compiled with -ffp-contract=off (see the root CMakeLists.txt): no product may be fused
// into a following sum, since both directions must round every operation alike.
#include "filtermodels/AudioModel.h"

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

// Every double operation must be rounded to double on its own: a build that keeps
// intermediates wider (x87) would predict differently from every other build.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "The audio model needs FLT_EVAL_METHOD 0 (SSE2 doubles)"
#endif

namespace tavo {

namespace audio {

void UseStandardFloatingPoint() {
#if defined(__SSE__)
  // Round to nearest, exceptions masked, no flush-to-zero (bit 15) and no
  // denormals-are-zero (bit 6): the status flags (bits 0-5) are kept.
  _mm_setcsr((_mm_getcsr() & 0x3Fu) | 0x1F80u);
#endif
  std::fesetround(FE_TONEAREST);
}

int32_t SaturatedFloor(double Sum) {
  // Comparisons first: NaN fails both, infinities take the limits.
  if (Sum >= 32767.0) return 32767;
  if (Sum < -32768.0) return -32768;
  if (!(Sum >= -32768.0)) return 0;  // not a number
  return static_cast<int32_t>(std::floor(Sum));
}

double DecayAndAdd(double Sum, double Lambda, int32_t Product) {
  const double Decayed = Sum * Lambda;
  return Decayed + static_cast<double>(Product);
}

}  // namespace audio

namespace {

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
inline uint32_t AbsLog(int32_t v) { return ILog2(static_cast<uint32_t>(std::abs(v))); }
inline int32_t Signed16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int32_t Signed8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

}  // namespace

TAudioModel::TAudioModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : ContextMap(Size, kContexts, 0, Hints),
      Map(20, 0, Hints),
      Complex(1 - (Complexity & 1)),
      Slow(Complexity > 1 ? 1 : 0) {
  Reset();
  fActive = true;
  Dirty = false;
}

uint64_t TAudioModel::MemoryNeeded(uint32_t Size, uint32_t /*Complexity*/) {
  return TContextMap::MemoryNeeded(Size, kContexts) + TStationaryMap32::MemoryNeeded(20) + sizeof(TAudioModel::F) +
         sizeof(TAudioModel::L);
}

void TAudioModel::Reset() {
  std::memset(Pr, 0, sizeof Pr);
  std::memset(n, 0, sizeof n);
  std::memset(Counter, 0, sizeof Counter);
  std::memset(z, 0, sizeof z);
  std::memset(F, 0, sizeof F);
  std::memset(L, 0, sizeof L);
  Pos = 0;
  Col = -1;
  Bits = 8;
  Stride = 1;
  Mask[0] = Mask[1] = 0;
  ch = msb = chn = mode = 0;
  Dirty = true;
}

void TAudioModel::SetUp(const TParseData& Data) {
  // Only the three bits that name a format count; any other bits a report carries are
  // ignored rather than read as a code the sample readers do not know.
  mode = Data.Info & 7;
  Bits = (mode & 2) != 0 ? 16 : 8;
  Channels = static_cast<int32_t>(mode & 1) + 1;
  Stride = Channels * Bits / 8;
  const int32_t cx = 3 - static_cast<int32_t>(Complex), slow = static_cast<int32_t>(Slow);
  if (Channels == 1) {
    S = 16 * cx + 79 * slow;
    D = 0;
  } else {
    S = 12 * cx + 20 * slow;
    D = 4 * cx + 20 * slow;
  }
  // Until the first solve each channel predicts its previous sample.
  for (int32_t c = 0; c < Channels; ++c) F[c][1][0] = 1.0;
  const double lambda = Slow ? audio::kLambdaSlow : audio::kLambdaFast;
  const double inverse = Slow ? audio::kInverseSlow : audio::kInverseFast;
  a[0] = a[1] = lambda;
  a2[0] = a2[1] = inverse;
  Dirty = false;
}

int32_t TAudioModel::X(const TRingBuffer& Ring, uint32_t k) const {
  auto B = [&Ring](uint32_t i) { return static_cast<int32_t>(Ring.ReadBack(i)); };
  switch (mode) {
    case 0:
      return B(k) - 128;
    case 1:
      return B(2 * k) - 128;
    case 2:
      return Signed16(B(2 * k) + 256 * B(2 * k - 1));
    case 3:
      return Signed16(B(4 * k) + 256 * B(4 * k - 1));
    case 4:
      return Signed8(B(k));
    case 5:
      return Signed8(B(2 * k));
    case 6:
      return Signed16(256 * B(2 * k) + B(2 * k - 1));
    default:
      return Signed16(256 * B(4 * k) + B(4 * k - 1));
  }
}

int32_t TAudioModel::Y(const TRingBuffer& Ring, uint32_t k) const {
  auto B = [&Ring](uint32_t i) { return static_cast<int32_t>(Ring.ReadBack(i)); };
  switch (mode) {
    case 1:
      return B(2 * k - 1) - 128;
    case 3:
      return Signed16(B(4 * k - 2) + 256 * B(4 * k - 3));
    case 5:
      return Signed8(B(2 * k - 1));
    case 7:
      return Signed16(256 * B(4 * k - 2) + B(4 * k - 3));
    default:
      return 0;  // mono has no other channel
  }
}

bool TAudioModel::High() const {
  if (mode == 2 || mode == 3) return msb == 1;
  if (mode == 6 || mode == 7) return msb == 0;
  return false;
}

void TAudioModel::Step(const TRingBuffer& Ring, uint32_t c) {
  using audio::DecayAndAdd;
  const int32_t N = S + D;
  const bool stereo = Channels == 2;
  // x[k] = X(k) for k = 1..S+1, y[k] = Y(k) for k = 1..D+1; V[i] the predictor's inputs.
  int32_t x[audio::kDim + 2], y[audio::kDim + 2], V[audio::kDim + 1];
  for (int32_t k = 1; k <= S + 1; ++k) x[k] = X(Ring, static_cast<uint32_t>(k));
  if (stereo)
    for (int32_t k = 1; k <= D + 1; ++k) y[k] = Y(Ring, static_cast<uint32_t>(k));
  for (int32_t i = 1; i <= N; ++i) V[i] = i <= S ? x[i] : y[i - S];

  z[0] = x[1];
  z[1] = x[2];
  z[2] = x[3];
  const int32_t t = x[1];
  const double lambda = a[Bits / 16];
  auto& Fc = F[c];
  const int64_t count = Counter[c];
  const int32_t own = static_cast<int32_t>(std::min<int64_t>(S, count - 1));
  const int32_t other = static_cast<int32_t>(std::min<int64_t>(D, count));
  for (int32_t i = 0; i <= own; ++i) Fc[0][i] = DecayAndAdd(Fc[0][i], lambda, t * x[i + 1]);
  for (int32_t i = 1; i <= other; ++i) Fc[0][S + i] = DecayAndAdd(Fc[0][S + i], lambda, t * y[i + 1]);
  if (stereo) {
    const int32_t u = y[2];
    for (int32_t i = 1; i <= other; ++i) Fc[S + 1][S + i] = DecayAndAdd(Fc[S + 1][S + i], lambda, u * y[i + 1]);
    for (int32_t i = 1; i <= own; ++i) Fc[i][S + 1] = DecayAndAdd(Fc[i][S + 1], lambda, u * x[i + 1]);
  }

  n[c] += 1;
  if (n[c] == 8 * static_cast<int32_t>(Complex) + 32) {
    Resolve(c, V);
    n[c] = 0;
  }

  double sum = 0.0;
  for (int32_t i = 1; i <= N; ++i) {
    const double term = Fc[i][0] * static_cast<double>(V[i]);
    sum = sum + term;
  }
  Pr[4 + c] = Pr[2 + c];
  Pr[2 + c] = Pr[c];
  Pr[c] = audio::SaturatedFloor(sum);
  Counter[c] += 1;

  // The fixed predictor whose last prediction came out lowest relative to the sample
  // (the signed difference, not its size), the lowest index on ties.
  const int32_t z0 = z[0], z1 = z[1], z2 = z[2];
  int32_t best = 65535;
  uint32_t v = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t d = z0 - Pr[8 + 2 * k + c];
    if (d < best) {
      best = d;
      v = k;
    }
  }
  Mask[c] = Mask[c] * 4 + v;
  auto saturate = [](int32_t s) { return std::clamp(s, -32768, 32767); };
  Pr[8 + c] = 0;
  Pr[10 + c] = z0;
  Pr[12 + c] = saturate(2 * z0 - z1);
  Pr[14 + c] = saturate(3 * z0 - 3 * z1 + z2);
}

void TAudioModel::Resolve(uint32_t c, const int32_t* V) {
  const int32_t N = S + D;
  const bool stereo = Channels == 2;
  const int32_t skip = stereo ? S + 1 : -1;  // the cross sums kept from the step
  const double inverse = a2[Bits / 16];
  auto& Fc = F[c];

  // The matrix from row 0 shifted down the diagonal, the newest products taken out.
  for (int32_t i = 1; i <= N; ++i) {
    if (i == skip) continue;
    for (int32_t j = i; j <= N; ++j) {
      if (j == skip) continue;
      const double diff = Fc[i - 1][j - 1] - static_cast<double>(V[i] * V[j]);
      Fc[i][j] = diff * inverse;
    }
  }

  // Cholesky factorization; a pivot that is not positive (NaN included) abandons it.
  for (int32_t i = 1; i <= N; ++i) {
    double s = Fc[i][i];
    for (int32_t k = 1; k < i; ++k) {
      const double sq = L[i][k] * L[i][k];
      s = s - sq;
    }
    if (!(s > 0)) return;
    const double reciprocal = 1.0 / s;
    L[i][i] = std::sqrt(reciprocal);
    for (int32_t j = i + 1; j <= N; ++j) {
      double r = Fc[i][j];
      for (int32_t k = 1; k < i; ++k) {
        const double p = L[j][k] * L[i][k];
        r = r - p;
      }
      L[j][i] = r * L[i][i];
    }
  }
  if (Counter[c] <= S + 1) return;

  // New coefficients in column 0: forward, then backward substitution.
  for (int32_t i = 1; i <= N; ++i) {
    double r = Fc[0][i];
    for (int32_t k = 1; k < i; ++k) {
      const double p = L[i][k] * Fc[k][0];
      r = r - p;
    }
    Fc[i][0] = r * L[i][i];
  }
  for (int32_t i = N; i >= 1; --i) {
    double r = Fc[i][0];
    for (int32_t k = i + 1; k <= N; ++k) {
      const double p = L[k][i] * Fc[k][0];
      r = r - p;
    }
    Fc[i][0] = r * L[i][i];
  }
}

void TAudioModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  ContextMap.Update(Info);
  Map.Update(Info, 1023);
  if (Dirty) SetUp(Data);
  if (Info.BitCount != 8) return;

  const uint32_t stride = static_cast<uint32_t>(Stride), bits = static_cast<uint32_t>(Bits);
  ch = Pos & (stride - 1);
  msb = ch & (bits / 8 - 1);
  chn = ch >> (bits >> 4);
  if (msb == 0 && Pos > stride) Step(Ring, chn);
  SetContexts(Ring);
}

void TAudioModel::SetContexts(const TRingBuffer& Ring) {
  const int32_t P0 = Pr[chn], P1 = Pr[2 + chn], P2 = Pr[4 + chn];
  const int32_t b1 = Ring.ReadBack(1);
  const int32_t Q0 = mode <= 1 ? b1 - 128 : (mode == 4 || mode == 5) ? Signed8(b1) : b1;
  const uint32_t h = 16 * ch;
  ++Pos;

  const int32_t z0 = z[0], z1 = z[1], z2 = z[2];
  const int32_t fixed = Pr[12 + chn];
  const uint32_t above = z0 > P1 ? 1 : 0;
  TContextMap& cm = ContextMap;
  if (!High()) {
    cm.SetContext(Hash(h, U(P0 & 255)));
    Map.SetContext(U(P0 & 255) + 512);
    cm.SetContext(Hash(h + 1, U(P0 & 255), U(z0 & 255)));
    cm.SetContext(Hash(h + 2, U(z0 & 63), U(z1 & 63), U(z2 & 63)));
    if (Bits == 8)
      cm.SetContext(Hash(h + 3, U(P0 & 255), 2 * AbsLog(z0 - P1) + above));
    else
      cm.SetContext(Hash(h + 3, U((z0 + P0 - P1) & 255)));
    cm.SetContext(Hash(h + 4, U(fixed & 255), 4 * (z0 > z1 ? 1u : 0u) + (Mask[chn] & 3)));
    cm.SetContext(Hash(h + 5, U(P0 & 255), U(((z0 + z1 - P1 - P2) / (Bits / 8)) & 255)));
    cm.SetContext(Hash(h + 6, U(z0 & 252)));
    cm.SetContext(Hash(h + 7, U(P0 & 248), U(z0 & 128)));
  } else {
    const int32_t e = P0 - Q0;
    cm.SetContext(Hash(h, U(P0 / 256)));
    Map.SetContext(U(e / 128));
    cm.SetContext(Hash(h, U(e / 128), U(z0 / 512)));
    cm.SetContext(Hash(h, U(z0 / 1024), U(z1 / 2048), U(z2 / 4096)));
    cm.SetContext(Hash(h, U((P0 + z0 - Q0 - P1) / 256)));
    cm.SetContext(Hash(h, U(fixed / 256), Mask[chn] & 15));
    cm.SetContext(Hash(h, U(e / 128), U((2 * (z0 - P1) - (z1 - P2)) / 1024)));
    cm.SetContext(Hash(h, U(e) >> 8, 2 * AbsLog(z0 + z1 - P1 - P2) + above));
    cm.SetContext(Hash(h, U(e) >> 11, U(z0) >> 15));
  }
}

uint32_t TAudioModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  ContextMap.Predict(Mixer, 0);
  Map.Predict(Mixer);
  if (++Col >= 8 * Stride) Col = 0;
  const bool high = High();
  const uint32_t col = static_cast<uint32_t>(Col), bits = static_cast<uint32_t>(Bits);
  const int32_t p = Pr[chn];
  Mixer.SetContext(8 * ch + ILog2((bits - 1) & col), 32);
  const uint32_t e1 = AbsLog(z[0] - Pr[2 + chn]) >= bits / 2 ? 1 : 0;
  const uint32_t e2 = AbsLog(z[1] - Pr[4 + chn]) >= bits / 2 ? 1 : 0;
  Mixer.SetContext(32 * col + 16 * e1 + 8 * e2 + ((U(p) >> (high ? 13 : 5)) & 7), 1024);
  if (Bits == 8) {
    Mixer.SetContext(256 + ((col & 7) == 7 ? 128 : 0) + (AbsLog(p) >= 4 ? 64 : 0) +
                         (AbsLog(p - Pr[12 + chn]) >= 4 ? 32 : 0) + 8 * ch + std::min(col & 7, 3u),
                     512);
  } else {
    Mixer.SetContext(
        (std::abs(z[0] / 256) < 96 ? 16 : 0) + (AbsLog(p) >= 8 ? 8 : 0) + (high ? 4 + std::min(col & 15, 3u) : 0), 512);
  }
  Mixer.SetContext(0, 1);
  return 256 * ILog2(Info.BitCount) + 4 * ((U(p) >> (high ? 10 : 2)) & 63) + ch;
}

}  // namespace tavo
