// SPDX-License-Identifier: MIT
// GIF model: the LZW decoder runs bit by bit in step with the coder (the filter hands the
// bytes over bit-reversed, so a code's bits arrive least significant first); each complete
// code is expanded once and its pixels placed, sequentially or in interlace order, on a
// screen that keeps earlier frames. Contexts are hashed once per three bits of a code.
#include "filtermodels/GIFModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "modelling/HashTables.h"
#include "modelling/Mixer.h"
#include "modelling/Numeric.h"

namespace tavo {

namespace {

inline uint32_t B(bool v) { return v ? 1u : 0u; }

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

// ---- TLZWDictionary ----

TLZWDictionary::TLZWDictionary() {
  // Never read before the first Reset; filled as a fresh decoder's table would be.
  std::memset(Dictionary.data(), 0xFF, sizeof(Dictionary));
  Hash.fill(-1);
}

int32_t TLZWDictionary::Find(int32_t Prefix, uint32_t Suffix) const {
  int32_t a = static_cast<int32_t>((U(Prefix) & 0x3FF) + 16 * Suffix + 256 * (Suffix & 15));
  const int32_t step = a == 0 ? 1 : kSlots - a;
  while (Hash[a] >= 0) {
    const TLZWEntry& e = Dictionary[Hash[a]];
    if (e.prevCode == Prefix && e.Code == Suffix) return Hash[a];
    a -= step;
    if (a < 0) a += kSlots;
  }
  return -1 - a;
}

void TLZWDictionary::Reset(uint32_t CodeSize) {
  Hash.fill(-1);
  std::memset(Dictionary.data(), 0, sizeof(Dictionary));
  const uint32_t n = 1u << CodeSize;
  for (uint32_t s = 0; s < n; ++s) {
    Dictionary[s] = TLZWEntry{-1, -1, static_cast<uint8_t>(s), 1};
    Hash[-1 - Find(-1, s)] = static_cast<int16_t>(s);
  }
  Index = n + 2;
}

void TLZWDictionary::AddItem(int32_t Prefix, uint32_t Suffix) {
  if (Prefix == -1 || Prefix == static_cast<int32_t>(std::min(Index, 4095u)) || Index > 4095) return;
  TLZWEntry& e = Dictionary[Index];
  const TLZWEntry& prefix = Dictionary[Prefix];
  e.prevCode = static_cast<int16_t>(Prefix);
  e.Code = static_cast<uint8_t>(Suffix);
  e.Length = static_cast<uint16_t>(prefix.Length + 1);
  const int32_t child = Find(prefix.Child, Suffix);
  e.Child = child >= 0 ? static_cast<int16_t>(child) : prefix.Child;
  // A string already present (only in streams no encoder writes) has its number used as
  // the slot, as the format has always done; the slot is inside the table either way.
  const int32_t found = Find(Prefix, Suffix);
  Hash[found < 0 ? -1 - found : found] = static_cast<int16_t>(Index);
  Index = std::min(Index + 1, kEntries);
}

uint32_t TLZWDictionary::OutputEntry(int32_t Item, uint8_t* PixelStack, int16_t* CodeStack, uint32_t& Length) const {
  const uint32_t L = Dictionary[Item].Length;
  int32_t c = Item;
  for (uint32_t k = L; k-- > 0;) {
    PixelStack[k] = Dictionary[c].Code;
    c = Dictionary[c].prevCode;
  }
  CodeStack[0] = static_cast<int16_t>(Item);
  c = Item;
  for (uint32_t k = 1; k < L; ++k) {
    if (c >= 0) c = Dictionary[c].Child;
    CodeStack[k] = static_cast<int16_t>(c >= 0 ? c : PixelStack[k]);
  }
  Length = L;
  return PixelStack[0];
}

// ---- TGIFModel ----

TGIFModel::TGIFModel(uint32_t Size, uint32_t Complexity)
    : ContextMap(Size, std::min(10 * Complexity + 11, 21u) - 1), nCtxs(std::min(10 * Complexity + 11, 21u)) {
  Reset();
}

uint64_t TGIFModel::MemoryNeeded(uint32_t Size, uint32_t Complexity) {
  // The screen, the codes and the dictionary live inside the object.
  return T3bitContextMap::MemoryNeeded(Size, std::min(10 * Complexity + 11, 21u) - 1) + sizeof(TGIFModel);
}

void TGIFModel::Reset() {
  fActive = true;
  Start = true;
  Done = false;
  pBlockLength = BlockLength = BlockIndex = bCount = Mask = X = Y = 0;
  Code = 0;
  Context = TGIFContext{};
  Walk.BlockStarts();
}

void TGIFModel::SetUp(TParseData& Data) {
  Start = false;
  fImage = Data.GIF;
  fMinSize = Data.Info2;
  // The filter codes only minimum code sizes 2..8 and images of at least one row (with no
  // row, placing a pixel would look for one for ever); anything else (a caller without
  // those checks) ends the block before a code is read.
  if (fMinSize < 2 || fMinSize > 8 || fImage.BlockHeight == 0) {
    fActive = false;
    return;
  }
  Dictionary.Reset(fMinSize);
  ClearCode = static_cast<int16_t>(1 << fMinSize);
  EOICode = static_cast<int16_t>(ClearCode + 1);
  CodeSize = fMinSize + 1;
  pCode = -1;
  Code = 0;
  BitIndex = 0;
  Pos = fImage.Width * fImage.BlockY + fImage.BlockX;
  Data.Stride = fImage.Interlaced ? 8 : 1;
  if (fImage.Frame == 0) Pixels.fill(fImage.Background > 255 ? static_cast<uint8_t>(fImage.Background & 255) : 0);
  Codes.fill(-1);
}

uint32_t TGIFModel::T(uint32_t k) const { return U(Code) >> (BitIndex > k ? BitIndex - k : 0); }

uint32_t TGIFModel::Shifted(int16_t s, uint32_t k) const { return U(s) >> (BitIndex > k ? BitIndex - k : 0); }

bool TGIFModel::Place(TParseData& Data) {
  const uint32_t width = fImage.Width;
  for (uint32_t k = 0; k < Len; ++k) {
    const uint32_t i = X + Y * width;
    Pixels[(Pos + i) & (kPixels - 1)] = PixelStack[k];
    Codes[(Pos + i) & (kCodes - 1)] = CodeStack[k];
    if (++X != fImage.BlockWidth) continue;
    X = 0;
    Y += Data.Stride * ((Y & 7) != 0 && fImage.Interlaced ? 2 : 1);
    while (Y >= fImage.BlockHeight) {
      Data.Stride >>= 1;
      Y = Data.Stride;
      if (Y == 0) {
        if (k < Len - 1) return false;  // more pixels than the image holds
        break;
      }
    }
  }
  return true;
}

bool TGIFModel::Decode(int32_t i, TParseData& Data) {
  if (!Place(Data)) return false;
  Mask = 2 * Mask + B(Len > 1);
  Neighbourhood(Data);
  pCode = static_cast<int16_t>(i);
  Code = 0;
  BitIndex = 0;
  return true;
}

void TGIFModel::Neighbourhood(const TParseData& Data) {
  TGIFContext& c = Context;
  c = TGIFContext{};
  const uint32_t W = fImage.Width, H = fImage.Height;
  const uint32_t x = fImage.BlockX + X, y = fImage.BlockY + Y, t = Data.Stride;
  const uint32_t i = X + Y * W, up = t * W;
  if (x != 0) {
    c.W = P(i - 1);
    if (y >= t) {
      c.NW = P(i - up - 1);
      c.cdNW = C(i - up - 1);
    }
  }
  if (x > 1) c.WW = P(i - 2);
  if (y >= t) {
    c.N = P(i - up);
    c.cdN = C(i - up);
    if (x + 1 < W) {
      c.NE = P(i - up + 1);
      c.cdNE = C(i - up + 1);
    }
    if (x + 2 < W) c.NEE = P(i - up + 2);
    if (x + 3 < W) c.NEEE = P(i - up + 3);
  }
  if (y >= 2 * t) {
    c.NN = P(i - 2 * up);
    if (x + 1 < W) c.NNE = P(i - 2 * up + 1);
    if (x + 2 < W) c.NNEE = P(i - 2 * up + 2);
  }
  if (y + t < H) c.S = P(i + up);
  // Gradient-adjusted prediction of the next pixel.
  const int32_t w = c.W, ww = c.WW, n = c.N, nw = c.NW, ne = c.NE, nn = c.NN, nne = c.NNE;
  const int32_t dh = std::abs(w - ww) + std::abs(n - nw) + std::abs(ne - n);
  const int32_t dv = std::abs(w - nw) + std::abs(n - nn) + std::abs(ne - nne);
  int32_t ctx;
  if (dh - dv > 80) {
    ctx = n;
  } else if (dv - dh > 80) {
    ctx = w;
  } else {
    ctx = (w + n) / 2 + (ne - nw) / 4;
    if (dh - dv > 32)
      ctx = (ctx + n) / 2;
    else if (dv - dh > 32)
      ctx = (ctx + w) / 2;
    else if (dh - dv > 8)
      ctx = (3 * ctx + n) / 4;
    else if (dv - dh > 8)
      ctx = (3 * ctx + w) / 4;
  }
  c.Ctx = static_cast<int16_t>(std::clamp(ctx, 0, 255));
}

void TGIFModel::SetContexts(const TGlobalInfo& Info) {
  const TGIFContext& c = Context;
  const uint32_t BI = BitIndex, CS = CodeSize, bit = Info.Bit;
  const uint32_t G = fImage.GrayScale ? 1 : 0;
  auto q1 = [G](uint32_t v) { return (v + G) >> G; };
  auto q3 = [G](uint32_t v) { return (v + 4 * G) >> (3 * G); };
  auto q4 = [G](uint32_t v) { return (v + 8 * G) >> (4 * G); };
  const uint32_t fW = B(Dictionary.Find(pCode, c.W) >= 0), fN = B(Dictionary.Find(pCode, c.N) >= 0);
  const uint32_t both = 2 * fW + fN;
  const uint32_t code = U(Code), pc = U(pCode);
  const uint32_t fresh = Dictionary.Index - (1u << fMinSize);
  const uint32_t diagonal = std::max((fImage.BlockWidth + fImage.BlockHeight) / 32, 1u);
  const int32_t grad = int32_t{c.W} + c.N - c.NW;
  lc = (1u << BI) + code;
  std::array<uint32_t, 20> K{};
  K[0] = Hash(lc, q1(c.N));
  K[1] = Hash(1, lc, q3(c.W));
  K[2] = Hash(64 * BI + T(6), pc, fW);
  K[3] = Hash(2, BI, T(3), q4(c.NE));
  K[4] = (CS - BI + 1) / 2;
  K[5] = Hash(BI, T(6), Shifted(c.cdN, 6), fN);
  K[6] = Hash(4 * BI + T(2), Shifted(pCode, 1) + 2 * fN, Shifted(c.cdN, 1), Shifted(c.cdNE, 1));
  K[7] = Hash(BI, X / std::max(fImage.BlockWidth / 8, 1u), T(4));
  K[8] = Hash(BI, (X + Y) / diagonal, T(5));
  K[9] = Hash(16 * B(fresh < 64) + BI, (X + fImage.BlockHeight - Y) / diagonal,
              (BI > 5 ? code : 0) >> (BI > 2 ? BI - 2 : 0));
  if (nCtxs == 21) {
    K[10] = 64 * CS + 2 * BI + bit;
    K[11] = Hash(32 * BI + T(5), q4(c.NN));
    K[12] = Hash(64 * BI + T(6), q4(c.W), q4(c.N), both);
    K[13] = Hash(ILog2(CS - 3), 64 * BI + T(6), q3(c.W), q3(c.NE));
    K[14] = Hash(BI, T(6), Shifted(c.cdNW, 6));
    K[15] = Hash(2 * BI + (BI > 3 ? bit : 0), q3(c.N));
    K[16] = 64 * B(fresh < 128) + 4 * BI + ((BI > 6 ? code : 0) >> (BI > 2 ? BI - 2 : 0));
    if (G == 0) {
      K[17] = Hash(3, BI, T(2), c.NEE);
      K[18] = Hash(BI, T(6), Shifted(c.cdNE, 6));
      K[19] = Hash(BI, T(3), Shifted(pCode, 3));
    } else {
      K[17] = Hash(3, BI, T(2), U(grad / 16));
      K[18] = Hash(4, BI, T(6), U((c.Ctx + 2) / 4));
      K[19] = Hash(BI, T(5), U(grad / 8));
    }
  }
  ContextMap.Index = 0;
  for (uint32_t k = 0; k + 1 < nCtxs; ++k) ContextMap.SetContext(K[k]);
  Walk.ContextsSet();
  if (Seen) [[unlikely]]
    Seen->Contexts.assign(K.begin(), K.end());
}

void TGIFModel::Update(const TGlobalInfo& Info, TParseData& Data, TRingBuffer&) {
  if (Start) SetUp(Data);
  if (!fActive) return;
  if (BlockIndex != 0 && !Done) {
    Code = static_cast<int16_t>(Code + (Info.Bit << BitIndex));
    BitIndex += 1;
    if (BitIndex == CodeSize) {
      const int32_t i = Code;
      if (i == ClearCode) {
        CodeSize = fMinSize + 1;
        Dictionary.Reset(fMinSize);
        pCode = -1;
        Code = 0;
        BitIndex = 0;
      } else if (i == EOICode) {
        Done = true;
        if (BlockIndex > 1) {  // the data end before the last byte of their sub-block
          fActive = false;
          return;
        }
      } else if (i < static_cast<int32_t>(Dictionary.Index)) {
        const uint32_t first = Dictionary.OutputEntry(i, PixelStack.data(), CodeStack.data(), Len);
        Dictionary.AddItem(pCode, first);
        if (!Decode(i, Data)) {
          fActive = false;
          return;
        }
      } else if (i == static_cast<int32_t>(Dictionary.Index) && pCode >= 0) {
        // The string being defined: the previous string plus its own first pixel. Right
        // after a clear code there is no previous string, and the block ends below.
        const uint32_t first = Dictionary.OutputEntry(pCode, PixelStack.data(), CodeStack.data(), Len);
        Dictionary.AddItem(pCode, first);
        PixelStack[Len] = static_cast<uint8_t>(first);
        CodeStack[Len] = static_cast<int16_t>(i);
        Len += 1;
        if (!Decode(i, Data)) {
          fActive = false;
          return;
        }
      } else {  // a code not yet defined
        fActive = false;
        return;
      }
      if ((1u << CodeSize) == Dictionary.Index && CodeSize < 12) CodeSize += 1;
    }
    bCount += 1;
    if (bCount == 3 || BitIndex == 0) bCount = 0;
    Walk.Guard();
    ContextMap.Update(bCount, Info.Bit);
    Map.Update(Info.Bit, 1023);
    if (bCount == 0) SetContexts(Info);
  }
  if (Info.BitCount == 8) {
    if (BlockIndex > 0) {
      BlockIndex -= 1;
    } else {
      pBlockLength = BlockLength;
      BlockLength = ReverseBits(Info.c0 & 255);
      if (BlockLength != 0)
        BlockIndex = BlockLength;
      else
        fActive = false;  // the block terminator
    }
  }
}

uint32_t TGIFModel::Predict(const TGlobalInfo& Info, TMixer& Mixer) {
  auto constant = [&](int32_t Value, uint32_t Ctx) {
    for (uint32_t k = 0; k < nCtxs; ++k) Mixer.AddStretched(Value);
    Mixer.SetContext(Ctx, 4);
    Mixer.SetContext(Ctx, 4);
    Mixer.SetContext(Ctx + 6, 10);
    return 0u;
  };
  if (!fActive) return constant(0, 3);
  if (BlockIndex == 0) {  // a sub-block size byte
    for (uint32_t k = 0; k < nCtxs; ++k) Mixer.AddStretched(2047);
    Mixer.SetContext(B(BlockLength < pBlockLength), 4);
    Mixer.SetContext(B(BlockLength == 255), 4);
    Mixer.SetContext(Info.BitCount, 10);
    return 0;
  }
  if (Done) return constant(-2048, 2);  // padding after the end code, until the terminator
  const uint32_t BI = BitIndex, CS = CodeSize, t2 = T(2), t3 = T(3);
  Walk.Guard();
  ContextMap.Predict(Mixer);
  Mixer.AddStretched(Stretch(Map.Prob1(8 * BI + t3)));
  // Vectors 0..17 of the first set belong to the constant cases above.
  Mixer.SetContext(128 * (CS - 3) + 8 * BI + t3 + 18, 1298);
  Mixer.SetContext(64 * (CS - 3) + 4 * BI + std::min(ILog2(Len), 3u), 640);
  const uint32_t pc = U(pCode) >> (CS > 5 ? CS - 5 : 0);
  Mixer.SetContext(128 * (CS - BI) + (pc & 31) + 32 * t2, 1664);
  return 64 * BI + 16 * t2 + 4 * (CS > 9 ? CS - 9 : 0) + std::min(ILog2(BI > 5 ? BI - 5 : 0), 3u);
}

}  // namespace tavo
