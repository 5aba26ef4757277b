// SPDX-License-Identifier: MIT
// Sony compressed raw model: per bit the field being coded is accumulated; at the end of
// a field the block's decoded samples grow; every four bits of a field, and at its start,
// the eleven contexts are set again from the decoded neighbours of the sample at hand.
#include "filtermodels/ARWModel.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

// Bit widths of the fields: 11 for Max and Min, 4 for each offset, 7 for each delta. A block is 11
// + 11 + 4 + 4 + 14 × 7 = 128 bits.
constexpr uint32_t kMaxField = 11, kOffsetField = 4, kDeltaField = 7;

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// (v + 0x80000) shr max(ILog2(v) + k, 0): v with about -k significant bits dropped, and a
// marker bit that keeps small values apart.
inline uint32_t Coarse(int32_t v, int32_t k) {
  return (U(v) + 0x80000u) >> std::max(static_cast<int32_t>(ILog2(U(v))) + k, 0);
}

}  // namespace

// Reset puts the model at the Max field of the first block with every table cleared.
TARWModel::TARWModel(uint32_t Size, uint32_t /*Complexity*/, const TAllocHints& Hints)
    : ContextMap(Size, kContexts, Hints), Tables(Hints) {
  Reset();
}

// The context map plus the decoded-sample ring and the per-column block table.
uint64_t TARWModel::MemoryNeeded(uint32_t Size) {
  return T4bitContextMap::MemoryNeeded(Size, kContexts) + TRawDecodeTables<TDecodedBlock>::Bytes();
}

void TARWModel::Reset() {
  fActive = true;
  Col = Row = 0;
  pCode = Code = dCode = 0;
  bIndex = bCount = 0;
  Pos = 0;
  State = TState::Max;
  id = id2 = b1 = b2 = 0;
  WWW = WW = W = E = N = NW = NE = NEE = NN = NNE = NNEE = 0;
  p1 = Wp1 = Np1 = NEp1 = p2 = Wp2 = Np2 = NEp2 = 0;
  ctx = {};
  pCtx = {};
  Block = {};
  pBlocks = {};
  Tables.Zero();
  Walk.BlockStarts();
}

// keep is taken from c's low 16 bits as a signed value and raised to 0. Callers passing 3 - S with
// S = 4 therefore get 0, not a huge shift.
uint32_t TARWModel::Quant11(int32_t a, int32_t b, int32_t c) {
  // The arguments are samples, sums of samples or field values, never negative.
  const int32_t d = static_cast<int32_t>(U(a) & 0xFFFF) - static_cast<int32_t>(U(b) & 0xFFFF);
  const int32_t m = std::min(2047, std::max(d, 0));
  const int32_t keep = std::max<int32_t>(static_cast<int16_t>(c), 0);
  return (U(m) >> std::max(static_cast<int32_t>(ILog2(U(m))) - keep, 0)) * 16 + ILog2(U(d));
}

uint32_t TARWModel::Predict(const TGlobalInfo& /*Info*/, TMixer& Mixer) {
  if (!fActive) {
    // The rest of the byte after an inconsistent block: zeros, as many as the declared
    // count (a zero input moves neither the mix nor the weights, so their number is free).
    for (uint32_t i = 0; i < InputCount(); ++i) Mixer.AddStretched(0);
    // Three selections, the same number as the active path makes below, so the mixer gets the same
    // count of contexts either way.
    for (int k = 0; k < 3; ++k) Mixer.SetContext(0, 1);
    return 0;
  }
  Walk.Guard();
  ContextMap.Predict(Mixer);
  const int32_t bi = static_cast<int32_t>(bIndex);
  // St() is at most 4 and bIndex at most 10, so base is at most 54. Adding multiples of 64 never
  // lets two selections collide.
  const uint32_t base = St() + 5 * bIndex;
  // The partial delta and Max are coarsened as more bits arrive. Outside the Max field, Max keeps
  // only its top two bits.
  const uint32_t d = Block.Delta >> std::max(bi - 3, 0);
  const uint32_t m = Block.Max >> std::max(bi - 2, State != TState::Max ? 9 : 0);
  Mixer.SetContext(base + (d + 8 * m) * 64 + 3, 2048);
  const uint32_t perRow = std::max(Width / 16, 1u);
  // Horizontal position in sixteenths of the row. With Width 6000, perRow is 375, so Col 3000 with
  // Index 5 selects 8.
  Mixer.SetContext(base + std::min((Col + Block.Index) / perRow, 15u) * 64, 1024);
  const uint32_t edges = (std::abs(W - NE) > 64) * 8 + (NE < W) * 4 + (std::abs(N - NW) > 64) * 2 + (NW < N);
  Mixer.SetContext(base + edges * 64, 1024);
  // OffMax and OffMin share the value 2, and Delta uses 3.
  const uint32_t a = State < TState::OffMin ? St() : St() - 1;
  return std::min(ILog2(bIndex), 3u) * 256 + 64 * b2 + 4 * (ctx[b2].second >> 7) + a;
}

void TARWModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer& /*Ring*/) {
  if (!fActive) return;
  const uint32_t bit = Info.Bit;
  const uint32_t Wd = Data.Width;
  // The row width is taken from the parse data only at the block run's first bit.
  if (Pos == 0) Width = Wd;
  ++bIndex;
  // Fields arrive least significant bit first, so bit k of the field is added at weight 2^k.
  Code += bit << (bIndex - 1);
  const uint32_t cur = Col >> 4;
  const uint32_t at = bit << (bIndex - 1);
  switch (State) {
    case TState::Max:
      // After 11 bits Max is complete and is copied to this block column, so the row below can
      // read it.
      Block.Max = static_cast<uint16_t>(Block.Max + at);
      if (bIndex == kMaxField) {
        bIndex = 0;
        State = TState::Min;
        Column(cur).Max = Block.Max;
      }
      break;
    case TState::Min:
      Block.Min = static_cast<uint16_t>(Block.Min + at);
      if (bIndex == kMaxField) {
        if (Block.Max < Block.Min) {  // no such block: the general models take the rest
          fActive = false;
          return;
        }
        bIndex = 0;
        State = TState::OffMax;
        // Example: Max - Min = 300 gives step 2 (300 ≥ 256 but < 512), so each delta is shifted
        // left by 2.
        Block.Step = static_cast<uint16_t>(StepOf(Block.Max - Block.Min));
        Column(cur).Min = Block.Min;
        Column(cur).Step = static_cast<uint8_t>(Block.Step);
      }
      break;
    case TState::OffMax:
      Block.OffsetMax = static_cast<uint8_t>(Block.OffsetMax + at);
      if (bIndex == kOffsetField) {
        // A 4-bit offset indexes 0..15, always inside the block's samples.
        Block.DecodedValues[Block.OffsetMax] = Block.Max;
        Pixel(Pos + Block.OffsetMax) = Block.Max;
        bIndex = 0;
        State = TState::OffMin;
      }
      break;
    case TState::OffMin:
      Block.OffsetMin = static_cast<uint8_t>(Block.OffsetMin + at);
      if (bIndex == kOffsetField) {
        // Equal offsets are accepted only when Max equals Min.
        if (Block.OffsetMin == Block.OffsetMax && Block.Max != Block.Min) {
          fActive = false;
          return;
        }
        Block.DecodedValues[Block.OffsetMin] = Block.Min;
        Pixel(Pos + Block.OffsetMin) = Block.Min;
        // The first sample that a delta must supply, skipping the two positions the offsets
        // filled.
        Block.Index = SkipKnown(0);
        bIndex = 0;
        State = TState::Delta;
        Column(cur).Offsets = static_cast<uint8_t>(Block.OffsetMax * 16 + Block.OffsetMin);
      }
      break;
    case TState::Delta: {
      Block.Delta = static_cast<uint8_t>(Block.Delta + at);
      // The sample the delta bits so far imply, kept in dCode for the contexts. Example: Min 1000,
      // Step 2, Delta 5 gives 1020.
      const uint16_t v = static_cast<uint16_t>(std::min((uint32_t{Block.Delta} << Block.Step) + Block.Min, 2047u));
      dCode = v;
      if (bIndex == kDeltaField) {
        bIndex = 0;
        dCode = 0;
        assert(Block.Index < 16);
        Block.DecodedValues[Block.Index & 15] = v;
        Pixel(Pos + Block.Index) = v;
        Block.Delta = 0;
        // After the 14th delta, Index passes the last free position and reaches 16.
        Block.Index = SkipKnown(Block.Index + 1u);
        if (Block.Index >= 16) {  // the block is complete
          // The cell in the 2×2 pattern: bit 1 is row parity, bit 0 is block-column parity. Row 3,
          // Col 48 gives cell 3. Its colour is byte b1 of CFAPattern from the top, capped at 2.
          b1 = ((Row << 1) & 3) | ((Col >> 4) & 1);
          b2 = std::min((Data.ARW.CFAPattern >> (8 * (3 - b1))) & 255, 2u);
          // The finished block is stored twice: by cell (0-3) and by colour (4-6).
          pBlocks[b1] = Block;
          pBlocks[b2 + 4] = Block;
          Pos += 16;
          Col += 16;
          // A row ends once Col reaches the width.
          if (Col >= Wd) {
            ++Row;
            Col = 0;
          }
          Block = {};
          State = TState::Max;
        }
      }
      break;
    }
  }

  // bCount counts bits since contexts were last set. It returns to 0 every four bits and at each
  // field boundary.
  ++bCount;
  if (bCount == 4 || bIndex == 0) bCount = 0;
  if (bIndex == 0) {
    // pCode keeps the finished field's code.
    pCode = Code;
    Code = 0;
  }
  Walk.Guard();
  ContextMap.Update(bCount, bit);
  // Contexts change only at the start of a field and every four bits within it.
  if (bCount != 0) return;

  // Recomputed because a completed block may have moved Col and Row. bIndex is 0, 4 or 8 here, so
  // bIndex × 8 + St() stays below 128 and the cell term at 128 × b1 never overlaps it.
  b1 = ((Row << 1) & 3) | ((Col >> 4) & 1);
  b2 = std::min((Data.ARW.CFAPattern >> (8 * (3 - b1))) & 255, 2u);
  id = bIndex * 8 + St() + 128 * b1;
  id2 = bIndex * 8 + St() + 128 * b2;
  // Neighbours change only when a field starts. The four-bit refreshes inside a field reuse them.
  if (bIndex == 0) FetchNeighbours(Wd);
  SetContexts();
  Walk.ContextsSet();
}

void TARWModel::FetchNeighbours(uint32_t Wd) {
  const uint32_t I = Block.Index;
  assert(I < 16);
  // E is known only when the next sample's position was filled by an offset field. Otherwise it
  // stays 0.
  const bool flag = I + 1 == Block.OffsetMax || I + 1 == Block.OffsetMin;
  E = flag ? Block.DecodedValues[(I + 1) & 15] : 0;
  const TBlock& same = pBlocks[b2 + 4];  // the previous block of this colour
  const bool delta = State == TState::Delta;
  // During the deltas, earlier samples of this block are used. Before them, the last samples of
  // the previous block of this colour are used.
  W = delta && I > 0 ? Block.DecodedValues[I - 1] : same.DecodedValues[15];
  WW = delta && I > 1 ? Block.DecodedValues[I - 2] : same.DecodedValues[(14 + I) & 15];
  WWW = delta && I > 2 ? Block.DecodedValues[I - 3] : same.DecodedValues[(13 + I) & 15];
  // Samples of earlier rows, Wd a row; the same colour sits two rows up, and a neighbour
  // right of the block's last sample lies in the next block of the same colour (16 on).
  // Positions wrap modulo 2^32, which the ring's size divides.
  const uint32_t at = static_cast<uint32_t>(Pos) + I;
  // Example: for I = 0, NW reads at -2·Wd - 17, one past the start of the block 16 samples back.
  const uint32_t first = I == 0 ? 16 : 0, last = I == 15 ? 16 : 0, tail = I >= 14 ? 16 : 0;
  auto P = [&](uint32_t x) -> int32_t { return Pixel(at + x); };
  NW = P(0 - 2 * Wd - first - 1);
  N = P(0 - 2 * Wd);
  NE = P(0 - 2 * Wd + last + 1);
  NEE = P(0 - 2 * Wd + tail + 2);
  NN = P(0 - 4 * Wd);
  NNE = P(0 - 4 * Wd + last + 1);
  NNEE = P(0 - 4 * Wd + tail + 2);
  p1 = P(0 - Wd);
  Wp1 = P(0 - Wd - first - 1);
  Np1 = P(0 - 3 * Wd);
  NEp1 = P(0 - 3 * Wd + last + 1);
  // The same index in the last block of the other cell of this row pair.
  p2 = pBlocks[b1 ^ 1].DecodedValues[I & 15];
  Np2 = P(0 - 2 * Wd - 16);
  Wp2 = P(0 - first - 17);
  NEp2 = P(0 - 2 * Wd + last - 15);

  // pCtx keeps this colour's previous predictions.
  pCtx[b2] = ctx[b2];
  const int32_t g = rawpred::Gradient(W, WW, N, NW, NE, NN, NNE);
  int32_t first11 = Clamp11(g, false);
  int32_t second11 = rawpred::Median(W, N, NW, [&](int32_t x) { return Clamp11(x, false); });
  // From OffMax on, Min and Max are both known, so the predictions are clamped into the block's
  // range.
  if (State > TState::Min) {  // the block's range is known
    first11 = Clamp11(first11, true);
    second11 = Clamp11(second11, true);
  }
  ctx[b2].first = static_cast<uint16_t>(first11);
  ctx[b2].second = static_cast<uint16_t>(second11);
}

void TARWModel::SetContexts() {
  const uint32_t st = St();
  const bool isMax = State == TState::Max, isMin = State == TState::Min, isDelta = State == TState::Delta;
  const bool isOff = State == TState::OffMax || State == TState::OffMin;
  const int32_t S = Block.Step, D = Block.Delta, I = Block.Index, Mn = Block.Min, Mx = Block.Max;
  const int32_t bi = static_cast<int32_t>(bIndex), C = static_cast<int32_t>(Code), dC = static_cast<int32_t>(dCode);
  const uint32_t flag =
      (static_cast<uint32_t>(I) + 1 == Block.OffsetMax || static_cast<uint32_t>(I) + 1 == Block.OffsetMin);
  const TBlock& prev = pBlocks[b1 ^ 1];  // the last block of the other cell in this row pair
  const TDecodedBlock& here = Column(Col >> 4);
  const TDecodedBlock& next = Column(Col / 16 + 1);
  const TPrediction G = ctx[b2];
  // The upper nibble, the block above's OffsetMax, while coding OffMax; the lower nibble,
  // OffsetMin, otherwise.
  const uint32_t off = here.Offsets >> (State == TState::OffMax ? 4 : 0);
  // In the Max field, the other cell's Max is compared with the code so far. Later, the block's
  // Max is compared with the partial sample.
  const int32_t m = isMax ? prev.Max : Mx;
  const int32_t r = isMax ? C : dC;
  const int32_t value = (D << S) + Mn;  // the delta so far as a sample, unclamped
  if (Seen) [[unlikely]]
    Seen->Contexts.assign(kContexts, 0);
  auto H = [this](uint32_t n, uint32_t h) {
    if (Seen) [[unlikely]]
      Seen->Contexts[n] = h;
    ContextMap.SetContext(h);
  };

  H(0, Hash(ILog2(U(D)) * 8 + U(S) + 6144, Coarse(Mn, S - 6), id2, Coarse(W, S - 6)));
  H(1, Hash(U(D) >> std::max(bi + S - 5, 0), Hash(Quant11(Mx, 0, 5 - S), Quant11(Mn, 0, 8 - (3 * S) / 2)), id2 & 127,
            ILog(G.first)));
  H(2, Hash(id2, (Col + U(I)) >> 3));
  const uint32_t shape = isDelta ? (std::min(N, NE) < std::abs(N - NE) * (S + 4)) * 2 + (N < NE) : 0;
  H(3, Hash(Quant11(Mx, Mn, 2), shape * 128 | (id2 & 127), Quant11(W, dC, 3 - S), Quant11(NE, dC, 4 - S)));
  H(4, Hash(U(D) >> std::max(bi + S - 4, 0), Quant11(Mx, Mn, 7 - S), (id2 & 127) | (isOff ? (off & 15) * 128 : 0),
            isDelta ? Quant11(G.second, dC, S) : 0));
  // From OffMax on, the partial sample is used; before that, the other cell's Min.
  const int32_t u = st > static_cast<uint32_t>(TState::Min) ? value : prev.Min;
  const int32_t q = isMin ? C : 0;
  // Divides by 3, or by 4 when E is known. E is 0 otherwise, so the sum holds only the three known
  // neighbours.
  const int32_t around = Clamp11((W + N + NE + E) / (3 + static_cast<int32_t>(flag)), !isMax);
  H(5, Hash(Quant11(m, r, 5 * isMax + S) * 512 + id, Quant11(u, q, st < 2 ? 4 : 2),
            Quant11(around, dC, isDelta ? 2 : 1), Quant11(p1, dC, isDelta ? 2 : 1)));
  uint32_t t;
  // t describes the other cell's block per field. During the deltas it flags a steep step between
  // W and WW.
  if (State == TState::OffMax)
    t = prev.OffsetMax;
  else if (State == TState::OffMin)
    t = prev.OffsetMin;
  else if (isMin)
    t = prev.Step;
  else
    t = isDelta && std::min(W, WW) < std::abs(W - WW) * (S + 4);
  const uint32_t spread =
      isDelta ? ILog2(U(Clamp11(Clamp11((W + WW + E) / (2 + static_cast<int32_t>(flag)), true) - dC, false))) : 0;
  H(6, Hash(id, Quant11(m, r, 4 - S), isDelta ? Quant11(Clamp11(W + p1 - Wp1, true), dC, 2) : 0, spread + 16 * t));
  H(7, Hash((isOff ? (off & 15) * 512 : 0) + id, Quant11(here.Max, r, 2 * (st < 2) - S + 3),
            isMax ? 0 : Quant11(here.Min + (D << S), 0, 4 * !isOff - S),
            isDelta ? Quant11(Clamp11(N + p1 - Np1, false), dC, 1) : 0));
  uint32_t z = 0;
  if (isDelta)
    z = Quant11(Clamp11(NE + p1 - NEp1, true), dC, 1);
  else if (isMax)
    z = Quant11((here.Min + next.Min) >> 1, C, 8 - (bi >> 1));
  const uint32_t nextOff = isOff ? ((next.Offsets >> (State == TState::OffMax ? 4 : 0)) & 15) * 512 : 0;
  H(8,
    Hash(nextOff + id, Quant11(next.Min, isMin ? C : 0, 2 * (st < 2) + 3 * !isOff - S),
         isDelta ? Quant11(Clamp11(W + p2 - Wp2, true), dC, 1) : (State == TState::OffMin ? Block.OffsetMax : 0u), z));
  // Cells 1 and 2 read the next column's entry, and cells 0 and 3 read this column's.
  const TDecodedBlock& k = Column(Col / 16 + (b1 == 1 || b1 == 2));
  const int32_t x = isMax ? k.Max : k.Min;
  const uint32_t y = State == TState::OffMax ? prev.OffsetMax : prev.OffsetMin;
  // Set only from the offset fields on, when the other cell's two offsets lie at least 8 apart.
  const uint32_t apart = std::abs(prev.OffsetMax - prev.OffsetMin) >= 8 && st >= 2;
  H(9, Hash((isOff ? y << 9 : 0) + id, st < 2 ? Quant11(x, C, 7 - k.Step) : 0,
            isDelta ? Quant11(Clamp11((NW + N + NE) / 3, true), dC, 4 - S) : 0,
            isDelta ? Quant11(Clamp11(N + p1 - Np1, true), dC, 2) : apart));
  H(10, Hash(Quant11(value, 0, 8 - S), id & 127, U(D) >> std::max(bi + S - 5, 0),
             isOff ? (off & 14) : Quant11(Clamp11((N + NE + E) / (2 + static_cast<int32_t>(flag)), true), 0, 3)));
}

}  // namespace tavo
