// SPDX-License-Identifier: MIT
// Raw image block model: sample reconstruction from the bit stream, the neighbour offsets
// of the colour filters, and the contexts set at the start of every group of four bits.
#include "filtermodels/RawImageModel.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "core/RawDescriptor.h"
#include "filtermodels/ImageContext.h"  // PackBits of flags
#include "modelling/HashTables.h"
#include "modelling/Mixer.h"

namespace tavo {

// Rows top to bottom; colours 0, 1, 2.
const uint8_t kPredefinedCfa[3][kCfaCells] = {
    {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1},
    {0, 2, 1, 2, 0, 1, 1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2},
    {1, 2, 1, 1, 0, 1, 0, 1, 0, 2, 1, 2, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 1, 2, 1, 2, 0, 1, 0, 1, 0, 1, 1, 2, 1},
};

namespace {

int32_t Remainder(int32_t a, int32_t m) { return ((a % m) + m) % m; }

// Column searches in one row of a periodic pattern. A colour that the row lacks is not
// found within the reach; the offset is then 0 (no predefined row lacks one).
class TCfaRow {
 public:
  TCfaRow(const TCFAInfo& CFA, int32_t Y, int32_t X) : fCFA(CFA), fY(Y), fX(X) {}

  uint32_t At(int32_t d) const {
    const int32_t w = fCFA.Width, h = fCFA.Height;
    return fCFA.Pattern[Remainder(fY, h) * w + Remainder(fX + d, w)];
  }
  // The largest d < From whose colour satisfies Match.
  template <class TMatch>
  int32_t Left(int32_t From, TMatch Match) const {
    for (int32_t d = From - 1; d >= From - kReach; --d)
      if (Match(At(d))) return d;
    return 0;
  }
  // The smallest d > From whose colour satisfies Match.
  template <class TMatch>
  int32_t Right(int32_t From, TMatch Match) const {
    for (int32_t d = From + 1; d <= From + kReach; ++d)
      if (Match(At(d))) return d;
    return 0;
  }
  // The d of smallest magnitude with colour c, -k tried before +k.
  int32_t Nearest(uint32_t c) const {
    for (int32_t k = 0; k <= kReach; ++k) {
      if (At(-k) == c) return -k;
      if (At(k) == c) return k;
    }
    return 0;
  }

 private:
  static constexpr int32_t kReach = 2 * static_cast<int32_t>(kCfaCells);
  const TCFAInfo& fCFA;
  int32_t fY, fX;
};

// 12-bit probability of -2048 in the stretch domain: the neutral input of bits that carry
// no sample.
constexpr int32_t kNeutralInput = -2048;

// (d + 2^27) shr max(ILog2(d) - k, f), the maximum taken as signed values.
uint32_t Quant(int32_t d, int32_t k, int32_t f) {
  const uint32_t u = static_cast<uint32_t>(d);
  return (u + 0x8000000u) >> std::max(static_cast<int32_t>(ILog2(u)) - k, f);
}

// Magnitude class and sign of a difference of two samples.
uint32_t SignedLog(uint32_t a, uint32_t b) {
  const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
  return (ILog2(static_cast<uint32_t>(std::abs(d)) + 1) & 14) | (a < b ? 1u : 0u);
}

// x + 2^31 shifted right by max(ILog2(x) - k, f).
uint32_t Scaled(uint32_t x, int32_t k, int32_t f) {
  return (x + 0x80000000u) >> std::max(static_cast<int32_t>(ILog2(x)) - k, f);
}

}  // namespace

void BuildCFAOffsets(TCFAInfo& CFA) {
  for (int32_t y = 0; y < CFA.Height; ++y) {
    for (int32_t x = 0; x < CFA.Width; ++x) {
      int32_t* o = CFA.Offsets[y * CFA.Width + x];
      const TCfaRow row(CFA, y, x), up1(CFA, y - 1, x), up2(CFA, y - 2, x), up3(CFA, y - 3, x);
      const uint32_t c = row.At(0);
      auto is = [](uint32_t k) { return [k](uint32_t v) { return v == k; }; };
      o[rnW] = row.Left(0, is(c));
      o[rnWW] = row.Left(o[rnW], is(c));
      o[rnWWW] = row.Left(o[rnWW], is(c));
      o[rnP1] = row.Left(0, [c](uint32_t v) { return v != c; });
      const uint32_t c1 = row.At(o[rnP1]);
      o[rnWp1] = row.Left(o[rnP1], is(c1));
      o[rnP2] = row.Left(o[rnP1], [c, c1](uint32_t v) { return v != c && v != c1; });
      const uint32_t c2 = row.At(o[rnP2]);
      o[rnWp2] = row.Left(o[rnP2], is(c2));

      o[rnN] = up1.Nearest(c);
      o[rnNW] = up1.Left(o[rnN], is(c));
      o[rnNWW] = up1.Left(o[rnNW], is(c));
      o[rnNE] = up1.Right(o[rnN], is(c));
      o[rnNEE] = up1.Right(o[rnNE], is(c));
      o[rnNp1] = up1.Left(o[rnN], is(c1));
      o[rnNWp1] = up1.Left(o[rnNp1], is(c1));
      o[rnNEp1] = up1.Right(o[rnNp1], is(c1));
      o[rnNp2] = up1.Left(o[rnN], is(c2));
      o[rnNEp2] = up1.Right(o[rnNp2], is(c2));

      o[rnNN] = up2.Nearest(c);
      o[rnNNW] = up2.Left(o[rnNN], is(c));
      o[rnNNWW] = up2.Left(o[rnNNW], is(c));
      o[rnNNE] = up2.Right(o[rnNN], is(c));
      o[rnNNEE] = up2.Right(o[rnNNE], is(c));

      o[rnNNN] = up3.Nearest(c);
    }
  }
}

TRawImageModel::TRawImageModel(uint32_t Size, uint32_t /*Complexity*/, const TAllocHints& Hints)
    : ContextMap(Size, kContexts, Hints),
      Map(kMapBits, 0, Hints),
      PixelTable(uint64_t{kPixels} * sizeof(uint16_t), Hints),
      Pixels(reinterpret_cast<uint16_t*>(PixelTable.Data())) {
  Reset();
}

uint64_t TRawImageModel::MemoryNeeded(uint32_t Size) {
  return T4bitContextMap::MemoryNeeded(Size, kContexts) + TStationaryMap32::MemoryNeeded(kMapBits) +
         uint64_t{kPixels} * sizeof(uint16_t);
}

void TRawImageModel::Reset() {
  // The context map is left as it is: after a block that ended inside a group its
  // pointers go on from where they stood (its table has room for that past its end, and
  // the walk guard carries anything farther round to its start).
  Dirty = true;
  bitCount = bitIndex = byteIndex = cycle = Code = Pos = Col = Row = 0;
  State = TRawState::Read;
  std::memset(ChnCount, 0, sizeof(ChnCount));
  std::memset(pCtx, 0, sizeof(pCtx));
  Walk.BlockStarts();
}

void TRawImageModel::SetUp(const TParseData& Data) {
  Dirty = false;
  const uint32_t I = Data.Info;
  // The filter refuses other descriptors when the block is reported; the clamps below
  // only keep every shift and index defined should one ever get here.
  assert(raw::DescriptorSound(I, Data.Width) && "the filter codes no raw block with this descriptor");
  TRawInfo& r = RawInfo;
  r.Height = Data.Height;
  r.Width = std::max(Data.Width, 1u);
  r.Channels = raw::Channels(I);
  r.BPS = std::max(raw::Bps(I), 4u);
  r.ExpectedBPS = std::min(raw::ExpectedBps(I), r.BPS);
  r.Control = (I & raw::kControl) != 0;
  r.LeftAlign = (I & raw::kLeftAlign) != 0;
  r.BigEndian = (I & raw::kLittleEndian) == 0;
  r.Pitch = Data.Stride;
  TCFAInfo& cfa = r.CFA;
  if (I & raw::kPredefinedCfa) {
    const uint32_t t = std::min(raw::CfaField(I), raw::kPredefinedTables - 1);
    cfa.Width = cfa.Height = 6;
    std::memcpy(cfa.Pattern, kPredefinedCfa[t], kCfaCells);
    BuildCFAOffsets(cfa);
    r.Stride = r.Width;
  } else {
    const int32_t cw = static_cast<int32_t>(raw::CfaWidth(I)), ch = static_cast<int32_t>(raw::CfaHeight(I));
    cfa.Width = static_cast<uint8_t>(cw);
    cfa.Height = static_cast<uint8_t>(ch);
    r.Stride = r.Width * static_cast<uint32_t>(ch);
    // Only the four cells the descriptor can name are set; a larger pattern's other cells
    // keep what the last block left there (zero after creation).
    for (uint32_t i = 0; i < 4; ++i) {
      cfa.Pattern[i] = static_cast<uint8_t>(raw::CfaCell(I, i));
      int32_t* o = cfa.Offsets[i];
      o[rnWWW] = -3 * cw;
      o[rnWW] = -2 * cw;
      o[rnW] = -cw;
      o[rnN] = 0;
      o[rnNW] = -cw;
      o[rnNE] = cw;
      o[rnNWW] = -2 * cw;
      o[rnNEE] = 2 * cw;
      o[rnNN] = 0;
      o[rnNNE] = cw;
      o[rnNNW] = -cw;
      o[rnNNEE] = 2 * cw;
      o[rnNNWW] = -2 * cw;
      o[rnNNN] = 0;
      o[rnP1] = -1;
      o[rnWp1] = -cw - 1;
      o[rnNp1] = -1;
      o[rnNEp1] = cw - 1;
      o[rnNWp1] = -cw - 1;
      // Only positions modulo the ring count, so a wrapped product is as good.
      o[rnP2] = static_cast<int32_t>(0u - r.Width);
      o[rnWp2] = static_cast<int32_t>(0u - r.Width - static_cast<uint32_t>(cw));
      o[rnNp2] = o[rnP2];
      o[rnNEp2] = static_cast<int32_t>(static_cast<uint32_t>(cw) - r.Width);
    }
  }
  r.pMax = raw::RangeMax(Data.Info2, r.BPS);
  r.pMin = raw::RangeMin(Data.Info2);
}

uint16_t TRawImageModel::ClampPred(uint32_t a, uint32_t b, uint32_t c) const {
  const int32_t v = static_cast<int32_t>(a) + static_cast<int32_t>(b) - static_cast<int32_t>(c);
  return static_cast<uint16_t>(
      std::min(static_cast<int32_t>(RawInfo.pMax), std::max(v, static_cast<int32_t>(RawInfo.pMin))));
}

uint32_t TRawImageModel::KnownBits(uint32_t k) const {
  if (RawInfo.BigEndian) return Code & ((1u << (8 - std::min(RawInfo.BPS - RawInfo.ExpectedBPS, 4u))) - 1);
  return Code >> std::max(static_cast<int32_t>(bitIndex) - static_cast<int32_t>(k), 0);
}

uint32_t TRawImageModel::Lo4(uint32_t x) const {
  const int32_t B = static_cast<int32_t>(RawInfo.BPS);
  const int32_t s = RawInfo.BigEndian ? std::max(B - static_cast<int32_t>(bitIndex) - 4, 0) : bitIndex;
  return ((x >> (B - 4)) << 4) | ((x >> s) & 15);
}

void TRawImageModel::FetchNeighbours() {
  const int32_t* o = RawInfo.CFA.Offsets[chnIdx];
  const uint32_t S = RawInfo.Stride;
  auto at = [&](TRawNeighbour n, uint32_t Back) {
    return Pixels[(Pos + static_cast<uint32_t>(o[n]) - Back) & (kPixels - 1)];
  };
  for (TRawNeighbour n : {rnWWW, rnWW, rnW}) Nb[n] = at(n, 0);
  for (TRawNeighbour n : {rnNWW, rnNW, rnN, rnNE, rnNEE}) Nb[n] = at(n, S);
  for (TRawNeighbour n : {rnNNWW, rnNNW, rnNN, rnNNE, rnNNEE}) Nb[n] = at(n, 2 * S);
  Nb[rnNNN] = at(rnNNN, 3 * S);
  if (RawInfo.Channels >= 2) {
    for (TRawNeighbour n : {rnP1, rnWp1}) Nb[n] = at(n, 0);
    for (TRawNeighbour n : {rnNp1, rnNEp1, rnNWp1}) Nb[n] = at(n, S);
  } else {
    Nb[rnP1] = Nb[rnN];
    Nb[rnWp1] = Nb[rnW];
    Nb[rnNp1] = Nb[rnN];
    Nb[rnNEp1] = Nb[rnNE];
    Nb[rnNWp1] = Nb[rnNW];
  }
  if (RawInfo.Channels >= 3) {
    for (TRawNeighbour n : {rnP2, rnWp2}) Nb[n] = at(n, 0);
    for (TRawNeighbour n : {rnNp2, rnNEp2}) Nb[n] = at(n, S);
  } else {
    Nb[rnP2] = Nb[rnN];
    Nb[rnWp2] = Nb[rnW];
    Nb[rnNp2] = Nb[rnN];
    Nb[rnNEp2] = Nb[rnNE];
  }
  const uint32_t W = Nb[rnW], N = Nb[rnN], NW = Nb[rnNW];
  if (RawInfo.ExpectedBPS >= 16)
    ctx = ClampPred(N, W, NW);
  else if (NW >= std::max(W, N))
    ctx = static_cast<uint16_t>(std::min(W, N));
  else if (NW <= std::min(W, N))
    ctx = static_cast<uint16_t>(std::max(W, N));
  else
    ctx = ClampPred(N, W, NW);
}

void TRawImageModel::SetContexts(const TParseData& Data) {
  const TRawInfo& r = RawInfo;
  const uint32_t cw = r.CFA.Width, ch = r.CFA.Height, B = r.BPS;
  if (bitIndex == 0) pCtx[chnComp] = ctx;
  chnIdx = (Col % cw) + cw * (Row % ch);
  chnComp = r.CFA.Pattern[chnIdx];
  dCode = r.BigEndian ? Code << (B - bitIndex) : Code;
  if (bitIndex == 0) FetchNeighbours();

  const uint32_t WWW = Nb[rnWWW], WW = Nb[rnWW], W = Nb[rnW], N = Nb[rnN], NW = Nb[rnNW], NE = Nb[rnNE],
                 NEE = Nb[rnNEE], NN = Nb[rnNN], NNN = Nb[rnNNN], p1 = Nb[rnP1], Wp1 = Nb[rnWp1], Np1 = Nb[rnNp1],
                 NEp1 = Nb[rnNEp1], p2 = Nb[rnP2], Wp2 = Nb[rnWp2], Np2 = Nb[rnNp2], NEp2 = Nb[rnNEp2];
  const int32_t F = static_cast<int32_t>(B + B / 4 - r.ExpectedBPS);
  const uint32_t G = chnComp * 16 + bitIndex;
  const int32_t d = static_cast<int32_t>(dCode);
  // The distance of a value from the known bits, as a signed difference of two samples.
  auto diff = [d](uint32_t x) { return static_cast<int32_t>(x) - d; };
  auto err = [&](uint32_t x) { return static_cast<int32_t>(x & 0xFFFF) - static_cast<int32_t>(dCode & 0xFFFF); };
  const uint32_t kb1 = KnownBits(1), kb2 = KnownBits(2);
  const uint32_t colBand16 = Col / std::max(r.Width / 16, 1u), colBand64 = Col / std::max(r.Width / 64, 1u);

  uint32_t c[kContexts];
  c[0] = Hash(G, Scaled(W, 3, 0), ILog(N), kb2);
  c[1] = Hash(Lo4(NE), Lo4(W), bitIndex, kb2);
  c[2] = Hash(kb2, bitIndex, chnComp, Scaled(ctx, 2, 0));
  c[3] = Hash(G, Scaled(p1, 3, F), colBand64, kb1);
  c[4] = Hash(G + 256 * kb1, Quant(err(ClampPred(W, p1, Wp1)), 3, F), Quant(diff(N), 3, F),
              Quant(err(ClampPred(NE, p1, NEp1)), 3, F));
  c[5] = Hash(Quant(err(ClampPred(N, p1, Np1)), 2, F), Quant(diff(N), 1, F),
              (2 * Col + Row) / std::max((2 * r.Width + Data.Height) / 64, 1u), G);
  c[6] = Hash(Quant(diff(p1), 4, F), Quant(diff((N + NW) / 2), 4, F), Quant(diff((W + NE) / 2), 4, F), G);
  c[7] = Hash(Quant(err(ClampPred(W, p1, Wp1)), 4, F), Quant(diff((W + WW) / 2), 3, F), SignedLog(Wp2, p2), G);
  c[8] = G + 16 * kb1;
  c[9] = Hash(Quant(err(ClampPred(NE, W, N)), 4, F), Quant(err(ClampPred(N, N, NN)), 4, F), bitIndex);
  c[10] = Hash(Quant(err(ClampPred(N, p2, Np2)), 4, F), Quant(diff((N + NN) / 2), 4, F), SignedLog(Np1, p1), G);
  c[11] = Hash(Quant(err(ClampPred(W, p2, Wp2)), 4, F), Quant(diff((WW + WWW) / 2), 4, F), colBand16, G);
  c[12] = Hash(Quant(err(ClampPred(NE, p2, NEp2)), 4, F), Quant(diff((NE + NEE) / 2), 3, F), SignedLog(NEp1, p1), G);
  c[13] = Hash(Quant(diff(W), 4, F), Quant(diff(WW), 4, F), Quant(diff(WWW), 4, F), bitIndex);
  c[14] = Hash(Quant(diff(N), 4, F), Quant(diff(NN), 4, F), Quant(diff(NNN), 4, F), bitIndex);
  for (uint32_t i = 0; i < kContexts; ++i) ContextMap.Table.Prefetch(ContextHash(c[i], i));
  for (uint32_t i = 0; i < kContexts; ++i) ContextMap.SetContext(c[i]);
  Walk.ContextsSet();
  if (Seen) [[unlikely]]
    Seen->Contexts.assign(c, c + kContexts);

  if (cycle == 0) {
    MapContext =
        (bitIndex >> 3) + 2 * chnComp + 8 * (uint32_t{ctx} >> std::max(static_cast<int32_t>(ILog2(ctx)) - 5, 0));
    Map.SetContext(MapContext);
  }
}

void TRawImageModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& /*Ring*/) {
  if (Dirty) SetUp(Data);
  const bool byteDone = Info.BitCount == 8;
  if (State != TRawState::Read) {
    if (byteDone) {
      ++byteIndex;
      if (State == TRawState::Control || (RawInfo.Pitch != 0 && byteIndex % RawInfo.Pitch == 0))
        State = TRawState::Read;
    }
    return;
  }

  const uint32_t bit = Info.Bit;
  ++bitIndex;
  Code = RawInfo.BigEndian ? Code * 2 + bit : Code + (bit << (bitIndex - 1));
  if (bitIndex >= RawInfo.BPS) {
    Pixels[Pos & (kPixels - 1)] = static_cast<uint16_t>(Code);
    Code = bitIndex = 0;
    ++Pos;
    if (++Col == RawInfo.Width) {
      Col = 0;
      ++Row;
      // Rows padded to a multiple of Pitch bytes.
      if (RawInfo.Pitch != 0 && byteIndex % RawInfo.Pitch != 0) State = TRawState::Padding;
    }
  }
  if (++bitCount == 4 || bitIndex == 0) {
    bitCount = 0;
    cycle = bitIndex != 0 ? (cycle + 1) & 1 : 0;
  }
  Walk.Guard();
  ContextMap.Update(bitCount, bit);
  Map.Update(Info, 1023);
  if (bitCount == 0) SetContexts(Data);

  if (byteDone) {
    ++byteIndex;
    if (State == TRawState::Control)
      State = TRawState::Read;
    else if (RawInfo.Control && byteIndex % 16 == 15)
      State = TRawState::Control;
  }
}

uint32_t TRawImageModel::Predict(const TGlobalInfo& /*Info*/, TMixer& Mixer) {
  if (State != TRawState::Read) {
    for (uint32_t i = 0; i < nCtxs; ++i) Mixer.AddStretched(kNeutralInput);
    for (int k = 0; k < 3; ++k) Mixer.SetContext(0, 1);
    return 0;
  }
  Walk.Guard();
  ContextMap.Predict(Mixer);
  Map.Predict(Mixer);
  const TRawInfo& r = RawInfo;
  const uint32_t W = Nb[rnW], N = Nb[rnN];
  // Each set's value may pass its range (a wide sample, a narrow row, a 6 x 6 pattern) and
  // then shares the vectors of the sets after it; the three stay inside 3,588 vectors.
  Mixer.SetContextOverlapping((bitIndex * 4 + chnComp) * 16 + Col / std::max(r.Width / 16, 1u) + 3, 1028);
  const bool close = static_cast<int32_t>(std::min(W, N)) < 4 * std::abs(static_cast<int32_t>(W - N));
  Mixer.SetContextOverlapping((PackBits(close, Col < 2) + (bitIndex & 12)) * 64 + Col / std::max(r.Width / 64, 1u),
                              1024);
  const uint32_t v = r.BigEndian ? (ILog2(W) & 8) + (Code & 7) : ILog2(W);
  Mixer.SetContextOverlapping(bitIndex + 16 * chnIdx + 64 * v, 1024);
  const uint32_t u = r.BigEndian ? Code & 7 : ILog2(ctx) >> 1;
  // At a block's first bits chnIdx can still be a cell of the previous block's 6 x 6
  // pattern; Col is 0 and bitIndex below 4 then, so the result stays below 1024.
  const uint32_t cell = r.CFA.Width * r.CFA.Height < 5 ? chnIdx : chnComp;
  return std::min(Col / std::max(r.Width / 8, 1u), 7u) * 128 + 16 * u + (bitIndex & 12) + cell;
}

}  // namespace tavo
