// SPDX-License-Identifier: MIT
// 8-bit palette block model: contexts recomputed once per byte from the image window.
#include "filtermodels/Img8bModel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>

namespace tavo {

// The context map is sized for 11 contexts, or 26 in the complex mode, matching K[0]..K[10] and
// K[0]..K[25] below.
TImg8bModel::TImg8bModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : TImg8bBase(Size, 15 * Complexity + 11, Complexity, Hints) {
  Maps.reserve(kMaps);
  Maps.emplace_back(19, 0, Hints);
  // All kMaps maps are built in either mode, each with the 19 that MemoryNeeded counts.
  for (uint32_t i = 1; i < kMaps; ++i) Maps.emplace_back(19, 4, Hints);
}

uint64_t TImg8bModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  return TContextMap::MemoryNeeded(Size, 15 * Complexity + 11) + kMaps * TStationaryMap32::MemoryNeeded(19);
}

// Only the window and position state return to a block start; the learnt tables carry over.
void TImg8bModel::Reset() { ResetImage(); }

uint32_t TImg8bModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  PredictMaps(Mixer);
  const int32_t W = Image.W, N = Image.N, NW = Image.NW, NE = Image.NE;
  // The selector is 4 · c0 plus the row quarter, 0 to 3, in the low bits.
  Mixer.SetContext(4 * Info.c0 + std::min(Col / std::max(1u, Width / 4), 3u), 1024);
  // W goes in the upper bits and the bit count in the low three.
  Mixer.SetContext(8 * static_cast<uint32_t>(W) + Info.BitCount, 2048);
  // Padding bytes all share selector 512, while image bytes select by the nine comparison flags.
  Mixer.SetContext((Padding == 0 ? 1u : 0u) * PackBits(std::abs(W - N) > 8, N < W, NW<W, std::abs(N - NW)> 8,
                                                       NW<N, std::abs(N - NE)> 8, NE < N, Image.WW < W, Image.NN < N) +
                       512 * Padding,
                   513);
  // Products on 32-bit unsigned values, wrapping as they may.
  return 4 * static_cast<uint32_t>(N) + (Width <= 4 * Col) + (Width <= 2 * Col) + (3 * Width <= 4 * Col);
}

void TImg8bModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  if (!LearnBit(Info, Data)) return;
  // AdvanceByte runs first so that the window and Col describe the next byte when its contexts are
  // built.
  SetContexts(Ring, AdvanceByte(Info, Data, Ring));
}

void TImg8bModel::SetContexts(TRingBuffer& Ring, uint32_t S) {
  const uint32_t W = Image.W, WW = Image.WW, WWW = Image.WWW, N = Image.N, NN = Image.NN, NNN = Image.NNN,
                 NW = Image.NW, NE = Image.NE, NNE = Image.NNE, NEE = Image.NEE, NWW = Image.NWW, NNW = Image.NNW,
                 NNWW = Image.NNWW, NNEE = Image.NNEE;
  const int32_t iW = Image.W, iWW = Image.WW, iWWW = Image.WWW, iN = Image.N, iNE = Image.NE;
  // Each value is doubled with Padding in the low bit, so W 37 gives 74 in the image and 75 in
  // padding and the two never share a slot.
  const std::array<uint32_t, kMaps> M = {2 * W + Padding, 2 * NWW + Padding, 2 * NNE + Padding, 2 * NEE + Padding,
                                         2 * N + Padding};
  SetMapContexts(M.data());

  // The context map numbers its contexts by call order: K0..K25 in this order. The
  // direct entries go to the map without Hash.
  const uint32_t p = 32 * Padding;
  // R is 0 on a flat step; otherwise 8 is added when the row rises (WW < W), plus ILog2 of min(W,
  // WW) / |W - WW| + 1, so W 100 and WW 90 give ILog2(10) + 8.
  const uint32_t R =
      W == WW
          ? 0u
          : ((WW < W ? 8u : 0u) | ILog2(std::min(W, WW) / std::max(1u, static_cast<uint32_t>(std::abs(iW - iWW))) + 1));
  std::array<uint32_t, kContexts> K{};
  // K[0] takes salt 21 although it comes first; image salts lie in 0..21 and padding salts in
  // 32..53.
  K[0] =
      Hash(p + 21,
           static_cast<uint32_t>(
               (ClampToNeighbours(2 * iNE - static_cast<int32_t>(NNEE), iW, iNE, static_cast<int32_t>(NEE)) + 1) / 2),
           static_cast<uint32_t>(
               ClampToNeighbours((3 * iN + 3 * iW - 2 * iNE + 1) / 4, iW, iN, iNE, static_cast<int32_t>(NEE))),
           R);
  K[1] = Hash(p, W, N);
  K[2] = Hash(p + 1, N, NN);
  K[3] = Hash(p + 2, W, NE);
  K[4] = Hash(p + 3, W, WW);
  K[5] = Hash(p + 4, NE, NNEE);
  K[6] = Hash(p + 5, NW, NNWW);
  K[7] = Hash(p + 6, W, NEE);
  K[8] = Hash(p + 7, NE, NEE);
  K[9] = Hash(p + 8, NNE, N);
  K[10] = Hash(p + 9, NW, NWW);
  if (Complex) {
    // Direct entries are 2 · value + Padding, so they stay below 512, and K[21] is Padding alone.
    K[11] = 2 * N + Padding;
    K[12] = 2 * W + Padding;
    K[13] = Hash(p + 11, W >> 3, WW >> 4, WWW >> 4);
    K[14] = 2 * NE + Padding;
    K[15] = Hash(p + 12, N >> 3, NN >> 4, NNN >> 4);
    K[16] = Hash(p + 13, W, N, NW);
    K[17] = 2 * NW + Padding;
    K[18] = 2 * NEE + Padding;
    K[19] = Hash(p + 14, NNW, NN);
    // These are the bytes S - 3 and S - 4 back, read straight from the ring rather than from the
    // window.
    K[20] = Hash(p + 15, Ring.ReadBack(S - 3), Ring.ReadBack(S - 4));
    K[21] = Padding;
    // Ctx is rounded to the nearest step of eight, alongside five flags on the slopes from WWW to
    // WW and from WW to W.
    K[22] =
        Hash(p + 16, static_cast<uint32_t>((Image.Ctx + 4) / 8),
             PackBits(std::abs(iWW - iWWW) > 8, iWWW<iWW, std::abs(iW - iWW)> 32, std::abs(iW - iWW) > 8, iWW < iW));
    K[23] = Hash(p + 17, N, NNN);
    K[24] = Hash(p + 18, WW, NN);
    K[25] = Hash(p + 20, W, WWW);
  }
  SetHashedContexts(K.data(), ContextCount());
  if (Seen) [[unlikely]]
    Seen->Take(M, K);
}

}  // namespace tavo
