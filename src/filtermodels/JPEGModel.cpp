// SPDX-License-Identifier: MIT
// The JPEG model. Sums and products of coefficient values wrap modulo 2^32 (they are taken
// on unsigned values and read back as signed), divisions truncate toward zero, and the
// order of the SetContext calls numbers the contexts, so all three are part of the
// stored format. Data that cannot be a baseline scan ends the block (End) before any
// table is read outside its bounds.
#include "filtermodels/JPEGModel.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

constexpr uint32_t kRingBits = 17;
constexpr uint32_t kRing = uint32_t{1} << kRingBits;

// Row and column of each zig-zag index.
struct TZigZag {
  uint8_t Row[64], Col[64];
  constexpr TZigZag() : Row(), Col() {
    uint32_t k = 0;
    for (uint32_t s = 0; s < 15; ++s) {
      const uint32_t lo = s > 7 ? s - 7 : 0, hi = s < 7 ? s : 7;
      for (uint32_t t = 0; t <= hi - lo; ++t, ++k) {
        const uint32_t r = (s & 1) ? lo + t : hi - t;  // odd diagonals run down, even ones up
        Row[k] = static_cast<uint8_t>(r);
        Col[k] = static_cast<uint8_t>(s - r);
      }
    }
  }
};
constexpr TZigZag kZig;

inline uint32_t U(int32_t x) { return static_cast<uint32_t>(x); }
inline int32_t I(uint32_t x) { return static_cast<int32_t>(x); }
inline uint32_t Is(bool c) { return c ? 1u : 0u; }
inline int32_t Abs(int32_t x) { return x < 0 ? -x : x; }

// Weight of row or column t in the border relations of the inverse DCT.
inline int32_t W8(uint32_t t) { return t == 0 ? 185 : 256 + 16 * static_cast<int32_t>(t); }

// sign(x) * ILog(10 |x| + 1), the magnitude taken modulo 2^32 as ILog reads 16 bits.
inline int32_t S(int32_t x) {
  const uint32_t a = x < 0 ? 0u - U(x) : U(x);
  const int32_t l = static_cast<int32_t>(ILog(10u * a + 1u));
  return x < 0 ? -l : l;
}

// Signed division truncating toward zero that cannot trap (the divisor is positive here,
// but a wrapped dividend may be the most negative value).
inline int32_t Div(int32_t a, int32_t b) {
  assert(b > 0);
  return static_cast<int32_t>(int64_t{a} / b);
}

}  // namespace

TJPEGModel::TJPEGModel(uint32_t Size, uint32_t Complexity, const TAllocHints& Hints)
    : cBufferTable(kRing, Hints),
      cBuffer2Table(uint64_t{kRing} * sizeof(int32_t), Hints),
      cBuffer(cBufferTable.Data()),
      cBuffer2(reinterpret_cast<int32_t*>(cBuffer2Table.Data())),
      ContextMap(Size, 10 + 13 * (Complexity != 0 ? 1 : 0), Hints),
      MJPEGMap(Size - 2, 1, Hints),
      nCtxs(10 + 13 * (Complexity != 0 ? 1 : 0)) {
  assert(Complexity <= 1);
  for (uint32_t k = 0; k < 64; ++k) zPos[8 * kZig.Row[k] + kZig.Col[k]] = static_cast<uint8_t>(k);
  Reset();
  frameId = 0;
}

uint64_t TJPEGModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  const uint32_t n = 10 + 13 * (Complexity != 0 ? 1 : 0);
  return T3bitContextMap::MemoryNeeded(Size, n) + T3bitContextMap::MemoryNeeded(Size - 2, 1) +
         uint64_t{kRing} * (1 + sizeof(int32_t));
}

void TJPEGModel::Reset() {
  std::memset(cBuffer, 0, kRing);
  std::memset(cBuffer2, 0, size_t{kRing} * sizeof(int32_t));
  std::fill(std::begin(last), std::end(last), 0);
  std::fill(std::begin(blockW), std::end(blockW), 0);
  std::fill(std::begin(blockN), std::end(blockN), 0);
  std::fill(std::begin(adv_pred), std::end(adv_pred), 0);
  std::fill(std::begin(sumU), std::end(sumU), 0);
  std::fill(std::begin(sumV), std::end(sumV), 0);
  std::fill(std::begin(pred), std::end(pred), 0);
  std::fill(std::begin(nBlocks), std::end(nBlocks), 0);
  std::memset(ZeroCount, 0, sizeof(ZeroCount));
  Huff = {};
  Neighbours = {};
  fActive = true;
  Start = true;
  hc = hc2 = coef = MCUPos = 0;
  zX = zY = 0;
  MCUCount = 0;
  bufPos = RSTInterval = ssum = hbCount = 0;
  Walk.BlockStarts();
  FrameWalk.BlockStarts();
  row = column = 0;
  RS = -1;
  RSTx = 0xD0;
}

void TJPEGModel::SetUp(TJPEGImage& J) {
  const int32_t n = J.MCUSize;
  // The parser reports no MCU of more than 10 blocks and no subsampled frame whose
  // components' blocks would run past the per-block arrays below.
  assert(n >= 1 && n <= 10 && J.hMax >= 1 && J.hMax <= 10 && J.Nf <= 4 && J.Width != 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t found = 0;
    for (int32_t j = n - 1; j >= 1; --j)
      if (J.Color[(i + j) % n] == J.Color[i]) {
        found = j;
        break;
      }
    last[i] = blockW[i] = 64 * (n - found);
  }
  const bool subsampled = static_cast<int32_t>(J.Nf) < n;
  J.Width = static_cast<uint16_t>((J.Width - 1) / (8 * J.hMax) + 1);
  J.MCUSize = 64 * n;
  for (int32_t& v : blockN) v = J.MCUSize * J.Width;
  for (uint32_t i = 0; i < J.Nf && i < 4; ++i) {
    const uint32_t H = J.SOFComponents[i][1] >> 4, V = J.SOFComponents[i][1] & 15;
    nBlocks[i] = static_cast<uint8_t>(H * V);
  }
  if (subsampled) {
    uint32_t E = 0;
    for (uint32_t i = 0; i < J.Nf && i < 4; ++i) {
      if (nBlocks[i] == 1) {
        E += 1;
        continue;
      }
      const int32_t H = J.SOFComponents[i][1] >> 4, V = J.SOFComponents[i][1] & 15;
      // Blocks E .. E + max(H, H x V) - 1 are written below (none when H is 0).
      const uint32_t touched = H == 0 ? 0 : std::max<uint32_t>(H, nBlocks[i]);
      assert(E + touched <= 10);
      if (E + touched > 10) break;
      if (H >= 2) {
        blockW[E] += 64 * (V - 1) * H;
        for (uint32_t t = H; t < nBlocks[i]; t += H) blockW[E + t] = blockW[E];
      }
      for (int32_t t = 0; t < H; ++t) blockN[E + t] -= 64 * (V - 1) * H;
      for (uint32_t t = H; t < nBlocks[i]; ++t) blockN[E + t] = 64 * H;
      E += nBlocks[i];
    }
  }
  RSTInterval = J.RestartInterval;
  frameId = std::min(frameId + 1, 4095u);
  Start = false;
}

void TJPEGModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& Ring) {
  TJPEGImage& J = Data.JPG;
  if (Start) SetUp(J);
  if (!fActive) return;

  // Markers: a restart marker resets the decoder, any other ends the scan.
  if (Info.BitCount == 8 && (Info.c4 & 0xFF00) == 0xFF00 && Info.c0 != 0) {
    if ((Info.c0 & 0xF8) == 0xD0) {
      Huff = {};
      MCUPos = 0;
      RS = -1;
      std::fill(std::begin(pred), std::end(pred), 0);
      RSTx = static_cast<uint8_t>((RSTx + 1) & 0xF7);
      MCUCount = 0;
    } else {
      End();
    }
  }
  // The byte after FF (stuffing or a marker code) is not Huffman data.
  if (Ring.ReadBack(Info.BitCount == 8 ? 2 : 1) == 0xFF) return;
  if (!Decode(Info, J)) End();
}

bool TJPEGModel::Decode(const TGlobalInfo& Info, TJPEGImage& J) {
  if (Huff.Bits > 32) return false;
  Huff.Code = 2 * Huff.Code + Info.Bit;
  Huff.Bits += 1;

  uint32_t zz = MCUPos & 63, b = MCUPos >> 6;
  if (RS < 0) {
    if (Huff.Bits > 16 || b >= 10) return false;
    const uint32_t ac = Is(zz != 0);
    const uint32_t t = J.Huffman.Selection[10 * ac + b];
    if (t > 3) return false;
    const uint32_t* e = J.Huffman.Tables.Data[64 * ac + 16 * t + Huff.Bits - 1];
    const uint32_t first = e[0], end = e[1], index = e[2];
    if (first > end || index >= 2048) return false;
    if (Huff.Code < end) {
      if (Huff.Code < first) return false;
      const uint32_t s = index + (Huff.Code - first);
      if (s >= 2048) return false;
      RS = J.Huffman.Buffer[s];
      Huff.Size = Huff.Bits;
    }
  }
  if (RS >= 0 && Huff.Bits == Huff.Size + (U(RS) & 15)) {
    if (!Coefficient(J, zz, b)) return false;
    if (MCUPos > U(J.MCUSize)) return false;
    if (MCUPos == U(J.MCUSize)) {
      MCUPos = 0;
      MCUCount += 1;
      column += 1;
      if (column == J.Width) {
        column = 0;
        row += 1;
      }
    }
    Huff = {};
    RS = -1;
    Predictions(J);
    zz = MCUPos & 63;
    b = MCUPos >> 6;
  }

  // Every bit: the maps learn it within the current 3-bit group of the code.
  hbCount += 1;
  if (hbCount > 2 || Huff.Bits == 0) hbCount = 0;
  Walk.Guard();
  ContextMap.Update(hbCount, Info.Bit);
  FrameWalk.Guard();
  MJPEGMap.Update(hbCount, Info.Bit);
  assert(b < 10);
  comp = J.Color[b];
  coef = zz + 64 * comp;
  // 2^(Bits + 2) wraps to 0 for the longest codes with their extra bits.
  hc = (4 * Huff.Code + 2 * Is(comp == 0) + Is(zz == 0)) | static_cast<uint32_t>(uint64_t{1} << (Huff.Bits + 2));
  const uint32_t a = static_cast<uint32_t>(uint64_t{1} << (Huff.Bits - Huff.Size));
  hc2 = 2 * (a + (Huff.Code & (a - 1))) + Is(Huff.Size > 0);
  if (coef >= 256) return false;
  if (hbCount != 0) return true;
  SetContexts(J, zz, b);
  return true;
}

bool TJPEGModel::Coefficient(TJPEGImage& J, uint32_t zz, uint32_t b) {
  RS1 = RS;
  const uint32_t n = U(RS) & 15;
  int32_t x = I(Huff.Code & ((1u << n) - 1));
  if (n > 0 && (U(x) >> (n - 1)) == 0) x = x - (1 << n) + 1;

  if (zz != 0) {
    if (RS == 0) {  // end of block
      MCUPos = (MCUPos + 63) & ~63u;
      if (MCUPos > U(J.MCUSize) || MCUPos > 640) return false;
      while ((bufPos & 63) != 0) {
        C2(bufPos) = 0;
        C1(bufPos) = 0;
        bufPos += 1;
      }
      // Zeros after each position of the block just ended.
      assert(comp < 4);
      uint8_t* z = ZeroCount[comp & 3];
      const uint32_t d = bufPos - 64;
      z[63] = 0;
      for (int32_t k = 62; k >= 0; --k) z[k] = static_cast<uint8_t>(z[k + 1] + Is(C2(d + U(k) + 1) == 0));
      return true;
    }
    const uint32_t r = U(RS) >> 4;
    if (n > 10 || ((MCUPos + r) >> 6) != (MCUPos >> 6)) return false;
    MCUPos += r + 1;
    for (uint32_t u = r; u >= 1; --u) {
      C2(bufPos) = 0;
      C1(bufPos) = static_cast<uint8_t>(16 * u + n);
      bufPos += 1;
    }
    C2(bufPos) = x;
    C1(bufPos) = static_cast<uint8_t>(16 * n + (((4 * Huff.Code) >> n) & 3) + 12);
    bufPos += 1;
    ssum += n;
    return true;
  }

  // DC: the size is the whole symbol.
  const uint32_t size = U(RS);
  if (size >= 12) return false;
  MCUPos += 1;
  if (MCUPos >= 640) return false;
  comp = J.Color[b];
  if (comp >= 4) return false;
  pred[comp] = I(U(pred[comp]) + U(x));
  dc = U(pred[comp]);
  C2(bufPos) = pred[comp];
  C1(bufPos) = static_cast<uint8_t>(((dc + 1023) >> 3) & 255);
  bufPos += 1;
  if (b == 0) {
    ssum1 = 0;
    ssum2 = ssum3;
  } else {
    if (J.Color[b - 1] == J.Color[0]) {
      ssum3 = ssum;
      ssum1 += ssum;
    }
    ssum2 = ssum1;
  }
  ssum = size;
  return true;
}

void TJPEGModel::Predictions(const TJPEGImage& J) {
  const uint32_t zz = MCUPos & 63, b = MCUPos >> 6;
  assert(b < 10);
  const uint32_t d = bufPos - zz;  // the current block's first coefficient

  // 1. Border sums.
  if (zz != 0) {
    const uint32_t p = zz - 1;
    const uint32_t y = U(C2(bufPos - 1)) * Q(J, b, p);
    sumU[kZig.Col[p]] = I(U(sumU[kZig.Col[p]]) - y * U(W8(kZig.Row[p])));
    sumV[kZig.Row[p]] = I(U(sumV[kZig.Row[p]]) - y * U(W8(kZig.Col[p])));
  } else {
    uint32_t u[8] = {}, v[8] = {};
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) {
        const uint32_t k = zPos[8 * r + c];
        const uint32_t q = Q(J, b, k);
        u[c] += U((r & 1) ? -W8(r) : W8(r)) * q * U(C2(d - U(blockN[b]) + k));
        v[r] += U((c & 1) ? -W8(c) : W8(c)) * q * U(C2(d - U(blockW[b]) + k));
      }
    for (uint32_t t = 0; t < 8; ++t) {
      sumU[t] = I(u[t]);
      sumV[t] = I(v[t]);
    }
  }

  // 2. Predictions from the left border (i = 0), both (1) and the top border (2): the
  // first of the next few positions whose prediction stands out is flagged.
  const int32_t prevDC = C2(d - U(last[b]));
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t kMax = std::min(63u - zz, 7u);
    for (uint32_t k = 0; k <= kMax; ++k) {
      const uint32_t p = zz + k;
      zX = kZig.Col[p];
      zY = kZig.Row[p];
      const int32_t num = Div(I(i * U(sumU[zX]) + (2 - i) * U(sumV[zY])), 2);
      const int32_t den = I(Q(J, b, p) * 185u * U(zX + 16) * U(zY + 16) / 256u);
      int32_t g = Div(num, den);
      if (p == 0) g = I(U(g) - U(prevDC));
      const int32_t h = S(g);
      if (k == 0) {
        adv_pred[i] = h;
        adv_pred[4 + i] = h / 40;
      } else if (Abs(h) > Abs(adv_pred[i]) + 5) {
        const int32_t step = 2 * static_cast<int32_t>(k) + (h > 0 ? 1 : 0);
        adv_pred[i] += 640 * step;
        if (Abs(h / 40) > Abs(adv_pred[4 + i]) + 1) adv_pred[4 + i] += 64 * step;
        break;
      }
    }
    adv_pred[i] /= 10;
  }

  // 3. From both borders at once.
  zX = kZig.Col[zz];
  zY = kZig.Row[zz];
  uint32_t e = 2 * U(sumU[zX]) + 2 * U(sumV[zY]);
  for (int32_t t = 0; t < 8; ++t) e -= Is(zX < t) * U(sumU[t]) + Is(zY < t) * U(sumV[t]);
  int32_t ev = Div(I(e), I(185 * Q(J, b, zz)));
  if (zz == 0) ev = I(U(ev) - U(prevDC));
  adv_pred[3] = S(ev) / 10;

  // 4. Neighbours in the block, scaled to this position's quantizer.
  const int32_t qz = I(Q(J, b, zz));
  auto value = [&](uint32_t k) { return S(Div(I(U(C2(d + k)) * Q(J, b, k)), qz)) / 10; };
  TCoefficientContext& n = Neighbours;
  uint32_t k = zX >= 1 ? zPos[8 * zY + zX - 1] : 0;
  n.W = zX >= 1 ? value(k) : 127;
  n.RS_W = C1(d + k);
  k = zY >= 1 ? zPos[8 * (zY - 1) + zX] : 0;
  n.N = zY >= 1 ? value(k) : 127;
  n.RS_N = C1(d + k);
  n.WW = zX >= 2 ? value(zPos[8 * zY + zX - 2]) : 127;
  n.NN = zY >= 2 ? value(zPos[8 * (zY - 2) + zX]) : 127;
  n.NW = zX >= 1 && zY >= 1 ? value(zPos[8 * (zY - 1) + zX - 1]) : 127;

  // 5. No block to the left in the first column, none above in the first row.
  if (column == 0) {
    adv_pred[1] = adv_pred[2];
    adv_pred[0] = 1;
  }
  if (row == 0) {
    adv_pred[1] = adv_pred[0];
    adv_pred[2] = 1;
  }
}

// The contexts of one group in SetContext order, collected first so that their slots can
// be fetched into the cache together.
struct TJPEGModel::TContextList {
  uint32_t K[23];
  uint32_t n = 0;
  void SetContext(uint32_t v) { K[n++] = v; }
};

void TJPEGModel::SetAll(const TContextList& List, uint32_t Frame) {
  for (uint32_t i = 0; i < List.n; ++i) ContextMap.Table.Prefetch(ContextHash(List.K[i], i));
  MJPEGMap.SetContext(Frame);
  for (uint32_t i = 0; i < List.n; ++i) ContextMap.SetContext(List.K[i]);
  Walk.ContextsSet();
  FrameWalk.ContextsSet();
}

void TJPEGModel::SetContexts(const TJPEGImage& J, uint32_t zz, uint32_t b) {
  zX = kZig.Col[zz];
  zY = kZig.Row[zz];
  const uint32_t RW = C1(bufPos - U(blockW[b])), RN = C1(bufPos - U(blockN[b]));
  const uint32_t q = Q(J, b, zz) - 1;
  const int32_t W = Neighbours.W, N = Neighbours.N, NW = Neighbours.NW, WW = Neighbours.WW, NN = Neighbours.NN;
  const uint32_t uX = U(zX), uY = U(zY);
  const uint32_t rs1 = U(RS1);
  const int32_t* ap = adv_pred;

  const uint32_t frame = Hash(MCUPos, column, row, hc >> 2);
  MJPEGMap.Table.Prefetch(ContextHash(frame, 0));
  TContextList m;
  m.SetContext(Hash(hc >> 2, coef, U(ap[1])));
  m.SetContext(Hash(0, hc >> 2, coef, ssum / 8));
  m.SetContext(Hash(64 * (16 + 8 * Is(column == 0) + 4 * Is(zX == 0) + 2 * Is(zY == 0) + Is(comp == 0)), hc >> 2,
                    U(ap[2]), U(ap[0] / 2)));
  m.SetContext(Hash(hc >> 1, 16 * ILog2((rs1 >> 4) + 1) + (rs1 & 15), U(W), U(N)));
  m.SetContext(Hash(zz, hc >> 1, ssum / 6, U(ap[2])));
  m.SetContext(Hash(zz + 320, hc >> 1, ILog2(ssum * (ssum + 3)), U(ap[0])));
  m.SetContext(Hash(hc >> 1, zz + 64 * U(NW / 4), 31 * U(WW / 2) + U(W), 31 * U(NN / 2) + U(N)));
  m.SetContext(Hash(hc, MCUPos & 56, ILog2(ssum2) + 32 * ILog2(ssum3), U(ap[3])));
  m.SetContext(Hash(zz + 640, hc >> 1, 8 * ILog2((rs1 >> 4) + 3) + std::min(rs1 & 15, 7u), RW + 256 * RN));
  m.SetContext(Hash(hc, U(ap[1]), ILog2(((rs1 & 15) + ssum) / (zz + 1))));
  if (nCtxs != 23) return SetAll(m, frame);

  uint32_t P = 0;
  if (comp > 1) P = 256 * (comp - 1) + C1(bufPos - 64);
  uint32_t A = 0;
  if (comp != 0 && nBlocks[comp & 3] < 2) {
    const uint32_t f = J.SOFComponents[(comp - 1) & 3][1];
    const uint32_t hv = (f >> 4) * (f & 15);
    if (hv == 1 || hv == 2 || hv == 4) {
      uint32_t sum = 0;
      for (uint32_t j = 1; j <= hv; ++j) sum += U(C2(bufPos - 64 * j));
      const int32_t mean = I(sum) / I(hv);
      const int32_t l = static_cast<int32_t>(ILog2((mean < 0 ? 0u - U(mean) : U(mean)) + 1));
      A = U(mean < 0 ? -l : l) & 255;
    }
  }
  const int32_t a1 = Abs(ap[1]);
  const uint32_t c = ILog2(U(a1));
  const uint32_t M = 2 * c + Is(ap[1] < 0) + 64 * (U(a1) >> (c > 4 ? c - 4 : 0));

  m.SetContext(Hash(zz + 960, hc >> 1, Neighbours.RS_N, U(ap[2])));
  m.SetContext(Hash(hc, 2 * uX + Is(zY > 5), U((W + 1) / 2 + 64 * (WW / 6)), U(ap[4])));
  m.SetContext(Hash(hc, uY / 2, U((N + 1) / 2 + 64 * (NN / 6)), U(ap[6])));
  m.SetContext(
      Hash(hc, std::min(std::max(uX + uY, 4u), 12u) + std::min(q, 2u), std::min(ssum / (zz + 1), 3u), U(ap[5])));
  m.SetContext(
      Hash(hc >> 1, std::min(uX + uY, 7u) + (column & 8184), U(W / 4 + 17 * (WW / 5)), U(N / 4 + 17 * (NN / 5))));
  m.SetContext(Hash(zz + 5120, hc >> 1, Neighbours.RS_W, U(ap[0])));
  m.SetContext(
      Hash(hc, U(N / 4 + 31 * (W / 4) + 967 * (NW / 4)), ILog2(uX + uY), 2 * ILog2(U(Abs(ap[3])) + 1) + Is(ap[3] < 0)));
  m.SetContext(Hash(8 * (hc2 & 127) + 4 * Is(Huff.Bits > 5) + 2 * Is(comp == 0) + Is(uX + uY == 0),
                    (U(ap[0]) & 56) + ((U(ap[2]) & 56) >> 3), RW, U(ap[3])));
  m.SetContext(Hash(hc >> 1, zz, ILog2(ssum / (zz + 1) + 1), P));
  m.SetContext(
      Hash(hc, Is(comp > 1) * ILog2(ZeroCount[(std::max(comp, 1u) - 1) & 3][0]), U(comp > 1 ? ap[4] : ap[0]), P));
  m.SetContext(Hash(hc, U(ap[2] / 2), 4 * comp + Is(uX + uY < 7), A));
  m.SetContext(Hash(hc >> 1, U(W / 2 + 71 * (N / 2)), M));
  m.SetContext(Hash(hc >> 1, zz, column >> 1));
  SetAll(m, frame);
}

uint32_t TJPEGModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  const uint32_t constant = U(nCtxs) + 1;
  auto fixed = [&](int32_t Value, uint32_t Ctx) {
    for (uint32_t i = 0; i < constant; ++i) Mixer.AddStretched(Value);
    for (int i = 0; i < 3; ++i) Mixer.SetContext(Ctx, 3);
    return 0u;
  };
  if (!fActive) return fixed(0, 2);
  const bool restartDue = RSTInterval != 0 && RSTInterval == MCUCount;
  if ((Info.c4 & 0xFF) == 0xFF) {
    if (!restartDue) return fixed(-2048, 0);  // the stuffing byte 00
    // The marker's code: the expected D0..D7, one bit at a time.
    for (uint32_t i = 0; i < constant; ++i) Mixer.AddStretched(((RSTx >> (7 - Info.BitCount)) & 1) ? 2047 : -2048);
    for (int i = 0; i < 3; ++i) Mixer.SetContext(1, 3);
    return 0;
  }
  if (restartDue && MCUPos == 0) return fixed(2047, 1);  // padding ones and the marker's FF

  Walk.Guard();
  ContextMap.Predict(Mixer);
  FrameWalk.Guard();
  if (frameId > 1) {
    MJPEGMap.Predict(Mixer);
  } else {
    Mixer.AddStretched(0);
    MJPEGMap.Bypass();
  }
  const uint32_t xy = U(zX + zY);
  Mixer.SetContext(9 + 2 * (hc & 0x1FE) + std::min(ILog2(xy + 1), 3u), 1033);
  Mixer.SetContext(4 * coef + std::min(Huff.Bits, 3u), 1024);
  Mixer.SetContext(256 * (2 * Is(Huff.Bits > 6) + Is(xy < 4)) + (hc2 & 255), 1024);
  return 16 * (hc2 & 63) + 8 * Is(adv_pred[1] > 0) + 4 * Is(Huff.Bits > 4) + 2 * Is((hc & 2) != 0) + Is(xy < 5);
}

}  // namespace tavo
