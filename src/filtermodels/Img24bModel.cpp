// SPDX-License-Identifier: MIT
// The colour image models. All neighbourhood arithmetic and every SetContext happen once
// per byte, at its boundary; per bit the models only run their maps and pick weight sets.
// Arithmetic is on signed 32-bit values, division truncates toward zero, and a right
// shift is taken on the 32-bit pattern (Lsr). The order of the context-map SetContext
// calls numbers the contexts, so it is part of the stored format.
#include "filtermodels/Img24bModel.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "modelling/Mixer.h"

namespace tavo {

namespace {

// Edge thresholds of the gradient prediction and the largest sample, for all colour planes.
constexpr uint8_t kThresholds[4] = {80, 32, 8, 255};
// Value every window holds at a block start: the filter fills its ring with it too.
constexpr uint8_t kStartValue = 127;

constexpr uint32_t kSimpleMaps = 3;

uint32_t ComplexOf(uint32_t Complexity) {
  assert(Complexity <= 1);
  return Complexity != 0 ? 1 : 0;
}

// Hashed contexts: 10, and 15 (24-bit) or 14 (32-bit) more when complex. Direct maps: the
// first three at both complexities.
TColourLayout Layout(bool Is32, uint32_t Complexity) {
  static const std::vector<uint8_t> k24 = {18, 18, 20, 18, 12, 18, 18, 20, 10, 18, 18, 18, 18,
                                           18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
                                           18, 18, 18, 18, 22, 22, 22, 22, 16, 16, 16, 16, 16};
  static const std::vector<uint8_t> k32 = {19, 19, 20, 19, 12, 19, 19, 20, 10, 19};
  const uint32_t Complex = ComplexOf(Complexity);
  const std::vector<uint8_t>& All = Is32 ? k32 : k24;
  return {(Is32 ? 14 : 15) * Complex + 10, {All.begin(), All.begin() + (Complex ? All.size() : kSimpleMaps)}};
}

// The planes of the current pixel coded before this byte, at the pixel and at its W, N,
// NW and NE neighbours: P1 the plane just before in the cycle 0, 1, 2, P2 the one before.
struct TPlanes {
  int32_t P1, P1W, P1N, P1NW, P1NE, P2, P2W, P2N, P2NW, P2NE;
};

// Byte k positions back in the block's ring; k wraps as an unsigned 32-bit value.
struct TBack {
  const TRingBuffer& Ring;
  int32_t operator()(uint32_t k) const { return Ring.ReadBack(k); }
};

// 24-bit layout: the same ring positions for every channel.
TPlanes Planes24(const TBack& B, uint32_t S) {
  return {B(1), B(4), B(S + 1), B(S + 4), B(S - 2), B(2), B(5), B(S + 2), B(S + 5), B(S - 1)};
}

// 32-bit layout: the positions depend on the channel; the alpha channel uses its own window.
TPlanes Planes32(const TBack& B, uint32_t S, uint32_t C, const TImageContext& I) {
  switch (C) {
    case 0:
      return {B(2), B(6), B(S + 2), B(S + 6), B(S - 2), B(3), B(7), B(S + 3), B(S + 7), B(S - 1)};
    case 1:
      return {B(1), B(5), B(S + 1), B(S + 5), B(S - 3), B(3), B(7), B(S + 3), B(S + 7), B(S - 1)};
    case 2:
      return {B(1), B(5), B(S + 1), B(S + 5), B(S - 3), B(2), B(6), B(S + 2), B(S + 6), B(S - 2)};
    default:
      return {I.W, I.WW, I.N, I.NW, I.NE, I.W, I.WW, I.N, I.NW, I.NE};
  }
}

// Context values in SetContext order, collected first so that their slots can be fetched
// into the cache together.
struct TContextList {
  uint32_t K[25];
  uint32_t n = 0;
  void Add(uint32_t v) { K[n++] = v; }
};

// Sets the contexts in order, after asking for all their slots at once.
void SetHashed(TContextMap& Map, const TContextList& List) {
  for (uint32_t i = 0; i < List.n; ++i) Map.PrefetchContext(List.K[i], i);
  for (uint32_t i = 0; i < List.n; ++i) Map.SetContext(List.K[i]);
}

// Direct maps: a negative or oversized value is reduced by the map (its low bits pick the
// block). The first bits of a byte use the block's first cache line.
void SetDirect(std::vector<TStationaryMap32>& Maps, const int32_t* m) {
  for (size_t i = 0; i < Maps.size(); ++i) {
    Maps[i].SetContext(static_cast<uint32_t>(m[i]));
    hashing::PrefetchLine(Maps[i].p);
  }
}

// The hashed contexts both models share (K0..K23, and K24 for the 24-bit model), set in
// their fixed order. Alpha: the 32-bit variant, which also serves channel 3 and masks
// some plane terms; without it C is 0..2.
void PlaneContexts(TContextList& Out, const TImageContext& I, const TPlanes& P, uint32_t C, int32_t& pCtxC, bool Alpha,
                   bool Complex) {
  const int32_t W = I.W, WW = I.WW, WWW = I.WWW, N = I.N, NN = I.NN, NNN = I.NNN, NE = I.NE, NEE = I.NEE, NW = I.NW,
                NNEE = I.NNEE, Ctx = I.Ctx;
  const auto [P1, P1W, P1N, P1NW, P1NE, P2, P2W, P2N, P2NW, P2NE] = P;
  const uint32_t c5 = C * 32;
  const int32_t C0 = Is(C == 0), C12 = Is(C == 1 || C == 2), C2 = Is(C == 2), C3 = Is(C == 3), Cn0 = Is(C != 0);

  Out.Add(Hash(c5, N, (W - NW) & 255));
  Out.Add(Hash(c5 + 1, Lsr(Ctx + 2, 2), C12 * (P1 + 256), C2 * (2 + Is(P1 < P2))));
  Out.Add(Hash(c5 + 2, W, C12 * (P1 - P1W + 256), (ILog2(std::abs(W - WW)) & 6) + Is(WW < W)));
  Out.Add(Hash(c5 + 3, ((Ctx + 4) & 0x1F8) + C0 * (2 + Is(std::abs(pCtxC - W) > 8)), Lsr(P1 + 264, 4 * C0),
               Lsr(P2 + 256 + 4 * (1 + C0), (3 + C0) * Is(C < 2))));
  pCtxC = Ctx;
  Out.Add(Hash(c5 + 4, NE, C12 * (P1 - P1NE + 256)));
  if (Alpha)
    Out.Add(Hash(c5 + 5, Lsr(W + C3 * (NE & 0xF8) * 32, 3 * C3), Is(C < 3) * P2));
  else
    Out.Add(Hash(c5 + 5, W, P2));
  const uint32_t Q6 = C <= 2 ? Lsr(P2 - P2N + 1024, 2 - C) : 0;
  Out.Add(Hash(c5 + 6, N, Q6,
               C12 * (4 + PackBits(std::abs(P1 - P1N) > 16, P1N < P1)) +
                   8 * PackBits(std::abs(N - NN) < std::abs(NN - NNN), (NN < NNN), (std::abs(N - NN) > 8), N < NN)));
  Out.Add(Hash((2 * W - WW) & 255, 2 * WW - WWW - W, PackBits(std::abs(WW - WWW) < std::abs(W - WW), WW < W, WWW < W)));
  // (P2 + 2 (2 - C)) >> 2 (2 - C) for the colour planes; alpha: whether W is below 2.
  const uint32_t Q8 = C <= 2 ? Lsr(P2 + 2 * (2 - C), 2 * (2 - C)) : (W < 2 ? 3 : 0);
  Out.Add(Hash(c5 + 7, Lsr(P1 + 4 * C0, 3 * C0), Q8, C0 * Lsr(W + 32, 6)));
  Out.Add(Hash((2 * NNEE + 3) / 6, NE + NEE));
  if (!Complex) return;

  Out.Add(Hash(c5 + 8, N, Alpha ? C12 * (P1 - P1N) : P1 - P1N,
               C2 * PackBits((P1 < P2), std::abs(P1 - P1N) < std::abs(P2 - P2N), (std::abs(P2 - P2N) > 8), P2N < P2)));
  Out.Add(Hash((2 * W - WW) & 255, PackBits(WWW < WW, std::abs(WW - WWW) < 8)));
  Out.Add(Hash((2 * N - NN) & 255, PackBits(NNN < NN, std::abs(NN - NNN) < 8)));
  Out.Add(Hash(c5 + 9, Alpha ? Lsr(W + C3 * (NEE & 0xF8) * 32, 3 * C3) : static_cast<uint32_t>(W),
               C2 * (P2 - P2W + 256),
               Is(C == 0 && N < W) + C12 * 2 * PackBits(std::abs(P1 - P1W) > 8, P1W < P1) +
                   8 * Is(C == 2 && std::abs(P2 - P2W) < std::abs(P1 - P1W))));
  // (P2 + 2 - C) >> (2 - C) for the colour planes; alpha: whether W is 0.
  const uint32_t Q14 = C <= 2 ? Lsr(P2 + 2 - C, 2 - C) : Is(W == 0);
  Out.Add(Hash(c5 + 10, Q14, Lsr(W + NW + N + NE + 16 * (1 + 3 * Cn0), 5 + 2 * Cn0)));
  Out.Add(Hash(c5 + 11, (P1 + 16) / 32, (3 * W - 3 * WW + WWW) / 4, Is(WW < W)));
  Out.Add(Hash(c5 + 12, W, P1, C2 * (2 + Is(P1 < P2)) + 4 * Is(std::abs(W - WW) > 8)));
  Out.Add(Hash(ClampToNeighbours(3 * N - 3 * NN + NNN, N, W, NE, NW, NNN) / 4, LogMeanDiff(N, NN)));
  Out.Add(Hash(N, NN & 63, NNN & 63));
  Out.Add(Hash(c5 + 14, Lsr(Clip(NE + P2 - P2NE), 2), Lsr(Clip(W + P2 - P2W), 2)));
  Out.Add(Hash(c5 + 15, Lsr(Clip(NW + P2 - P2NW), 2), Lsr(Clip(N + P2 - P2N), 2), ILog2(P2)));
  Out.Add(Hash(c5 + 16, Lsr(Clip(N + P1 - P1N), C0), C2 * Lsr(Clip(N + P2 - P2N), 1)));
  const int32_t L22 = C <= 1 ? LogMeanDiff(P1, P1NW) : C == 2 ? LogMeanDiff(P2, P2NW) : 0;
  Out.Add(Hash(c5 + 17, Lsr(NW + 65536, std::max(0, static_cast<int32_t>(ILog2(NW)) - 4)), L22, LogMeanDiff(P1, P2)));
  Out.Add(Hash(c5 + 18, Clip(W + P1 - P1W), C2 * Clip(W + P2 - P2W)));
  if (!Alpha) Out.Add(Hash(c5 + 19, Clip(W + N - NW), LogMeanDiff(P1, Clip(P1W + P1N - P1NW))));
}

// Eight ways of predicting the sample from its neighbours, each flagged when it lies
// below Ctx: the model's selector for the filter's refinement stage.
uint32_t PredictorSigns(const TImageContext& I) {
  const int32_t W = I.W, WW = I.WW, N = I.N, NN = I.NN, NE = I.NE, NW = I.NW, NNE = I.NNE, NNW = I.NNW, NWW = I.NWW,
                Ctx = I.Ctx;
  return PackBits(N < Ctx, 2 * W - WW < Ctx, 2 * N - NN < Ctx, N + W - NW < Ctx, NE + N - NNE < Ctx, NE + W - N < Ctx,
                  N + NW - NNW < Ctx, NW + W - NWW < Ctx);
}

// Edges and orderings around the sample, nine flags; the eighth is the caller's.
uint32_t EdgeFlags(const TImageContext& I, bool Eighth) {
  const int32_t W = I.W, N = I.N, NN = I.NN, NE = I.NE, NW = I.NW;
  const bool EdgeWN = std::abs(W - N) > 8, EdgeNNW = std::abs(N - NW) > 8, EdgeNNE = std::abs(N - NE) > 8;
  return PackBits(EdgeWN, N < W, NW < W, EdgeNNW, NW < N, EdgeNNE, NE < N, Eighth, NN < N);
}

}  // namespace

// ---------------------------------------------------------------------------------------

TColourImageModel::TColourImageModel(uint32_t Size, uint32_t Complexity, const TColourLayout& Layout,
                                     const TAllocHints& Hints)
    : ContextMap(Size, Layout.Contexts, 0, Hints), Complex(ComplexOf(Complexity)) {
  Maps.reserve(Layout.MapBits.size());
  // M2 starts fast (rate 0); the others with rate 4.
  for (size_t i = 0; i < Layout.MapBits.size(); ++i) Maps.emplace_back(Layout.MapBits[i], i == 2 ? 0u : 4u, Hints);
  for (TImageContext& I : Images) std::copy(std::begin(kThresholds), std::end(kThresholds), I.Thresholds);
  Reset();
}

uint64_t TColourImageModel::TableBytes(uint32_t Size, const TColourLayout& Layout) {
  uint64_t Bytes = TContextMap::MemoryNeeded(Size, Layout.Contexts);
  for (uint8_t b : Layout.MapBits) Bytes += TStationaryMap32::MemoryNeeded(b);
  return Bytes;
}

void TColourImageModel::Reset() {
  for (TImageContext& I : Images) InitImageContext(I, kStartValue);
  Col = 0;
  Width = 0x7FFFFFFF;
  Color = 0;
}

// ---------------------------------------------------------------------------------------

TImg24bModel::TImg24bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : TColourImageModel(Size, Complexity, Layout(false, Complexity), Hints) {}

uint64_t TImg24bModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return TableBytes(Size, Layout(false, Complexity));
}

uint32_t TImg24bModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  PredictMaps(Mixer);
  const uint32_t C = Color;
  const TImageContext& I = Images[C];
  const uint32_t Colour = C < 3 ? 1 : 0;
  const uint32_t t3 = (Info.c4 >> 5) & 7, t2 = (Info.c4 >> 8) & 0xC0, tW = (I.W >> 2) & 0x38;
  Mixer.SetContext(Colour * (t3 + tW + t2) + C * 256, 769);
  Mixer.SetContext(Colour * Info.c0 + C * 256, 769);
  // The eighth flag: the bits of this byte coded so far equal the top bits of W.
  const bool SameAsW = Lsr(I.W + 256, 8 - Info.BitCount) == Info.c0;
  Mixer.SetContext(Colour * EdgeFlags(I, SameAsW) + C * 512, 1537);
  const uint32_t d = std::max(3 * ILog2(Width), 1u);
  Mixer.SetContext(std::min(Col / d, 63u) + C * 64, 256);
  Mixer.SetContext(0, 1);
  return PredictorSigns(I) << 2 | static_cast<uint32_t>(std::abs(pCtx[C] - I.W) > 8) << 1 | (C == 0 ? 1 : 0);
}

void TImg24bModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  UpdateMaps(Info);
  assert(Data.Width != 0 && "image blocks have a width");
  Width = Data.Width;
  if (Info.BitCount != 8) return;

  // Offset of the next byte within its row; bytes past the row's pixels are padding.
  const uint32_t S = Data.Info;
  const uint32_t a = (Info.Position - Data.Offset) % std::max(S, 1u);
  if (a < uint64_t{3} * Data.Width) {
    Color = a % 3;
    Col = a / 3;
  } else {
    Color = 3;
    Col = 0;
  }
  const TBack B{Ring};
  UpdateImageContext(Images[Color], B(3), B(S - 6), B(2 * S - 6), B(3 * S));
  SetContexts(Ring, S);
}

void TImg24bModel::SetContexts(const TRingBuffer& Ring, uint32_t S) {
  const TBack B{Ring};
  const uint32_t C = Color;
  const TImageContext& I = Images[C];
  const int32_t W = I.W, WW = I.WW, WWW = I.WWW, N = I.N, NN = I.NN, NNN = I.NNN, NE = I.NE, NEE = I.NEE, NW = I.NW,
                NWW = I.NWW, NNW = I.NNW, NNE = I.NNE, NNWW = I.NNWW, NNEE = I.NNEE, Ctx = I.Ctx;
  const int32_t Colour = Is(C < 3);

  int32_t m[39];
  m[0] = Colour * (NE + N - NNE);
  m[1] = Colour * (W + N - NW);
  m[2] = Is(C == 1 || C == 2) * B(1) * 4 + static_cast<int32_t>(C);
  if (Complex) {
    // Fourth-order extrapolation from the north-east, shared by M10, M13 and M16.
    const int32_t NorthEast4 = ClampToNeighbours(4 * NE + 4 * B(3 * S - 3) - 6 * NNE - B(4 * S - 3), WW, W, N, NE, NEE,
                                                 B(S - 9), B(S - 12), B(S - 15));
    m[3] = Colour * Clip(NE + W - N);
    m[4] = static_cast<int32_t>(C);
    m[5] = Colour * (N + NW - NNW);
    m[6] = Colour * (NW + Is(C != 0) * (B(1) - B(S + 4)));
    m[7] = Colour * Ctx * 4 + static_cast<int32_t>(C);
    m[8] = 0;
    m[9] = Colour * (NW + W - NWW);
    m[10] = Clip((5 * WWW - B(12) - 10 * WW + 10 * W + NorthEast4) / 5);
    m[11] = (W + N + B(S - 15) + B(S - 21)) / 4;
    m[12] = Clip((2 * Clip(2 * W - WW) + 3 * Clip(2 * N - NN) - Clip(2 * NW - NNWW)) / 4);
    m[13] =
        Clip((8 * W +
              ClampToNeighbours(3 * NEE + B(3 * S - 6) - 3 * NNEE, WW, W, N, NE, NEE, B(S - 9), B(S - 12), B(S - 15)) -
              3 * WW) /
             6);
    m[14] = (W + NEE) / 2;
    m[15] = Clip((WWW + 6 * W + (Clip(2 * NE - NNE) + Clip(2 * NEE - B(2 * S - 9))) / 2 - 4 * WW) / 4);
    m[16] = Clip((B(15) + 15 * WWW + 15 * W + NorthEast4 - 6 * B(12) - 20 * WW) / 6);
    m[17] = (W + Clip(3 * NE + B(3 * S - 3) - 3 * NNE)) / 2;
    m[18] = Clip((5 * NNN - B(4 * S) - 10 * NN + 10 * N +
                  ClampToNeighbours(4 * W + 4 * B(2 * S + 9) - 6 * NWW - B(3 * S + 12), W, NW, N, NE)) /
                 5);
    m[19] = Clip(B(S - 9) + W - NEE);
    m[20] = Clip(3 * W + WWW - 3 * WW);
    m[21] = ClampToNeighbours(2 * W - WW, WWW, WW, W, NW, N, NE, NEE);
    m[22] = Clip(NWW + N - NNWW);
    m[23] = Clip(3 * N + NNN - 3 * NN);
    m[24] = Clip(3 * ((N + 3 * NE) / 4) + (3 * B(3 * S - 6) + B(3 * S - 9)) / 4 - 3 * ((NNE + NNEE) / 2));
    m[25] = Clip(
        (B(5 * S) + 15 * NNN + 15 * N + ClampToNeighbours(2 * W - NWW, W, NW, N, NE) - 6 * B(4 * S) - 20 * NN) / 6);
    m[26] = Clip(NEE + NE - B(2 * S - 9));
    m[27] = ClampToNeighbours(4 * W + 4 * WWW - 6 * WW - B(12), W, NW, N, NE);
    m[28] = Clip((WW + W) / 2 + (N + NE) / 2 - (NW + NWW) / 2);
    m[29] = Clip(2 * W + NW + B(S + 9) - 2 * NWW - WW);
    m[30] = Clip(2 * N - NN) + 256 * LogMeanDiff(W, Clip(2 * NW - NNW));
    m[31] = Clip(2 * W - WW) + 256 * LogMeanDiff(N, Clip(2 * NW - NWW));
    m[32] = Clip(NN + W - NNW) + 256 * LogMeanDiff(N, Clip(NNN + NW - B(3 * S + 3)));
    m[33] = Clip(W + N - NW) + 256 * LogMeanDiff(Clip(N + NE - NNE), Clip(N + NW - NNW));
    m[34] = Clip(N + B(1) - B(S + 1)) / 4;
    m[35] = Clip(W + B(1) - B(4)) / 4;
    m[36] = Clip(2 * NW - NNWW) / 4;
    m[37] = Clip(2 * NE - NNEE) / 4;
    m[38] = (W + Clip(3 * NEE - 3 * B(2 * S - 9) + B(3 * S - 12))) / 8;
  }
  SetDirect(Maps, m);

  if (C == 3) {
    // Padding: every hashed context is 0.
    TContextList Zero;
    while (Zero.n < ContextMap.nContexts) Zero.Add(0);
    SetHashed(ContextMap, Zero);
    return;
  }
  TContextList List;
  PlaneContexts(List, I, Planes24(B, S), C, pCtx[C], false, Complex != 0);
  SetHashed(ContextMap, List);
}

// ---------------------------------------------------------------------------------------

TImg32bModel::TImg32bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : TColourImageModel(Size, Complexity, Layout(true, Complexity), Hints) {}

uint64_t TImg32bModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return TableBytes(Size, Layout(true, Complexity));
}

uint32_t TImg32bModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  PredictMaps(Mixer);
  const uint32_t C = Color;
  const TImageContext& I = Images[C];
  const uint32_t t3 = (Info.c4 >> 5) & 7, t2 = (Info.c4 >> 8) & 0xC0, tW = (I.W >> 2) & 0x38;
  Mixer.SetContext(t3 + tW + t2 + C * 256, 1024);
  Mixer.SetContext(Info.c0 + C * 256, 1024);
  Mixer.SetContext(EdgeFlags(I, I.WW < I.W) + C * 512, 2048);
  return 4 * PredictorSigns(I) + C;
}

void TImg32bModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  UpdateMaps(Info);
  assert(Data.Width != 0 && "image blocks have a width");
  Width = Data.Width;
  if (Info.BitCount != 8) return;

  // The channel cycles whatever the stream position; a block always starts at channel 0.
  Color = (Color + 1) & 3;
  const TBack B{Ring};
  const uint32_t S = Data.Info;
  UpdateImageContext(Images[Color], B(4), B(S - 8), B(2 * S - 8), B(3 * S));
  SetContexts(Ring, S);
}

void TImg32bModel::SetContexts(const TRingBuffer& Ring, uint32_t S) {
  const TBack B{Ring};
  const uint32_t C = Color;
  const TImageContext& I = Images[C];
  const TPlanes P = Planes32(B, S, C, I);
  const int32_t W = I.W, N = I.N, NE = I.NE, NW = I.NW, NWW = I.NWW, NNW = I.NNW, NNE = I.NNE, Ctx = I.Ctx;
  const int32_t Colour = Is(C < 3), Ci = static_cast<int32_t>(C);

  int32_t m[10];
  m[0] = Colour * 256 + ((NE + N - NNE) & 255);
  m[1] = Colour * 256 + ((W + N - NW) & 255);
  m[2] = Is(C != 0) * P.P1 * 4 + Ci;
  m[3] = Colour * 256 + ((NE + W - N) & 255);
  m[4] = Ci;
  m[5] = Colour * 256 + ((N + NW - NNW) & 255);
  m[6] = Colour * 256 + ((NW + Is(C == 1 || C == 2) * (P.P1 - P.P1NW)) & 255);
  m[7] = Ctx * 4 + Ci;
  m[8] = 0;
  m[9] = Colour * 256 + ((NW + W - NWW) & 255);
  SetDirect(Maps, m);

  TContextList List;
  PlaneContexts(List, I, P, C, pCtx[C], true, Complex != 0);
  SetHashed(ContextMap, List);
}

}  // namespace tavo
