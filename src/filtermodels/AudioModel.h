// SPDX-License-Identifier: MIT
// Block model for uncompressed PCM audio (8- or 16-bit, mono or interleaved stereo, either
// byte order). Each channel is predicted by an exponentially weighted least-squares
// linear predictor over its own past samples and, in stereo, the other channel's; the
// normal equations are re-solved by a Cholesky decomposition every 32 or 40 samples.
// Four fixed polynomial predictors run beside it. At each byte boundary the predictions
// and the last samples become hashed contexts for the byte that follows.
//
// The double arithmetic is part of the file format: both directions must compute the
// very same predictions, so AudioModel.cpp is compiled with -ffp-contract=off and every
// operation is written in the order it must be rounded.
#pragma once

#include <cstdint>

#include "filtermodels/FilterModel.h"
#include "modelling/ContextMaps.h"
#include "modelling/DirectMaps.h"

namespace tavo {

namespace audio {
// The largest predictor order (past samples of both channels together) and the size of
// the square matrices, whose row and column 0 hold the sums and the coefficients.
inline constexpr int32_t kMaxOrder = 127;
inline constexpr int32_t kDim = kMaxOrder + 1;

// Forgetting factor lambda and 1/lambda (the doubles nearest to 0.997, 1/0.997 and
// 0.996, 1/0.996): the slow complexities forget more slowly.
inline constexpr double kLambdaSlow = 0.997, kInverseSlow = 1.0030090270812437;
inline constexpr double kLambdaFast = 0.996, kInverseFast = 1.0040160642570282;

// floor(Sum) clamped to a 16-bit sample. A sum that is not a number (a solve that went
// wrong) gives 0, so no such value ever reaches an integer conversion.
int32_t SaturatedFloor(double Sum);
// Sum * Lambda + Product, each operation rounded on its own: one step of the weighted
// correlation sums. Out of line so that a test can check the build keeps it unfused.
double DecayAndAdd(double Sum, double Lambda, int32_t Product);
// Puts the calling thread's floating point into the state the model's doubles assume:
// round to nearest, subnormal results and operands kept (no flush to zero). Every job
// calls it on its own thread before it starts, whatever state its creator left.
void UseStandardFloatingPoint();
}  // namespace audio

class TAudioModel final : public TFilterModel {
 public:
  static constexpr uint32_t kContexts = 8;

  // Size: log2 of the context map's table in bytes. Complexity 0..3: bit 0 gives more
  // taps re-solved every 32 steps instead of 40; bit 1 more taps still and a slower
  // forgetting factor.
  TAudioModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints = {});
  static uint64_t MemoryNeeded(uint32_t Size, uint32_t Complexity);

  uint32_t Predict(const TGlobalInfo& Info, TMixer& Mixer) override;
  void Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) override;
  void Reset() override;

  // Mixer inputs per bit: one per hashed context, two from the direct map.
  static constexpr uint32_t InputCount() { return kContexts + 2; }

  // Sample X(a) of the channel of the next byte, a frames back, and Y(a) of the other
  // channel (stereo), read from the block ring for the current format code.
  int32_t X(const TRingBuffer& Ring, uint32_t a) const;
  int32_t Y(const TRingBuffer& Ring, uint32_t a) const;

  TContextMap ContextMap;
  TStationaryMap32 Map;

  int32_t S = 0;         // past samples of the same channel the predictor uses
  int32_t D = 0;         // past samples of the other channel (0 in mono)
  int32_t Bits = 8;      // 8 or 16
  int32_t Channels = 1;  // 1 or 2
  int32_t Stride = 1;    // bytes per frame
  int32_t Col = -1;      // bit index within the frame
  // Byte boundaries passed in this block. Unsigned, so that a block of 2 GiB or more
  // keeps its predictor running instead of overflowing.
  uint32_t Pos = 0;
  uint32_t ch = 0;    // byte position of the next byte within its frame
  uint32_t msb = 0;   // byte position of the next byte within its sample
  uint32_t chn = 0;   // channel of the next byte
  uint32_t mode = 0;  // the block's audio format code (0..7)
  uint32_t Complex = 0;
  uint32_t Slow = 0;
  bool Dirty = false;  // the per-block set-up is still to be done
  double a[2] = {};    // lambda, by Bits div 16
  double a2[2] = {};   // 1 / lambda
  uint32_t Mask[2] = {};
  int32_t Pr[16] = {};
  int32_t n[2] = {};
  // Predictor steps of each channel in this block; 64 bits so that no block overflows it.
  int64_t Counter[2] = {};
  int32_t z[3] = {};
  // Per channel c, F[c][i][j]: row 0 the weighted sums of the newest sample times older
  // ones, the upper triangle the correlation matrix, column 0 the coefficients.
  double F[2][audio::kDim][audio::kDim];
  // The Cholesky factor, reciprocal diagonal on the diagonal; shared by both channels.
  double L[audio::kDim][audio::kDim];

 private:
  void SetUp(const TParseData& Data);
  void Step(const TRingBuffer& Ring, uint32_t c);
  void Resolve(uint32_t c, const int32_t* V);
  void SetContexts(const TRingBuffer& Ring);
  bool High() const;
};

}  // namespace tavo
