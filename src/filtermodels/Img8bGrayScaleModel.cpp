// SPDX-License-Identifier: MIT
// 8-bit grey-scale block model: contexts are recomputed once per byte from the image
// window and the block ring; the mirror table is rebuilt once per row.
#include "filtermodels/Img8bGrayScaleModel.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace tavo {

namespace {

// Bytes are compared with their lowest bit ignored, in the search and in the extension.
inline uint32_t Masked(const uint8_t* p, uint32_t x) { return p[x] >> 1; }

// The four masked 7-bit values are packed into 28 bits with a in the top seven, so equal keys mean
// the four bytes match in that order.
inline uint32_t Key(const uint8_t* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (Masked(p, a) << 21) | (Masked(p, b) << 14) | (Masked(p, c) << 7) | Masked(p, d);
}

// Maps 0, 1, 3, 7 and 11 are fed a doubled value plus a flag that reaches 511, and they get one
// bit more than the rest; map 45, whose value is always 0, gets 10.
uint32_t MapBits(uint32_t i) {
  if (i == 45) return 10;
  return (i == 0 || i == 1 || i == 3 || i == 7 || i == 11) ? 19 : 18;
}

}  // namespace

// The search window [i + 4, j] always ends at last - 3 when a search starts: after a hit
// i moves past j, which sends j back there. So the highest k wanted is simply the highest
// position of the row whose four bytes match, provided it is not below i + 4; the sorted
// (key, position) list answers that with one binary search.
void TMirrorIndex::BuildJumps(const uint8_t* P, uint32_t Width, uint16_t* Jumps) {
  // A row wider than kRowBytes is indexed on its first kRowBytes bytes only.
  const uint32_t last = std::min(Width - 1u, kRowBytes - 1);
  std::fill_n(Jumps, kRowBytes, uint16_t{0});
  // When last is below 4, no block of four bytes plus its four-byte mirror fits, so Jumps stays
  // all zero.
  if (last < 4) return;
  const uint32_t top = last - 3;
  // Each key carries its start in the low 14 bits, which hold any k below kRowBytes, so sorting
  // orders entries by key and then by position.
  for (uint32_t k = 0; k <= top; ++k) fKeys[k] = (uint64_t{Key(P, k, k + 1, k + 2, k + 3)} << 14) | k;
  const auto first = fKeys.begin(), end = fKeys.begin() + top + 1;
  std::sort(first, end);
  uint32_t i = 0;
  while (i + 4 <= last) {
    // These are the four bytes at i read backwards; an entry with this key starts a block that
    // mirrors them.
    const uint64_t rev = Key(P, i + 3, i + 2, i + 1, i);
    // lower_bound on (rev + 1) << 14 lands on the first larger key, so the entry before it, if its
    // key is rev, is the highest position holding that key.
    const auto it = std::lower_bound(first, end, (rev + 1) << 14);
    if (it != first && (*(it - 1) >> 14) == rev && (*(it - 1) & 0x3FFF) >= i + 4) {
      const uint32_t k = static_cast<uint32_t>(*(it - 1) & 0x3FFF);
      // Worked case with i 0 and k 6: the run spans bytes 0 to 9 and len is 4. Jumps[9], [8], [7]
      // and [6] become 9, 7, 5 and 3, pointing back to bytes 0 to 3, and Jumps[5] becomes 1 only
      // if bytes 4 and 5 match. The first four pairs need no test, because the key match already
      // proves them.
      const uint32_t len = (k + 2 - i) / 2;
      for (uint32_t m = 0; m <= len; ++m) {
        if (m >= 4 && Masked(P, i + m) != Masked(P, k + 3 - m)) break;
        Jumps[k + 3 - m] = static_cast<uint16_t>(k - i - 2 * m + 3);
      }
      // The next search starts at k + 4, past the block just used.
      i = k + 3;
    }
    i += 1;
  }
}

TImg8bGrayScaleModel::TImg8bGrayScaleModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : TImg8bBase(Size, 8 * Complexity + 7, Complexity, Hints) {
  Maps.reserve(MapCount());
  for (uint32_t i = 0; i < MapCount(); ++i) Maps.emplace_back(MapBits(i), 4, Hints);
  Pixels.fill(127);
}

uint64_t TImg8bGrayScaleModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  // The row buffers and the mirror index live in the object itself.
  uint64_t n = sizeof(TImg8bGrayScaleModel) + TContextMap::MemoryNeeded(Size, 8 * Complexity + 7);
  // Maps are counted the same way the constructor builds them: 9 in the simple mode, all kMaps
  // otherwise.
  for (uint32_t i = 0; i < (Complexity ? kMaps : 9); ++i) n += TStationaryMap32::MemoryNeeded(MapBits(i));
  return n;
}

void TImg8bGrayScaleModel::Reset() {
  ResetImage();
  // Jumps are cleared so that no partner is used until the block's first row has been indexed;
  // Pixels go back to the same 127 the window starts from.
  Jumps.fill(0);
  Pixels.fill(127);
}

uint32_t TImg8bGrayScaleModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  PredictMaps(Mixer);
  // These are signed copies, so the differences below can go negative.
  const int32_t W = Image.W, N = Image.N, NW = Image.NW, NE = Image.NE, WW = Image.WW, NN = Image.NN;
  const uint32_t bc = Info.BitCount;
  // This is the column in sixteenths of the width, 0 to 15: Width 320 and Col 45 give 45 / 20 = 2.
  // The term (W + N) & 0x180 adds 0, 128, 256 or 384.
  Mixer.SetContext(std::min(Col / std::max(1u, Width / 16), 15u) +
                       16 * PackBits(W + N<16 * std::abs(W - N), std::abs(N - NW)> 8, bc > 2) + ((W + N) & 0x180),
                   512);
  // Every padding byte shares selector 1024, while image bytes select by the ten comparison flags.
  Mixer.SetContext(
      (Padding == 0 ? 1u : 0u) * PackBits(std::abs(W - N) > 4, N<W, std::abs(N - NE)> 4, NE<N, std::abs(W - NW)> 4,
                                          NW < W, WW < W, NN < N, Image.NNWW < NW, Image.NNEE < NE) +
          1024 * Padding,
      1025);
  // This is a sum of three squared gradients; with bytes from 0 to 255 it stays below 3 · 255²,
  // well inside 32 bits.
  const uint32_t grad = static_cast<uint32_t>((W - N) * (W - N) + (N - NN) * (N - NN) + (W - WW) * (W - WW));
  Mixer.SetContext(256 * bc + ((Info.c0 << (8 - bc)) & 0xF0) + std::min(Col / std::max(1u, Width / 4), 3u) +
                       4 * PackBits(std::abs(N - NE) > 32, ILog2(grad) > 6),
                   2048);
  // This is the column in steps of 3 · ILog2(Width), capped at 63.
  Mixer.SetContext(std::min(Col / std::max(1u, 3 * ILog2(Width)), 63u), 64);
  return 64 * PackBits(W + N < 32 * std::abs(W - WW), WW < W, W + N < 32 * std::abs(N - NN), NN < N) +
         8 * ILog2(static_cast<uint32_t>(W)) + std::min(Col / std::max(1u, Width / 8), 7u);
}

void TImg8bGrayScaleModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  if (!LearnBit(Info, Data)) return;
  // pCtx is saved before AdvanceByte moves the window on.
  pCtx = Image.Ctx;
  // Here Col still names the completed byte's column, and columns past the buffer all land in its
  // last slot.
  Pixels[std::min(Col, TMirrorIndex::kRowBytes - 1)] = Ring.ReadBack(1);
  const uint32_t S = AdvanceByte(Info, Data, Ring);
  // At a row start the row just finished is indexed, so its jumps apply to the row now begun,
  // whose bytes are then read back from the ring.
  if (Col == 0) fMirror.BuildJumps(Pixels.data(), Width, Jumps.data());
  SetContexts(Ring, S);
}

void TImg8bGrayScaleModel::SetContexts(TRingBuffer& Ring, uint32_t S) {
  auto B = [&Ring](uint32_t k) -> int32_t { return Ring.ReadBack(k); };
  const int32_t W = Image.W, WW = Image.WW, WWW = Image.WWW, N = Image.N, NN = Image.NN, NNN = Image.NNN, NW = Image.NW,
                NE = Image.NE, NNE = Image.NNE, NEE = Image.NEE, NWW = Image.NWW, NNW = Image.NNW, NNWW = Image.NNWW,
                NNEE = Image.NNEE;
  const int32_t BS3 = B(S - 3), BS4 = B(S - 4), BS5 = B(S - 5);
  const int32_t B3S1 = B(3 * S - 1), B4S = B(4 * S), B4S1 = B(4 * S - 1), B5S = B(5 * S), B2S3 = B(2 * S - 3);
  const int32_t B3S2 = B(3 * S - 2);
  // M is zero-filled because the simple mode sets only M[0] to M[8], and only nine maps exist to
  // read them.
  std::array<int32_t, kMaps> M{};
  M[0] = 2 * ClampToNeighbours(W + N - NW, W, NW, N, NE) + (N < NW);
  M[1] = 2 * ClampToNeighbours(N + NE - NNE, W, N, NE, NEE) + (NNE < NE);
  // This is quadratic extrapolation up the column, with N, NN and NNN weighted 3, -3 and 1; M[15]
  // does the same along the row.
  M[2] = Clip(3 * N - 3 * NN + NNN);
  M[3] = 2 * Clip(W + NE - N) + (WW < W);
  M[4] = ClampToNeighbours(N + NW - NNW, WWW, WW, W, NW, N, NE);
  M[5] = ClampToNeighbours(2 * W - WW, WWW, WW, W, NW, N, NE, NEE);
  M[6] = Clip(NWW + N - NNWW);
  M[7] = ((WW + NEE) & 0x1FE) + (std::abs(WW - NEE) > 16);
  M[8] = Clip((WW + W) / 2 + (N + NE) / 2 - (NW + NWW) / 2);
  if (Complex) {
    M[9] = Clip(NEE + N - NNEE);
    M[10] = Clip(NNEE + W - NNE);
    M[11] = 2 * Clip(NW + W - NWW) + (WW < W);
    M[12] = Clip((2 * Clip(2 * W - WW) + 3 * Clip(2 * N - NN) - Clip(2 * NW - NNWW)) / 4);
    M[13] = Clip(2 * NNE - B(4 * S - 2));
    M[14] = Clip(BS3 + W - NEE);
    M[15] = Clip(3 * W - 3 * WW + WWW);
    M[16] = (N + NNN) / 2;
    M[17] = (W + Clip(3 * NE - 3 * NNE + B3S1)) / 2;
    M[18] = Clip((WWW - 4 * WW + 6 * W + (Clip(2 * NE - NNE) + Clip(2 * NEE - B2S3)) / 2) / 4);
    // This is cubic extrapolation from N, NN, NNN and the byte 4 · S back, with weights 4, -6, 4
    // and -1.
    M[19] = ClampToNeighbours(4 * N - 6 * NN + 4 * NNN - B4S, NW, N, W, NE);
    const int32_t ne4 = ClampToNeighbours(4 * NE - 6 * NNE + 4 * B3S1 - B4S1, WW, W, N, NE, NEE, BS3, BS4, BS5);
    // In the weighted predictors here and below the weights add up to the divisor, 5 here, so on a
    // flat area of value v the sum before clipping is v.
    M[20] = Clip((5 * WWW - B(4) - 10 * WW + 10 * W + ne4) / 5);
    M[21] = Clip((B5S - 6 * B4S + 15 * NNN - 20 * NN + 15 * N + ClampToNeighbours(2 * W - NWW, W, NW, N, NE)) / 6);
    M[22] = Clip(W + N - NW);
    M[23] = Clip((4 * B(4) - B(5) - 5 * WWW + 5 * W + Clip(2 * NE - NNE)) / 4);
    M[24] = Clip((4 * B4S - B5S - 5 * NNN + 5 * N + ClampToNeighbours(2 * W - NWW, W, N)) / 4);
    M[25] = (W + N + BS5 + B(S - 7)) / 4;
    M[26] = Clip((B(3 * S - 3) - 4 * NNEE + 6 * NE + Clip(4 * W - 6 * NW + 4 * NNW - B(3 * S + 1))) / 4);
    M[27] = Clip(3 * ((N + 3 * NW) / 4) + (3 * B(3 * S + 2) + B(3 * S + 3)) / 4 - 3 * ((NNW + NNWW) / 2));
    M[28] = Clip(NN + W - NNW);
    M[29] = Clip((5 * NNN - B4S - 10 * NN + 10 * N +
                  ClampToNeighbours(4 * W - 6 * NWW + 4 * B(2 * S + 3) - B(3 * S + 4), W, NW, N, NE)) /
                 5);
    M[30] = Clip((B(5) - 6 * B(4) + 15 * WWW - 20 * WW + 15 * W + ne4) / 6);
    M[31] = ClampToNeighbours(4 * W - 6 * WW + 4 * WWW - B(4), W, NW, N, NE);
    M[32] = Clip(NNWW + W - B(2 * S + 3));
    M[33] = Clip(B(S + 3) + W - B(S + 4));
    M[34] = (W + WWW) / 2;
    M[35] = Clip(3 * ((N + 3 * NE) / 4) + (3 * B3S2 + B(3 * S - 3)) / 4 - 3 * ((NNE + NNEE) / 2));
    M[36] = B(6 * S);
    M[37] = ClampToNeighbours(2 * N - NN, W, N, NE, NEE, BS3);
    M[38] = Clip((8 * W + ClampToNeighbours(3 * NEE - 3 * NNEE + B3S2, WW, W, N, NE, NEE, BS3, BS4, BS5) - 3 * WW) / 6);
    M[39] = Clip(2 * W + NW - WW - 2 * NWW + B(S + 3));
    M[40] = Clip(2 * NE + NNE - NNEE - 2 * B3S2 + B(4 * S - 3));
    M[41] = Clip(NEE + NE - B2S3);
    M[42] = B4S;
    M[43] = (W + Clip(3 * NEE - 3 * B2S3 + B(3 * S - 4))) / 2;
    // The weights 28, 140, 35, -5 and -70 add up to the divisor 128.
    M[44] = Clip((28 * B(5) + 140 * W + 35 * Clip(2 * NE - NNE) - 5 * B(7) - 70 * WWW) / 128);
    // The value is always 0, which is why this map has the smallest table.
    M[45] = 0;
  }
  // Negative values wrap to their 32-bit pattern; the map keeps what its mask allows.
  SetMapContexts(M.data());

  // The context map numbers its contexts by call order: K0..K14 in this order.
  const uint32_t p = 32 * Padding;
  const uint32_t ucW = static_cast<uint32_t>(W), ucN = static_cast<uint32_t>(N);
  // This is the quarter of the row, as in Predict; a Width below 4 divides by 1.
  const uint32_t q4 = Col / std::max(1u, Width / 4);
  std::array<uint32_t, kContexts> K{};
  // Salts 0 to 14 in the image and 32 to 46 in padding keep each context's hashes apart from the
  // others'.
  K[0] = Hash(p, static_cast<uint32_t>(Image.Ctx), LogMeanDiff((N + NN) / 2, Clip(2 * W - WW)));
  // W and N are rounded to sixteenths, so W 200 gives 208 >> 4 = 13; the third term splits the row
  // into ILog2(Width) + 1 bands.
  K[1] = Hash(p + 1, (ucW + 8) >> 4, (ucN + 8) >> 4, Col / std::max(1u, Width / (ILog2(Width) + 1)));
  // On a steep row step W + 256 is halved, so W 200 gives 228 there and 456 otherwise; the ranges
  // 128..255 and 256..511 never meet.
  K[2] = Hash(p + 2, (ucW + 256) >> (W + WW < 16 * std::abs(W - WW) ? 1 : 0),
              16 * LogMeanDiff(W, WW) + LogMeanDiff(W, Clip(NE + NEE - NNEE)));
  K[3] = Hash(p + 3, (ucN + 1) >> 1, LogMeanDiff(N, Clip(2 * NN - NNN)));
  K[4] = Hash(p + 4, static_cast<uint32_t>(Clip(W + N - NW)), LogMeanDiff(Clip(N + NE - NNE), Clip(N + NW - NNW)));
  // The top nibbles of W and WW are packed into one byte, and WWW's top nibble gets the row
  // quarter in its low bits.
  K[5] = Hash(p + 5, (ucW & 0xF0) + (static_cast<uint32_t>(WW) >> 4), (static_cast<uint32_t>(WWW) & 0xF0) + q4);
  K[6] = Hash(p + 6, (static_cast<uint32_t>(ClampToNeighbours(2 * N - NN, NW, W, NNN, NN, N, NE)) & 0xF0) +
                         (static_cast<uint32_t>(ClampToNeighbours(2 * W - WW, WWW, WW, W, NW, N, NE, NEE)) >> 4));
  if (Complex) {
    K[7] =
        Hash(p + 7, static_cast<uint32_t>((NNN + N + 2) / 4), static_cast<uint32_t>(Clip(3 * N - 3 * NN + NNN)) >> 1);
    K[8] =
        Hash(p + 8, static_cast<uint32_t>((WWW + W + 2) / 4), static_cast<uint32_t>(Clip(3 * W - 3 * WW + WWW)) >> 1);
    K[9] = Hash(p + 9, static_cast<uint32_t>(NE), static_cast<uint32_t>(NNEE));
    K[10] = Hash(p + 10, ucN, static_cast<uint32_t>(NN));
    K[11] = Hash(p + 11, ucW, static_cast<uint32_t>(WW));
    K[12] = Hash(p + 12, static_cast<uint32_t>(NW), static_cast<uint32_t>(NNWW));
    const uint32_t jump = Jumps[std::min(Col, TMirrorIndex::kRowBytes - 1)];
    // The ring distance equals the jump because ReadBack(1) is the byte just completed. A partner
    // byte is offset by 256 so it hashes apart from the small quarter numbers used when Col has no
    // partner.
    K[13] = Hash(p + 13, jump != 0 ? Ring.ReadBack(jump) + 256u : q4);
    K[14] = Hash(p + 14, ucN >> 1, static_cast<uint32_t>(NNN) >> 3);
  }
  // Only the first ContextCount entries go to the map: 7 in the simple mode, all 15 otherwise.
  SetHashedContexts(K.data(), ContextCount());
  // Take receives both arrays whole, including entries left unused in the simple mode.
  if (Seen) [[unlikely]]
    Seen->Take(M, K);
}

}  // namespace tavo
